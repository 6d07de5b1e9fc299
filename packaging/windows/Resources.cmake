# velta_win_resources(TARGET FILE DESCRIPTION): the program file's resources on Windows: its
# icon (VELTA_WIN_ICON, rendered by scripts/windows), its version information from the
# project's version, and a manifest (Windows 10/11, per-monitor DPI awareness).
set(VELTA_WIN_ICON "" CACHE FILEPATH "Windows icon (.ico) of the program files")

function(velta_win_resources target file description)
  set(VELTA_RC_FILE ${file})
  get_filename_component(VELTA_RC_NAME ${file} NAME_WE)
  set(VELTA_RC_DESCRIPTION ${description})
  set(VELTA_RC_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0.0)
  set(VELTA_RC_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},0,0)
  set(VELTA_RC_ICON "")
  if(VELTA_WIN_ICON)
    set(VELTA_RC_ICON "1 ICON \"${VELTA_WIN_ICON}\"")
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${VELTA_RC_NAME}-resources)
  set(VELTA_RC_MANIFEST ${dir}/${VELTA_RC_NAME}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/velta.manifest.in ${VELTA_RC_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/velta.rc.in ${dir}/${VELTA_RC_NAME}.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/${VELTA_RC_NAME}.rc)
  # windres does not see what the .rc names: the icon and the manifest are its inputs too.
  set_source_files_properties(${dir}/${VELTA_RC_NAME}.rc PROPERTIES
    OBJECT_DEPENDS "${VELTA_RC_MANIFEST};${VELTA_WIN_ICON}")
endfunction()
