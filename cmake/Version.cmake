# ov_version_record(TARGET [DESCRIPTION text]): writes the version record of
# TARGET, "<binary file name>.version", beside its binary. CFileVersion
# (util/FileVersion.h) reads it in place of a version resource. The version is
# the project's, made four numbers long.
function(ov_version_record target)
  cmake_parse_arguments(V "" "DESCRIPTION" "" ${ARGN})
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "EXECUTABLE")
    set(_kind APP)
  elseif(_type STREQUAL "SHARED_LIBRARY" OR _type STREQUAL "MODULE_LIBRARY")
    set(_kind DLL)
  else()
    set(_kind STATIC_LIB)
  endif()
  set(_version ${CMAKE_PROJECT_VERSION})
  string(REPLACE "." ";" _parts "${_version}")
  list(LENGTH _parts _count)
  while(_count LESS 4)
    string(APPEND _version ".0")
    math(EXPR _count "${_count} + 1")
  endwhile()
  # The install puts the record beside the binary and lists it.
  set_property(TARGET ${target} PROPERTY OV_VERSION_RECORD ON)
  if(NOT V_DESCRIPTION)
    set(V_DESCRIPTION ${target})
  endif()
  file(GENERATE OUTPUT "$<TARGET_FILE:${target}>.version" CONTENT
"# Version record of ${target}, written by the build.
FileVersion=${_version}
ProductVersion=${_version}
FileType=${_kind}
ProductName=${CMAKE_PROJECT_NAME}
FileDescription=${V_DESCRIPTION}
InternalName=${target}
OriginalFilename=$<TARGET_FILE_NAME:${target}>
")
endfunction()
