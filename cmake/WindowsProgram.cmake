# torvane_windows_program(TARGET DESCRIPTION TEXT [ICON FILE]) gives a Windows program its
# manifest (asInvoker, the supported Windows versions), its version information (the project's
# version) and optionally an icon, as one resource script made from resources/program.rc.in.
function(torvane_windows_program target)
  cmake_parse_arguments(arg "" "DESCRIPTION;ICON" "" ${ARGN})
  get_target_property(TORVANE_PROGRAM ${target} OUTPUT_NAME)
  if(NOT TORVANE_PROGRAM)
    set(TORVANE_PROGRAM ${target})
  endif()
  set(TORVANE_PROGRAM_DESCRIPTION "${arg_DESCRIPTION}")
  set(TORVANE_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  set(TORVANE_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(TORVANE_PROGRAM_ARCH amd64)
  else()
    set(TORVANE_PROGRAM_ARCH x86)
  endif()

  set(folder "${CMAKE_CURRENT_BINARY_DIR}/${target}-resources")
  set(TORVANE_PROGRAM_MANIFEST "${folder}/${TORVANE_PROGRAM}.manifest")
  configure_file("${PROJECT_SOURCE_DIR}/resources/program.manifest.in" "${TORVANE_PROGRAM_MANIFEST}" @ONLY)
  set(TORVANE_PROGRAM_ICON_LINE "")
  if(arg_ICON)
    # The first icon group is the one Explorer and shortcuts show.
    set(TORVANE_PROGRAM_ICON_LINE "1 ICON \"${arg_ICON}\"")
  endif()
  configure_file("${PROJECT_SOURCE_DIR}/resources/program.rc.in" "${folder}/${TORVANE_PROGRAM}.rc" @ONLY)
  target_sources(${target} PRIVATE "${folder}/${TORVANE_PROGRAM}.rc")
  set_source_files_properties("${folder}/${TORVANE_PROGRAM}.rc" PROPERTIES
    OBJECT_DEPENDS "${TORVANE_PROGRAM_MANIFEST};${arg_ICON}")
endfunction()
