# libFuzzer targets (OV_FUZZ, clang only): every <subsystem>/fuzz folder holds
# a CMakeLists.txt whose ov_add_fuzz calls make one target each, with its seed
# corpus in fuzz/corpus/<target>. The libraries the targets read with are
# compiled with coverage instrumentation so that the fuzzer sees into them;
# the test programs and the programs are compiled as before.
#
# The build writes fuzz/targets.txt, one target a line: program, seed folder.
# scripts/fuzz.sh runs what it lists.

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "OV_FUZZ needs clang (libFuzzer); configure with CC=clang CXX=clang++")
endif()
if(NOT OV_SANITIZE)
  message(FATAL_ERROR "OV_FUZZ needs OV_SANITIZE: a fuzz target without the sanitizers misses most faults")
endif()

set(OV_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
set_property(GLOBAL PROPERTY OV_FUZZ_LIST "")
add_custom_target(fuzz_targets)

# ov_add_fuzz(NAME SOURCE LIBS...): a fuzz target from one source file of the
# calling fuzz folder, linked with LIBS.
function(ov_add_fuzz name source)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  add_executable(${name} ${source})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS} -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${OV_FUZZ_DIR})
  add_dependencies(fuzz_targets ${name})
  set(_corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  if(NOT IS_DIRECTORY ${_corpus})
    message(FATAL_ERROR "${name}: no seed corpus in ${_corpus}")
  endif()
  set_property(GLOBAL APPEND_STRING PROPERTY OV_FUZZ_LIST "$<TARGET_FILE:${name}> ${_corpus}\n")
endfunction()

# Coverage for the libraries that parse what the targets feed them.
get_property(_ov_engine_components GLOBAL PROPERTY OV_ENGINE_COMPONENTS)
foreach(lib util util_a win32 ui gui ${_ov_engine_components} storage exchange esestub_core agentless_lib)
  if(TARGET ${lib})
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endforeach()

file(GLOB _ov_fuzz_folders LIST_DIRECTORIES true CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/*/fuzz ${CMAKE_SOURCE_DIR}/*/*/fuzz)
foreach(folder IN LISTS _ov_fuzz_folders)
  string(FIND "${folder}" "${CMAKE_BINARY_DIR}" _ov_in_build)
  if(_ov_in_build EQUAL -1 AND EXISTS ${folder}/CMakeLists.txt)
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${folder})
    add_subdirectory(${folder} ${CMAKE_BINARY_DIR}/${_rel})
  endif()
endforeach()

get_property(_ov_fuzz_list GLOBAL PROPERTY OV_FUZZ_LIST)
file(GENERATE OUTPUT ${OV_FUZZ_DIR}/targets.txt CONTENT "${_ov_fuzz_list}")
