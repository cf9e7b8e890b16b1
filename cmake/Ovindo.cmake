# Helpers shared by every subsystem's CMakeLists.
#
# Each subsystem folder builds one library from the sources that lie in it, so
# adding a class means adding its file pair, nothing more.

# ov_sources(VAR DIR): the .cpp files directly in DIR.
function(ov_sources var dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(${var} ${_src} PARENT_SCOPE)
endfunction()

# ov_add_tests(TARGET DIR [GUI] [NARROW] [RESOURCES folder] [SHARDS n] LIBS...
#              [DEFINES d...]): one test program from every *Test.cpp in DIR,
# registered with ctest as SHARDS tests (1 unless given; the long programs
# are split finer so that a parallel ctest stays busy to the end), or case
# by case under OV_TEST_PER_CASE. Every test program links the shared
# test support of its build's width (NARROW: the narrow-character one) and
# sees its text printers. GUI programs also get the window driver and a main
# that prepares the offscreen platform and reads the tests' own resource
# scripts (RESOURCES) beside the program's.
function(ov_add_tests target dir)
  if(NOT OV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "GUI;NARROW" "RESOURCES;SHARDS" "LIBS;DEFINES" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _src)
    return()
  endif()
  add_executable(${target} ${_src})
  if(T_NARROW)
    set(_support test_support_a)
  else()
    set(_support test_support)
  endif()
  target_link_libraries(${target} PRIVATE ${T_LIBS} ${_support} GTest::gtest)
  target_compile_options(${target} PRIVATE "SHELL:-include ${CMAKE_SOURCE_DIR}/testing/TestText.h")
  # g++ takes the test macros' own if/else for a dangling else after a
  # plain `if (...) EXPECT_...;`.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-dangling-else)
  endif()
  if(T_GUI)
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/testing/ui/GuiTestMain.cpp)
    target_link_libraries(${target} PRIVATE ui_testing)
    if(T_RESOURCES)
      target_compile_definitions(${target} PRIVATE OV_TEST_RESOURCES=u"${T_RESOURCES}")
    endif()
    add_dependencies(${target} ui_resources)
    target_compile_options(${target} PRIVATE "SHELL:-include ${CMAKE_SOURCE_DIR}/testing/ui/StringPrinters.h")
  else()
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${target} PRIVATE ${T_DEFINES})
  if(OV_TEST_PER_CASE)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${target}.")
  else()
    ov_add_test_shards(${target} "${T_SHARDS}")
  endif()
endfunction()

# OVShell's subsystem folders call each other (the main frame runs sets, the
# engine's questions open restore windows, the set views show storages), so
# each of their libraries links the others that exist; static libraries may
# depend on each other in a circle.
set(OV_SHELL_LIBRARIES shell sets runs storage recovery)

# ov_shell_library(NAME [SHARDS n]): the library and GUI tests of one of
# those folders, from the sources directly in it.
function(ov_shell_library name)
  cmake_parse_arguments(L "" "SHARDS" "" ${ARGN})
  ov_sources(_src ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT _src)
    return()
  endif()
  add_library(${name} STATIC ${_src})
  target_link_libraries(${name} PUBLIC gui TListCtrl)
  foreach(other ${OV_SHELL_LIBRARIES})
    if(NOT other STREQUAL name)
      target_link_libraries(${name} PUBLIC $<TARGET_NAME_IF_EXISTS:${other}>)
    endif()
  endforeach()
  set_target_properties(${name} PROPERTIES LINK_INTERFACE_MULTIPLICITY 3)
  ov_add_tests(${name}_tests ${CMAKE_CURRENT_SOURCE_DIR}/tests GUI SHARDS "${L_SHARDS}"
    RESOURCES ${CMAKE_SOURCE_DIR}/platform/ui/tests/resources LIBS ${name})
  if(TARGET ${name}_tests)
    add_dependencies(${name}_tests lang_files)
  endif()
endfunction()

# Test programs run whole, in a few shards each, so that a process start
# (the window system and the sanitizers cost about a second) is paid a few
# times per program instead of once per case; OV_TEST_PER_CASE registers
# every case as a ctest test of its own instead.
option(OV_TEST_PER_CASE "Register every test case with ctest on its own (one process per case)" OFF)

# The shards of one test program: gtest deals its cases out to them in turn.
# A shard's output names each failing case. ctest starts the tests of higher
# COST first, so the shards of the long programs run before the short
# programs fill the gaps at the end.
function(ov_add_test_shards target shards)
  if(NOT shards)
    set(shards 1)
  endif()
  foreach(shard RANGE 1 ${shards})
    if(shards EQUAL 1)
      set(_name ${target})
    else()
      set(_name ${target}.${shard}of${shards})
    endif()
    math(EXPR _index "${shard} - 1")
    add_test(NAME ${_name} COMMAND ${target} --gtest_also_run_disabled_tests)
    set_tests_properties(${_name} PROPERTIES COST ${shards}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${_index}")
  endforeach()
endfunction()
