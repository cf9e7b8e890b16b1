# Helpers shared by every subsystem's CMakeLists.
#
# Each subsystem folder builds one library from the sources that lie in it, so
# adding a class means adding its file pair, nothing more.

# ov_sources(VAR DIR): the .cpp files directly in DIR.
function(ov_sources var dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(${var} ${_src} PARENT_SCOPE)
endfunction()

# Batched compiles: most of a file's compile time goes to the headers it
# reads (the test framework, Qt's widget headers, the layer's own), so a
# library's or test program's sources are compiled OV_UNITY_BATCH at a time,
# each batch one generated file that includes them. The generated file names
# its sources by their path in the tree (found through the include path), never
# by an absolute path, so that a clone elsewhere still hits the compiler cache.
# 0 or 1 compiles every file on its own.
#
# Files of one batch share one translation unit: two of them that define the
# same file-local name (a helper in an anonymous namespace, a static constant)
# clash. Such a file is named in OV_UNITY_ALONE (its path in the tree) and
# compiled on its own, or its helper gets a name of its own; a source file
# marked SKIP_UNITY_BUILD_INCLUSION is compiled on its own as well.
set(OV_UNITY_BATCH 8 CACHE STRING "Source files compiled together in one batch (0: each on its own)")
include(${CMAKE_CURRENT_LIST_DIR}/UnityAlone.cmake)

# ov_unity(TARGET): the target's C++ sources compiled in batches.
function(ov_unity target)
  if(NOT OV_UNITY_BATCH GREATER 1)
    return()
  endif()
  get_target_property(_all ${target} SOURCES)
  set(_batched "")
  foreach(file IN LISTS _all)
    get_filename_component(_abs ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_source_file_property(_skip ${_abs} SKIP_UNITY_BUILD_INCLUSION)
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_abs})
    if(_rel IN_LIST OV_UNITY_ALONE)
      set(_skip ON)
    endif()
    string(FIND "${_abs}" "${CMAKE_SOURCE_DIR}/" _in_tree)
    if(_abs MATCHES "\\.cpp$" AND _in_tree EQUAL 0 AND NOT _skip)
      list(APPEND _batched ${_abs})
    endif()
  endforeach()
  list(LENGTH _batched _count)
  if(_count LESS 2)
    return()
  endif()
  list(SORT _batched)
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/unity)
  set(_index 0)
  set(_in_batch 0)
  set(_text "")
  set(_batches "")
  foreach(file IN LISTS _batched)
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${file})
    string(APPEND _text "#include \"${_rel}\"\n")
    math(EXPR _in_batch "${_in_batch} + 1")
    if(_in_batch EQUAL OV_UNITY_BATCH)
      file(CONFIGURE OUTPUT ${_dir}/${target}_${_index}.cpp CONTENT "${_text}")
      list(APPEND _batches ${_dir}/${target}_${_index}.cpp)
      math(EXPR _index "${_index} + 1")
      set(_in_batch 0)
      set(_text "")
    endif()
  endforeach()
  if(_in_batch GREATER 0)
    file(CONFIGURE OUTPUT ${_dir}/${target}_${_index}.cpp CONTENT "${_text}")
    list(APPEND _batches ${_dir}/${target}_${_index}.cpp)
  endif()
  # Batches left over from a larger target would only confuse a reader.
  file(GLOB _old ${_dir}/${target}_*.cpp)
  list(FILTER _old INCLUDE REGEX "/${target}_[0-9]+\\.cpp$")
  foreach(file IN LISTS _old)
    if(NOT file IN_LIST _batches)
      file(REMOVE ${file})
    endif()
  endforeach()
  set_source_files_properties(${_batched} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${_batches})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  # g++ warns of a class that uses a file-local type when the class is
  # defined in an included file, as every batched source is.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# The online-storage servers the tests start (npm packages that
# scripts/install-deps.sh installs there, and the proxy in front of them).
set(OV_TEST_SERVERS_DIR ${CMAKE_SOURCE_DIR}/testing/servers)

# ov_test_pch(TARGET KIND): the precompiled header of a test program of KIND
# (wide, narrow or gui), made by TARGET itself.
function(ov_test_pch target kind)
  set(_pch <gtest/gtest.h> <string> <vector> <functional> <filesystem> <fstream> <memory>
           ${CMAKE_SOURCE_DIR}/testing/TestText.h)
  if(kind STREQUAL "gui")
    list(APPEND _pch ${CMAKE_SOURCE_DIR}/platform/ui/Dialog.h ${CMAKE_SOURCE_DIR}/platform/ui/PropertySheet.h
                     ${CMAKE_SOURCE_DIR}/platform/ui/Controls.h ${CMAKE_SOURCE_DIR}/testing/ui/TestHelper.h)
  endif()
  target_precompile_headers(${target} PRIVATE ${_pch})
  target_compile_options(${target} PRIVATE -Xclang -fno-pch-timestamp)
endfunction()

# The flags every test program's own sources are compiled with, beyond its
# libraries' (GUI: the window driver's text printers too).
function(ov_test_compile_options target gui)
  target_compile_options(${target} PRIVATE "SHELL:-include ${CMAKE_SOURCE_DIR}/testing/TestText.h")
  # Both builds compile the tests' own code unoptimised: the code under
  # test is optimised in its libraries, and optimising the tests' code took
  # half of the sanitizer build's compile time and a third of the release
  # build's test programs' for nothing a test checks.
  target_compile_options(${target} PRIVATE -O0)
  # g++ takes the test macros' own if/else for a dangling else after a
  # plain `if (...) EXPECT_...;`.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-dangling-else)
  endif()
  if(gui)
    target_compile_options(${target} PRIVATE "SHELL:-include ${CMAKE_SOURCE_DIR}/testing/ui/StringPrinters.h")
  endif()
endfunction()

# ov_test_pch_donor(VAR KIND): the program whose precompiled header the test
# programs of KIND share, made on first use. It is compiled with only the
# flags every such program has (a program may define more macros than the
# header was read with, never other language options), and is never run.
function(ov_test_pch_donor var kind)
  set(_donor ov_test_pch_${kind})
  if(NOT TARGET ${_donor})
    set(_main ${CMAKE_BINARY_DIR}/testing/${_donor}.cpp)
    if(NOT EXISTS ${_main})
      file(WRITE ${_main} "int main() { return 0; }\n")
    endif()
    add_executable(${_donor} ${_main})
    if(kind STREQUAL "narrow")
      target_link_libraries(${_donor} PRIVATE test_support_a GTest::gtest)
    else()
      target_link_libraries(${_donor} PRIVATE test_support GTest::gtest)
      target_compile_definitions(${_donor} PRIVATE UNICODE _UNICODE)
    endif()
    if(kind STREQUAL "gui")
      ov_test_compile_options(${_donor} ON)
    else()
      ov_test_compile_options(${_donor} OFF)
    endif()
    ov_test_pch(${_donor} ${kind})
  endif()
  set(${var} ${_donor} PARENT_SCOPE)
endfunction()

# ov_add_tests(TARGET DIR [GUI] [NARROW] [NOCTEST] [OWN_PCH] [RESOURCES folder]
#              [SHARDS n] LIBS... [DEFINES d...]): one test program from every *Test.cpp in DIR,
# registered with ctest as SHARDS tests (1 unless given; the long programs
# are split finer so that a parallel ctest stays busy to the end), or case
# by case under OV_TEST_PER_CASE (NOCTEST: not at all, a program that
# needs a setting of its own, run by its own script). Every test program links the shared
# test support of its build's width (NARROW: the narrow-character one) and
# sees its text printers. GUI programs also get the window driver and a main
# that prepares the offscreen platform and reads the tests' own resource
# scripts (RESOURCES) beside the program's.
function(ov_add_tests target dir)
  if(NOT OV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "GUI;NARROW;NOCTEST;OWN_PCH" "RESOURCES;SHARDS" "LIBS;DEFINES" ${ARGN})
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
  ov_test_compile_options(${target} "${T_GUI}")
  # What nearly every test reads, parsed once instead of once per batch
  # (clang only: g++ spent as long reading its precompiled header as parsing
  # the text). Test programs compiled alike share one precompiled header (see
  # ov_test_pch_donor); one whose libraries change how the compiler reads it
  # makes its own: Qt's position-independent code, or OWN_PCH for threads or
  # macros that change the system headers. The compiler cache takes a precompiled header with the sloppiness the
  # Makefile sets and without the header's timestamp.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    if(T_GUI)
      set(_kind gui)
    elseif(T_NARROW)
      set(_kind narrow)
    else()
      set(_kind wide)
    endif()
    set(_own_pch ${T_OWN_PCH})
    foreach(_lib IN LISTS T_LIBS)
      if(_lib MATCHES "^Qt6::")
        set(_own_pch ON)
      endif()
    endforeach()
    if(_own_pch)
      ov_test_pch(${target} ${_kind})
    else()
      ov_test_pch_donor(_donor ${_kind})
      target_precompile_headers(${target} REUSE_FROM ${_donor})
      target_compile_options(${target} PRIVATE -Xclang -fno-pch-timestamp)
    endif()
  endif()
  if(T_GUI)
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/testing/ui/GuiTestMain.cpp)
    target_link_libraries(${target} PRIVATE ui_testing)
    if(T_RESOURCES)
      target_compile_definitions(${target} PRIVATE OV_TEST_RESOURCES=u"${T_RESOURCES}")
    endif()
    add_dependencies(${target} ui_resources)
  else()
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${target} PRIVATE ${T_DEFINES} OV_TEST_SERVERS_DIR="${OV_TEST_SERVERS_DIR}")
  ov_unity(${target})
  if(T_NOCTEST)
  elseif(OV_TEST_PER_CASE)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${target}."
      PROPERTIES ENVIRONMENT "${OV_TEST_ENVIRONMENT}")
  else()
    ov_add_test_shards(${target} "${T_SHARDS}")
  endif()
endfunction()

# OVShell's window folders form a ladder: gui < storage < runs < sets <
# shell. Each library links only the window libraries below it (BELOW), and
# scripts/check-includes.sh fails the build on an include that points up.
# Where a lower window must open a higher one, it goes through the roads of
# gui/WindowRoads.h, which the higher folder fills.

# ov_shell_library(NAME [SHARDS n] [BELOW libs...]): the library and GUI
# tests of one of those folders, from the sources directly in it.
function(ov_shell_library name)
  cmake_parse_arguments(L "" "SHARDS" "BELOW" ${ARGN})
  ov_sources(_src ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT _src)
    return()
  endif()
  add_library(${name} STATIC ${_src})
  ov_unity(${name})
  target_link_libraries(${name} PUBLIC ${L_BELOW} gui TListCtrl)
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
# Each shard runs its cases in a new random order (the seed is printed at
# its start), OV_TEST_REPEAT times in a row: a case that leans on the order
# of the others, or leaves something behind for the next, fails here before
# it fails a newcomer.
set(OV_TEST_REPEAT 2 CACHE STRING "How many times each test shard runs its cases, in random order")

# Every test process gets this environment. A death test forks; in the
# default ("fast") style the child goes on from the fork, where any other
# thread of the parent (a server, a pool worker, the sanitizers' own) is
# gone mid-step, and LeakSanitizer reports what that thread held. The
# thread-safe style starts the test program anew and runs only the one
# statement in it.
set(OV_TEST_ENVIRONMENT "GTEST_DEATH_TEST_STYLE=threadsafe")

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
    add_test(NAME ${_name} COMMAND ${target} --gtest_also_run_disabled_tests --gtest_shuffle
                                  --gtest_repeat=${OV_TEST_REPEAT})
    set_tests_properties(${_name} PROPERTIES COST ${shards}
      ENVIRONMENT "${OV_TEST_ENVIRONMENT};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${_index}")
  endforeach()
endfunction()
