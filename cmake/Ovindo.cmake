# Helpers shared by every subsystem's CMakeLists.
#
# Each subsystem folder builds one library from the sources that lie in it, so
# adding a class means adding its file pair, nothing more.

# ov_sources(VAR DIR): the .cpp files directly in DIR.
function(ov_sources var dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(${var} ${_src} PARENT_SCOPE)
endfunction()

# ov_add_tests(TARGET DIR [GUI] [NARROW] LIBS... [DEFINES d...]): one test
# program from every *Test.cpp in DIR, registered with ctest case by case.
# Every test program links the shared test support of its build's width
# (NARROW: the narrow-character one) and sees its text printers; GUI programs also get the window driver and a main that
# prepares the offscreen platform.
function(ov_add_tests target dir)
  if(NOT OV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "GUI;NARROW" "" "LIBS;DEFINES" ${ARGN})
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
  if(T_GUI)
    target_link_libraries(${target} PRIVATE ui_testing ui_test_main)
    target_compile_options(${target} PRIVATE "SHELL:-include ${CMAKE_SOURCE_DIR}/testing/ui/StringPrinters.h")
  else()
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${target} PRIVATE ${T_DEFINES})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${target}.")
endfunction()
