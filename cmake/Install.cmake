# make install: the programs, their version records and everything the
# programs read beside them (resources with the manual, the packed language
# file, pictures, tour files and set templates) go to <prefix>/bin, the program folder. The
# install then writes the uninstaller's list "uninst.dat" beside them from
# what it installed, the folders it made included, and registers the
# installation for removal (the Uninstall key in our registry).
#
# ov_install_begin() comes before the subsystems' folders, ov_install_end()
# after them: install rules run in the order they were given.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/ovindo CACHE PATH "Where make install puts Ovindo" FORCE)
endif()

# The programs and libraries of the product, where they are built: every
# one an installed program starts or loads (cron starts ovtaskrun, which
# starts OVShell; esestub loads its core library). Installed programs find
# the libraries beside them.
set(OV_INSTALLED_TARGETS OVShell ovtaskrun TListCtrl ovwebengine agentless ovsnapshot ovsnapshot_lib esehost esestub
    esestub_core_module storeprobe optionsedit optionsedit_halvex uninstall ovservices)
set(CMAKE_INSTALL_RPATH "$ORIGIN")
# Where the system's packages put their systemd units: the unit goes there
# when the prefix is the system's own.
if(NOT OV_SYSTEM_UNIT_FOLDER)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_get_variable(_ov_system_units systemd systemdsystemunitdir)
  endif()
  if(NOT _ov_system_units)
    set(_ov_system_units /usr/lib/systemd/system)
  endif()
  set(OV_SYSTEM_UNIT_FOLDER "${_ov_system_units}" CACHE PATH "The system's unit folder, for the prefixes /usr and /usr/local")
endif()
# What else of the program folder the programs read, as the build lays it
# out: folders, and masks of files.
set(OV_INSTALLED_FOLDERS resources pictures imgfiles)
set(OV_INSTALLED_MASKS "*.lng" "*.dat" "*.bmp" "*.ovt")
# The files of those folders that run (the rescue system's first program and
# its recovery program), by their paths below the program folder: the folder
# that builds one names it with ov_installed_program_file(), and the install
# gives it its execute bits, which the copy of a folder would drop.
function(ov_installed_program_file)
  set_property(GLOBAL APPEND PROPERTY OV_INSTALLED_PROGRAM_FILES ${ARGN})
endfunction()

# A test that installs what the build made: everything the install takes is
# built before it. The dependencies are added once every folder is read:
# the programs of the folders read after the test's are installed too.
function(ov_depends_on_installed target)
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _ov_depend_on_installed [[${target}]])")
endfunction()
function(_ov_depend_on_installed target)
  foreach(_ov_target IN LISTS OV_INSTALLED_TARGETS)
    if(TARGET ${_ov_target})
      add_dependencies(${target} ${_ov_target})
    endif()
  endforeach()
  add_dependencies(${target} ui_resources lang_files)
endfunction()

function(ov_install_begin)
  # The folders below the prefix that are there before: the list names none
  # of them, unless an earlier install of ours listed it.
  # The install script sets no policies of its own: each block of ours
  # takes those of the version the build asks for, so that its conditions
  # read TRUE as true and nothing warns.
  install(CODE [[
    cmake_policy(PUSH)
    cmake_policy(VERSION 3.25)
    set(_ov_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    set(OV_FOLDERS_BEFORE "")
    if(IS_DIRECTORY "${_ov_root}")
      list(APPEND OV_FOLDERS_BEFORE "${_ov_root}")
      file(GLOB_RECURSE _ov_found LIST_DIRECTORIES true "${_ov_root}/*")
      foreach(_ov_path IN LISTS _ov_found)
        if(IS_DIRECTORY "${_ov_path}" AND NOT IS_SYMLINK "${_ov_path}")
          list(APPEND OV_FOLDERS_BEFORE "${_ov_path}")
        endif()
      endforeach()
    endif()
    set(OV_FOLDERS_OURS "")
    if(EXISTS "${_ov_root}/bin/uninst.dat")
      file(STRINGS "${_ov_root}/bin/uninst.dat" OV_FOLDERS_OURS)
    endif()
    cmake_policy(POP)
  ]])
endfunction()

function(ov_install_end)
  # The build's program folder also holds the test programs and what tests
  # leave: the list of the product's own names there, one a line (a folder
  # with a final "/", a mask of files), lets a recovery medium made from
  # the build take only what an installation would hold. An installed
  # program folder has no such list: all it holds is the product's.
  set(_ov_names "")
  foreach(target IN LISTS OV_INSTALLED_TARGETS)
    if(TARGET ${target})
      install(TARGETS ${target} RUNTIME DESTINATION bin LIBRARY DESTINATION bin)
      string(APPEND _ov_names "$<TARGET_FILE_NAME:${target}>\n")
      # A binary with a version record (ov_version_record) has it beside
      # it; the list names only what is installed.
      get_target_property(_ov_versioned ${target} OV_VERSION_RECORD)
      if(_ov_versioned)
        install(FILES $<TARGET_FILE:${target}>.version DESTINATION bin)
        string(APPEND _ov_names "$<TARGET_FILE_NAME:${target}>.version\n")
      endif()
    endif()
  endforeach()
  foreach(_ov_folder IN LISTS OV_INSTALLED_FOLDERS)
    string(APPEND _ov_names "${_ov_folder}/\n")
  endforeach()
  foreach(_ov_mask IN LISTS OV_INSTALLED_MASKS)
    string(APPEND _ov_names "${_ov_mask}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/bin/program_files.txt CONTENT "${_ov_names}")
  install(CODE "set(OV_UNIT_TEMPLATE \"${CMAKE_SOURCE_DIR}/platform/win32/program/ovindo-services.service.in\")\nset(OV_SYSTEM_UNIT_FOLDER \"${OV_SYSTEM_UNIT_FOLDER}\")")
  get_property(_ov_programs GLOBAL PROPERTY OV_INSTALLED_PROGRAM_FILES)
  install(CODE "set(OV_BUILT \"${CMAKE_BINARY_DIR}/bin\")\nset(OV_VERSION \"${PROJECT_VERSION}\")\nset(OV_INSTALLED_FOLDERS \"${OV_INSTALLED_FOLDERS}\")\nset(OV_INSTALLED_MASKS \"${OV_INSTALLED_MASKS}\")\nset(OV_INSTALLED_PROGRAM_FILES \"${_ov_programs}\")")
  install(CODE [[
    cmake_policy(PUSH)
    cmake_policy(VERSION 3.25)
    # What the programs read beside them, as the build put it there.
    # file(INSTALL) puts DESTDIR in front of its destination itself; the
    # list below is written to the staged folder directly.
    set(_ov_bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
    set(_ov_dest "${CMAKE_INSTALL_PREFIX}/bin")
    foreach(_ov_folder IN LISTS OV_INSTALLED_FOLDERS)
      if(IS_DIRECTORY "${OV_BUILT}/${_ov_folder}")
        file(INSTALL "${OV_BUILT}/${_ov_folder}" DESTINATION "${_ov_dest}")
      endif()
    endforeach()
    # The folders' programs run as the installed programs do (a rescue
    # system whose init cannot be run stops in a kernel panic).
    foreach(_ov_program IN LISTS OV_INSTALLED_PROGRAM_FILES)
      if(EXISTS "${_ov_bin}/${_ov_program}")
        file(CHMOD "${_ov_bin}/${_ov_program}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
             GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
      endif()
    endforeach()
    set(_ov_globs "")
    foreach(_ov_mask IN LISTS OV_INSTALLED_MASKS)
      list(APPEND _ov_globs "${OV_BUILT}/${_ov_mask}")
    endforeach()
    file(GLOB _ov_content ${_ov_globs})
    if(_ov_content)
      file(INSTALL ${_ov_content} DESTINATION "${_ov_dest}")
    endif()

    # The systemd unit that starts the services recorded as automatic when
    # the system starts. It belongs to the installation, under the prefix
    # (lib/systemd/system), unless the prefix is the system's own (/usr,
    # /usr/local): there it goes into the system's unit folder, where systemd
    # finds it by its name. Staged (DESTDIR), either goes below the staging
    # folder. The administrator turns it on; the list names it, so the
    # uninstaller removes it.
    if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
      set(_ov_units_final "${OV_SYSTEM_UNIT_FOLDER}")
      set(_ov_enable "ovindo-services.service")
    else()
      set(_ov_units_final "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
      set(_ov_enable "${_ov_units_final}/ovindo-services.service")
    endif()
    set(_ov_units "$ENV{DESTDIR}${_ov_units_final}")
    if(EXISTS "${_ov_bin}/ovservices")
      file(READ "${OV_UNIT_TEMPLATE}" _ov_unit)
      string(REPLACE "@OV_SERVICES_PROGRAM@" "${CMAKE_INSTALL_PREFIX}/bin/ovservices" _ov_unit "${_ov_unit}")
      # systemd finds a unit of its own folders by name; one under another
      # prefix is enabled by its full path.
      string(REPLACE "@OV_SERVICES_UNIT@" "${_ov_enable}" _ov_unit "${_ov_unit}")
      file(MAKE_DIRECTORY "${_ov_units}")
      file(WRITE "${_ov_units}/ovindo-services.service" "${_ov_unit}")
      file(CHMOD "${_ov_units}/ovindo-services.service" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
      list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_ov_units_final}/ovindo-services.service")
      message(STATUS "Installing: ${_ov_units}/ovindo-services.service (services set to start automatically start "
                     "with the system once an administrator has run: systemctl enable --now ${_ov_enable})")
    endif()

    # The list: the name of the installation, the removal run of OVShell,
    # every file, then the folders the install made, each after all it holds.
    set(_ov_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    string(LENGTH "$ENV{DESTDIR}" _ov_staging)
    set(_ov_text "Ovindo\n")
    if(EXISTS "${_ov_bin}/OVShell")
      string(APPEND _ov_text "RUN \"${CMAKE_INSTALL_PREFIX}/bin/OVShell\" /DEINSTALL\n")
    endif()
    set(_ov_folders "")
    foreach(_ov_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
      # The manifest names a file where it finally lies, without DESTDIR
      # (a staged name, with it, is taken as well).
      set(_ov_final "${_ov_file}")
      if(_ov_staging GREATER 0)
        string(FIND "${_ov_file}" "$ENV{DESTDIR}/" _ov_at)
        if(_ov_at EQUAL 0)
          string(SUBSTRING "${_ov_file}" ${_ov_staging} -1 _ov_final)
        endif()
      endif()
      string(APPEND _ov_text "${_ov_final}\n")
      get_filename_component(_ov_dir "$ENV{DESTDIR}${_ov_final}" DIRECTORY)
      while(TRUE)
        string(FIND "${_ov_dir}/" "${_ov_root}/" _ov_at)
        if(NOT _ov_at EQUAL 0)
          break()
        endif()
        list(FIND OV_FOLDERS_BEFORE "${_ov_dir}" _ov_before)
        string(SUBSTRING "${_ov_dir}" ${_ov_staging} -1 _ov_final_dir)
        list(FIND OV_FOLDERS_OURS "${_ov_final_dir}" _ov_ours)
        if(_ov_before EQUAL -1 OR NOT _ov_ours EQUAL -1)
          list(APPEND _ov_folders "${_ov_final_dir}")
        endif()
        if(_ov_dir STREQUAL _ov_root)
          break()
        endif()
        get_filename_component(_ov_dir "${_ov_dir}" DIRECTORY)
      endwhile()
    endforeach()
    # Folders the install made that hold no file of the list (an empty
    # folder of the resources) are the installation's as well.
    file(GLOB_RECURSE _ov_found LIST_DIRECTORIES true "${_ov_root}/*")
    foreach(_ov_path IN LISTS _ov_found)
      if(IS_DIRECTORY "${_ov_path}" AND NOT IS_SYMLINK "${_ov_path}")
        list(FIND OV_FOLDERS_BEFORE "${_ov_path}" _ov_before)
        string(SUBSTRING "${_ov_path}" ${_ov_staging} -1 _ov_final_dir)
        list(FIND OV_FOLDERS_OURS "${_ov_final_dir}" _ov_ours)
        if(_ov_before EQUAL -1 OR NOT _ov_ours EQUAL -1)
          list(APPEND _ov_folders "${_ov_final_dir}")
        endif()
      endif()
    endforeach()
    list(REMOVE_DUPLICATES _ov_folders)
    # Descending order puts every folder after the folders inside it.
    list(SORT _ov_folders ORDER DESCENDING)
    foreach(_ov_folder IN LISTS _ov_folders)
      string(APPEND _ov_text "${_ov_folder}\n")
    endforeach()
    set(_ov_list "${_ov_bin}/uninst.dat")
    file(WRITE "${_ov_list}" "${_ov_text}")
    # The uninstaller trusts a list that no one else may write.
    file(CHMOD "${_ov_list}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_ov_list}")
    message(STATUS "Installing: ${_ov_list}")

    if("$ENV{DESTDIR}" STREQUAL "" AND EXISTS "${_ov_bin}/uninstall")
      execute_process(COMMAND "${_ov_bin}/uninstall" --register "${OV_VERSION}" RESULT_VARIABLE _ov_result)
      if(NOT _ov_result EQUAL 0)
        message(WARNING "The installation could not be registered for removal; run ${_ov_bin}/uninstall --register ${OV_VERSION} with the rights to write the machine's registry.")
      endif()
    endif()
    cmake_policy(POP)
  ]])
endfunction()
