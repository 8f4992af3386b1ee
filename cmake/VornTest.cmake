# vorn_add_test(name SOURCES... LIBS...): one test executable. On the build
# machine CTest lists each GoogleTest case on its own (discovered just before
# the tests run); in the cross-build each executable is one CTest entry, since
# every start under the emulator costs a second or so.
include(GoogleTest)
function(vorn_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE vorn_options ${T_LIBS} GTest::gtest GTest::gmock
                        GTest::gtest_main Threads::Threads)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
