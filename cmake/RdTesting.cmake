# rd_add_test: the one way to add a test, natively and under Wine alike.
#
#   rd_add_test(<name>
#     SOURCES <file>... [LIBS <lib>...]  a GoogleTest program <name> built from these files
#   | PROGRAM <target> [GTEST]           a program of this build; GTEST: a GoogleTest program
#   | COMMAND <command>...               a command of the host (a script), not run through Wine
#     [ARGS <arg>...]                    after the program or command
#     [PASS_LINE <regex>]                a line the run prints only when it really passed
#     [DISPLAY]                          needs an X display: runs under an X server of its own
#     [LOCKS <lock>...]                  ctest resource locks (shared registrations, port 8043)
#     [ENVIRONMENT <NAME=value>...]
#     [TIMEOUT <seconds>]                600 unless told
#     [SERIAL]                           runs alone, with nothing beside it
#     [PREPARE <command>...])            runs first and then execs the test's command line
#
# A Wine test is added like any other: the same call in a CMakeLists.txt the Windows presets
# build (tests/win/ for what only runs there). Its program runs through the build's emulator
# (tools/wine-run), and tools/run-test passes it only when it exited 0, printed its pass line (for
# GoogleTest its summary of passed tests) and no sanitizer report: under Wine a program that could
# not start at all exits 0 without running anything. One ctest entry per program, not per test
# case: under Wine each process start costs about a second. A program run once per kind of the
# simulated PBX component: pbxsim_kind_tests (tests/win/ringdesk/CMakeLists.txt).
function(rd_add_test name)
  cmake_parse_arguments(ARG "GTEST;DISPLAY;SERIAL" "PROGRAM;PASS_LINE;TIMEOUT"
                        "SOURCES;LIBS;COMMAND;ARGS;LOCKS;ENVIRONMENT;PREPARE" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "rd_add_test(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(ARG_SOURCES)
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
    set(ARG_PROGRAM ${name})
    set(ARG_GTEST TRUE)
  endif()
  if(ARG_PROGRAM AND ARG_COMMAND)
    message(FATAL_ERROR "rd_add_test(${name}): a PROGRAM or a COMMAND, not both")
  elseif(ARG_PROGRAM)
    set(run ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${ARG_PROGRAM}>)
  elseif(ARG_COMMAND)
    set(run ${ARG_COMMAND})
  else()
    message(FATAL_ERROR "rd_add_test(${name}): no SOURCES, PROGRAM or COMMAND")
  endif()

  set(check ${PROJECT_SOURCE_DIR}/tools/run-test)
  if(ARG_GTEST)
    list(APPEND check --gtest)
  endif()
  if(DEFINED ARG_PASS_LINE)
    list(APPEND check --pass-line ${ARG_PASS_LINE})
  endif()
  set(display)
  if(ARG_DISPLAY)
    set(display ${PROJECT_SOURCE_DIR}/tools/with-xvfb)
  endif()
  add_test(NAME ${name} COMMAND ${ARG_PREPARE} ${display} ${check} -- ${run} ${ARG_ARGS})

  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LOCKS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_LOCKS}")
  endif()
  if(ARG_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  if(ARG_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()
