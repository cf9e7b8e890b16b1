# Language files: the plain sources here are packed into the shipped form
# beside the programs by lngpack (gui/tools/LangPack.cpp).
add_executable(lngpack ${CMAKE_SOURCE_DIR}/gui/tools/LangPack.cpp)
target_link_libraries(lngpack PRIVATE gui)
ov_version_record(lngpack)

set(OV_LANG_SOURCE ${CMAKE_SOURCE_DIR}/resources/lang/ENGLISH.lng)
set(OV_LANG_PACKED ${CMAKE_BINARY_DIR}/bin/ENGLISH.lng)
add_custom_command(OUTPUT ${OV_LANG_PACKED}
  COMMAND lngpack ${OV_LANG_SOURCE} ${OV_LANG_PACKED}
  DEPENDS lngpack ${OV_LANG_SOURCE}
  COMMENT "Packing ENGLISH.lng")
add_custom_target(lang_files ALL DEPENDS ${OV_LANG_PACKED})
if(TARGET gui_tests)
  add_dependencies(gui_tests lang_files)
endif()
