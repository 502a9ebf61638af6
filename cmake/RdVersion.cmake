# The product's version, which ringdesk.exe, phonelet.dll and the MSI packages all carry.
#
#   rd_version_resource(<target> <major.minor.patch>)
#     gives the target's .rc the numbers of its version resource (com/version_info.rc)
function(rd_version_resource target version)
  string(REPLACE "." ";" parts "${version}")
  list(LENGTH parts count)
  if(NOT count EQUAL 3)
    message(FATAL_ERROR "rd_version_resource(${target}): ${version} is not major.minor.patch")
  endif()
  list(GET parts 0 major)
  list(GET parts 1 minor)
  list(GET parts 2 patch)
  target_compile_definitions(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:RC>:RD_VERSION_MAJOR=${major}>
    $<$<COMPILE_LANGUAGE:RC>:RD_VERSION_MINOR=${minor}>
    $<$<COMPILE_LANGUAGE:RC>:RD_VERSION_PATCH=${patch}>)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/com)
endfunction()
