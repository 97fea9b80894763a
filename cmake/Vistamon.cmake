# Precompiled headers. Most of a unit's compile time here goes to reading the
# same Qt, GoogleTest and standard headers again; each Qt library precompiles
# them once, and the tests of a folder share one precompiled set
# (vistamon_test_pch). VISTAMON_PCH=OFF builds without them.
option(VISTAMON_PCH "Precompile the common Qt, GoogleTest and standard headers" ON)
set(VISTAMON_PCH_STD <algorithm> <atomic> <chrono> <cstdint> <cstring> <filesystem> <functional>
  <map> <memory> <mutex> <string> <thread> <vector>)
set(VISTAMON_PCH_QT <QApplication> <QComboBox> <QDialog> <QDir> <QHBoxLayout> <QLabel> <QLineEdit>
  <QMenu> <QMouseEvent> <QPainter> <QPushButton> <QTimer> <QTreeWidget> <QVBoxLayout> <QWidget>)

# Under the sanitizers the tests' own units are instrumented as the
# program's are: the functions defined in the program's headers (inline
# functions, members defined in class bodies, templates) are emitted in the
# tests' units too, and the linker may keep the tests' copy, so an
# uninstrumented test unit would run program code unchecked. They build at
# -O0, which instruments their GoogleTest expansions in about the time -O1
# took without instrumentation; the program's own units keep -O1.
# VISTAMON_SANITIZED tells a test that the program runs under them.
set(VISTAMON_TEST_OPTIONS)
if(VISTAMON_SANITIZE)
  set(VISTAMON_TEST_OPTIONS -O0 -DVISTAMON_SANITIZED)
endif()

# vistamon_checked_program(TARGET): under the sanitizers a test program
# leaves its link map in linkmaps/ of the build tree, and the test
# sanitizer_instrumented
# (vistamon_check_instrumented) checks that every unit of the build tree it
# linked was instrumented.
function(vistamon_checked_program target)
  if(VISTAMON_SANITIZE)
    set(dir ${CMAKE_BINARY_DIR}/linkmaps)
    file(MAKE_DIRECTORY ${dir})
    target_link_options(${target} PRIVATE -Wl,-Map=${dir}/${target}.map)
    set_property(GLOBAL APPEND PROPERTY VISTAMON_CHECKED_PROGRAMS ${target})
  endif()
endfunction()

# vistamon_check_instrumented(): the test that reads the link maps of every
# test program, once all of them are known.
function(vistamon_check_instrumented)
  get_property(programs GLOBAL PROPERTY VISTAMON_CHECKED_PROGRAMS)
  if(NOT VISTAMON_SANITIZE OR NOT programs)
    return()
  endif()
  set(maps)
  foreach(program IN LISTS programs)
    list(APPEND maps ${CMAKE_BINARY_DIR}/linkmaps/${program}.map)
  endforeach()
  add_test(NAME sanitizer_instrumented
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check_instrumented.sh ${CMAKE_BINARY_DIR} ${maps})
  set_tests_properties(sanitizer_instrumented PROPERTIES TIMEOUT 300)
endfunction()

# vistamon_loaded_libraries(): the libraries the program loads by name (the
# vendor libraries and their stand-ins, every shared library under libs/ and
# standins/) are no link dependency of anything, so a build of one program
# alone would leave them stale. The target loaded_libraries builds them all;
# every test program (vistamon_test) and benchmark depends on it, so that
# building one of them alone rebuilds what it loads.
function(vistamon_shared_libraries dir out)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(folders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    vistamon_shared_libraries(${folder} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(vistamon_loaded_libraries)
  set(libraries)
  foreach(folder libs standins)
    if(EXISTS ${PROJECT_SOURCE_DIR}/${folder}/CMakeLists.txt)
      vistamon_shared_libraries(${PROJECT_SOURCE_DIR}/${folder} found)
      list(APPEND libraries ${found})
    endif()
  endforeach()
  add_custom_target(loaded_libraries)
  if(libraries)
    add_dependencies(loaded_libraries ${libraries})
  endif()
endfunction()

# vistamon_pch(TARGET): a Qt library precompiles the common headers for its
# own units.
function(vistamon_pch target)
  if(VISTAMON_PCH)
    target_precompile_headers(${target} PRIVATE ${VISTAMON_PCH_STD} ${VISTAMON_PCH_QT})
  endif()
endfunction()

# vistamon_test_pch(FOLDER LIBS x y [QT] [QTEST]): the headers every test
# program of this folder (the ones vistamon_test adds after it) reuses,
# precompiled once against the folder's libraries; QT adds the Qt widgets,
# QTEST the Qt test library.
function(vistamon_test_pch folder)
  cmake_parse_arguments(P "QT;QTEST" "" "LIBS" ${ARGN})
  if(NOT VISTAMON_PCH)
    return()
  endif()
  set(headers <gtest/gtest.h> ${VISTAMON_PCH_STD})
  if(P_QT)
    list(APPEND headers ${VISTAMON_PCH_QT})
  endif()
  if(P_QTEST)
    list(APPEND headers <QTest>)
  endif()
  set(pch ${folder}_test_pch)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${pch}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Builds the precompiled headers of the ${folder} tests.\n")
  add_library(${pch} OBJECT ${source})
  target_link_libraries(${pch} PRIVATE ${P_LIBS} GTest::gtest)
  target_compile_options(${pch} PRIVATE ${VISTAMON_TEST_OPTIONS})
  target_precompile_headers(${pch} PRIVATE ${headers})
  set(VISTAMON_TEST_PCH ${pch} PARENT_SCOPE)
endfunction()

# vistamon_test(NAME SOURCES a.cpp b.cpp LIBS x y [GROUP program] [TIMEOUT seconds]
#               [PROPERTIES name value ...])
# The tests of a GoogleTest program; every test becomes a CTest test (given
# 120 s unless TIMEOUT says otherwise, twice that under the sanitizers, which
# run the code several times slower; with any further PROPERTIES of CTest).
# Tests run on Qt's offscreen platform so that widget tests need no display.
# With GROUP, the sources join one program of that name with the others of
# the same timeout (NAME is then the object library of their units, which
# takes definitions, dependencies and libraries as a program would), so that
# a folder's tests are linked once instead of once a file. A
# source with a main of its own, or tests with PROPERTIES, keep a program of
# their own. The units reuse the folder's precompiled headers
# (vistamon_test_pch) when the folder has them.
function(vistamon_test name)
  cmake_parse_arguments(T "" "TIMEOUT;GROUP" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(program ${T_GROUP})
  if(NOT T_TIMEOUT EQUAL 120)
    set(program ${T_GROUP}_${T_TIMEOUT}s)
  endif()
  if(VISTAMON_SANITIZE)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 2")
  endif()
  if(T_GROUP AND NOT T_PROPERTIES)
    foreach(src IN LISTS T_SOURCES)
      get_filename_component(src ${src} ABSOLUTE)
      file(STRINGS ${src} mains REGEX "^int main\\(")
      if(mains)
        set(T_GROUP)
      endif()
    endforeach()
  else()
    set(T_GROUP)
  endif()
  if(T_GROUP)
    add_library(${name} OBJECT ${T_SOURCES})
    target_link_libraries(${name} PUBLIC ${T_LIBS} GTest::gtest GTest::gmock)
    if(NOT TARGET ${program})
      add_executable(${program})
      target_link_libraries(${program} PRIVATE GTest::gtest_main)
      vistamon_checked_program(${program})
      vistamon_discover_tests(${program} ${T_TIMEOUT})
      add_dependencies(${program} loaded_libraries)
    endif()
    target_link_libraries(${program} PRIVATE ${name})
  else()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    vistamon_discover_tests(${name} ${T_TIMEOUT} ${T_PROPERTIES})
    vistamon_checked_program(${name})
    add_dependencies(${name} loaded_libraries)
  endif()
  target_compile_options(${name} PRIVATE ${VISTAMON_TEST_OPTIONS})
  if(VISTAMON_TEST_PCH)
    target_precompile_headers(${name} REUSE_FROM ${VISTAMON_TEST_PCH})
  endif()
endfunction()

# The recording disks report 1 TiB with half of it free, whatever the disk
# under the test's folders has left, so that the disk manager's reserve never
# makes them full; a test about a full disk makes it full itself.
set(VISTAMON_TEST_DRIVE_SPACE "1048576,524288" CACHE STRING
    "Total and free MB every recording disk reports in the tests")
function(vistamon_discover_tests program timeout)
  gtest_discover_tests(${program}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    PROPERTIES TIMEOUT ${timeout} ENVIRONMENT QT_QPA_PLATFORM=offscreen
      ENVIRONMENT_MODIFICATION VISTAMON_TEST_DRIVE_SPACE=set:${VISTAMON_TEST_DRIVE_SPACE} ${ARGN})
endfunction()
