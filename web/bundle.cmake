# Makes the one-file forms of the browser library from web/phonelet.js and the generated
# phonelet_contract.js, by joining the two texts (no bundler):
#
#   MODULE   the ECMAScript module with the contract inside (what Ringdesk serves at /phonelet.js:
#            a page loads that one file, so it may import nothing beside it)
#   CLASSIC  a classic script for pages without modules: the same code in a function, which leaves
#            one global, `Phonelet`
#
#   cmake -DCONTRACT=... -DLIBRARY=... -DMODULE=... -DCLASSIC=... -P bundle.cmake
#
# Both sources keep their import and exports on lines of their own at the start of a line (the
# one import of the contract; `export const`, `export class`, `export default`), which is all
# this script rewrites; anything else of the kind left over fails the build.
foreach(var CONTRACT LIBRARY MODULE CLASSIC)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "bundle.cmake: ${var} is not set")
  endif()
endforeach()

file(READ ${CONTRACT} contract)
file(READ ${LIBRARY} library)

# The contract's one export becomes a plain constant: the library keeps it as Phonelet.contract.
string(REGEX REPLACE "(^|\n)export const CONTRACT" "\\1const CONTRACT" contract "${contract}")

set(import_line "import { CONTRACT } from \"./phonelet_contract.js\";\n")
string(FIND "${library}" "${import_line}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "bundle.cmake: ${LIBRARY} does not import the contract as expected")
endif()
string(REPLACE "${import_line}" "" library "${library}")

set(notice "// Made at build time from web/phonelet.js and the contract module: do not edit.\n")

# The module: contract first, then the library with its own exports.
set(module "${notice}\n${contract}\n${library}")
if(module MATCHES "(^|\n)import[ {]")
  message(FATAL_ERROR "bundle.cmake: the module still imports something")
endif()
file(WRITE ${MODULE} "${module}")

# The classic script: no export keyword, everything inside one function.
string(REGEX REPLACE "(^|\n)export default [^\n]*\n" "\\1" classic_library "${library}")
string(REGEX REPLACE "(^|\n)export (const|class|function) " "\\1\\2 " classic_library
       "${classic_library}")
string(CONCAT classic "${notice}(function (global) {\n\"use strict\";\n\n${contract}\n"
       "${classic_library}\nglobal.Phonelet = Phonelet;\n"
       "})(typeof globalThis !== \"undefined\" ? globalThis : this);\n")
if(classic MATCHES "(^|\n)(import|export)[ {]")
  message(FATAL_ERROR "bundle.cmake: the classic script still imports or exports something")
endif()
file(WRITE ${CLASSIC} "${classic}")
