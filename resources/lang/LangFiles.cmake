# Language files: the plain sources here are packed into the shipped form
# beside the programs by lngpack (gui/tools/LangPack.cpp). ENGLISH.lng holds
# the heading and the GUI foundation's texts; each subsystem keeps its own
# texts in english/<subsystem>.lng, joined after it in name order. The
# version the texts name ("@VERSION@") is the build's.
add_executable(lngpack ${CMAKE_SOURCE_DIR}/gui/tools/LangPack.cpp)
target_link_libraries(lngpack PRIVATE gui)
ov_version_record(lngpack)

file(GLOB OV_LANG_PARTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/lang/english/*.lng)
list(SORT OV_LANG_PARTS)
set(OV_LANG_SOURCES ${CMAKE_SOURCE_DIR}/resources/lang/ENGLISH.lng ${OV_LANG_PARTS})
set(OV_LANG_PACKED ${CMAKE_BINARY_DIR}/bin/ENGLISH.lng)
add_custom_command(OUTPUT ${OV_LANG_PACKED}
  COMMAND lngpack -v ${PROJECT_VERSION} ${OV_LANG_SOURCES} ${OV_LANG_PACKED}
  DEPENDS lngpack ${OV_LANG_SOURCES}
  COMMENT "Packing ENGLISH.lng")
add_custom_target(lang_files ALL DEPENDS ${OV_LANG_PACKED})
if(TARGET gui_tests)
  add_dependencies(gui_tests lang_files)
endif()
