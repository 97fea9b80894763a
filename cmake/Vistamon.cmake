# vistamon_test(NAME SOURCES a.cpp b.cpp LIBS x y [TIMEOUT seconds] [PROPERTIES name value ...])
# One GoogleTest program; every test in it becomes a CTest test (given 120 s
# unless TIMEOUT says otherwise, twice that under the sanitizers, which run
# the code several times slower; with any further PROPERTIES of CTest). Tests
# run on Qt's offscreen platform so that widget tests need no display.
function(vistamon_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(VISTAMON_SANITIZE)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 2")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT QT_QPA_PLATFORM=offscreen ${T_PROPERTIES})
endfunction()
