# Writes the subresource-integrity value of a file, the text a page puts in its integrity
# attribute or import map to pin exactly these bytes: "sha384-" and the digest in base64, then a
# line break.
#
#   cmake -DINPUT=phonelet.js -DOUTPUT=phonelet.js.sha384 -P integrity.cmake
foreach(var INPUT OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "integrity.cmake: ${var} is not set")
  endif()
endforeach()

file(SHA384 ${INPUT} hex)
string(LENGTH "${hex}" length)
if(NOT length EQUAL 96)
  message(FATAL_ERROR "integrity.cmake: a SHA-384 digest of ${length} hex digits")
endif()

# 48 bytes are 16 groups of three, four base64 digits each: no padding.
set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
set(base64 "")
foreach(at RANGE 0 90 6)
  string(SUBSTRING "${hex}" ${at} 6 group)
  math(EXPR value "0x${group}")
  foreach(shift 18 12 6 0)
    math(EXPR index "(${value} >> ${shift}) & 63")
    string(SUBSTRING "${alphabet}" ${index} 1 digit)
    string(APPEND base64 "${digit}")
  endforeach()
endforeach()
file(WRITE ${OUTPUT} "sha384-${base64}\n")
