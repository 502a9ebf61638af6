# rd_add_gtest(<name> SOURCES ... LIBS ...)
# One ctest entry per test binary: under Wine each process start costs about a second, so the
# binaries are not split per test case. The pass condition is GoogleTest's own summary line,
# not the exit code: a Windows binary that Wine could not start at all exits 0 without running.
function(rd_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [1-9][0-9]* test"
    FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]"
    TIMEOUT 600)
endfunction()
