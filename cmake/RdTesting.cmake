# rd_add_gtest(<name> SOURCES ... LIBS ...)
# One ctest entry per test binary: under Wine each process start costs about a second, so the
# binaries are not split per test case. tools/run-gtest passes a test only when the binary exited
# 0 and printed GoogleTest's summary line, because a Windows binary that Wine could not start at
# all exits 0 without running anything.
function(rd_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  add_test(NAME ${name}
    COMMAND ${PROJECT_SOURCE_DIR}/tools/run-gtest ${CMAKE_CROSSCOMPILING_EMULATOR}
            $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()
