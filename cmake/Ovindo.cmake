# Helpers shared by every subsystem's CMakeLists.
#
# Each subsystem folder builds one library from the sources that lie in it, so
# adding a class means adding its file pair, nothing more.

# ov_sources(VAR DIR): the .cpp files directly in DIR.
function(ov_sources var dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(${var} ${_src} PARENT_SCOPE)
endfunction()

# ov_add_tests(TARGET DIR LIBS... [DEFINES d...]): one test program from every
# *Test.cpp in DIR, registered with ctest case by case.
function(ov_add_tests target dir)
  if(NOT OV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "LIBS;DEFINES" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _src)
    return()
  endif()
  add_executable(${target} ${_src})
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE ${T_DEFINES})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${target}."
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
