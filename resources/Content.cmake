# Content the programs read and no program writes, put beside the programs:
# the tour files (the program folder), the manual (under resources/, copied
# with the resource scripts) and the pictures drawn at build time by
# ovpictures (gui/tools/DrawPictures.cpp): the splash in the program folder,
# the rest in bin/pictures, which the resource scripts name. The pictures
# folder lies outside bin/resources because that folder is copied anew on
# every build.
find_package(Qt6 REQUIRED COMPONENTS Gui Svg)
add_executable(ovpictures ${CMAKE_SOURCE_DIR}/gui/tools/DrawPictures.cpp)
target_link_libraries(ovpictures PRIVATE Qt6::Gui Qt6::Svg)

set(OV_PICTURES_STAMP ${CMAKE_BINARY_DIR}/bin/pictures/.drawn)
add_custom_command(OUTPUT ${OV_PICTURES_STAMP}
  COMMAND ovpictures ${CMAKE_BINARY_DIR}/bin ${CMAKE_BINARY_DIR}/bin/pictures
  COMMAND ${CMAKE_COMMAND} -E touch ${OV_PICTURES_STAMP}
  DEPENDS ovpictures
  COMMENT "Drawing the pictures")

file(GLOB OV_TOUR_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/tours/*.dat)
set(OV_TOURS_COPIED)
foreach(tour ${OV_TOUR_FILES})
  get_filename_component(name ${tour} NAME)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/bin/${name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${tour} ${CMAKE_BINARY_DIR}/bin/${name}
    DEPENDS ${tour})
  list(APPEND OV_TOURS_COPIED ${CMAKE_BINARY_DIR}/bin/${name})
endforeach()
add_custom_target(ov_content ALL DEPENDS ${OV_PICTURES_STAMP} ${OV_TOURS_COPIED})
