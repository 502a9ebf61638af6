# Writes the browser library's type declarations: web/phonelet.d.ts with the contract's codes
# put in at its line `// @contract-codes`, one literal-typed member per code, as the generated
# contract module (phonelet_contract.js) holds them under `codes: {`.
#
#   cmake -DCONTRACT=... -DTYPES=... -DOUTPUT=... -P types.cmake
foreach(var CONTRACT TYPES OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "types.cmake: ${var} is not set")
  endif()
endforeach()

file(READ ${CONTRACT} contract)
file(READ ${TYPES} types)

string(REGEX MATCH "\n  codes: {\n([^}]*)\n  }," block "${contract}")
if(NOT block)
  message(FATAL_ERROR "types.cmake: ${CONTRACT} holds no codes")
endif()
string(REPLACE "\n" ";" lines "${CMAKE_MATCH_1}")
set(members "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^    ([A-Z][A-Z0-9_]*): (-?[0-9]+),$")
    message(FATAL_ERROR "types.cmake: a code the script does not read: '${line}'")
  endif()
  string(APPEND members "  readonly ${CMAKE_MATCH_1}: ${CMAKE_MATCH_2};\n")
endforeach()

set(marker "  // @contract-codes\n")
string(FIND "${types}" "${marker}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "types.cmake: ${TYPES} has no line // @contract-codes")
endif()
string(REPLACE "${marker}" "${members}" types "${types}")
file(WRITE ${OUTPUT} "${types}")
