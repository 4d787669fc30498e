# The Debian package of the operator's Linux tools (scripts/release builds the target torvane-package-files,
# then runs `cpack -G DEB`): the programs and their manual pages, the operator's guide with the
# nginx site file it copies, the publisher's README, the copyright and the changelog in Debian's
# layout, and the libraries the programs need as found by dpkg-shlibdeps.
set(torvane_programs torvane-publish torvane-update torvane-sample-client)
set(torvane_doc share/doc/torvane-tools)
set(torvane_debian "${PROJECT_SOURCE_DIR}/packaging/debian")

# The changelog's newest entry is this version: a release never ships another version's notes.
file(STRINGS "${torvane_debian}/changelog" torvane_changelog_top LIMIT_COUNT 1)
if(NOT torvane_changelog_top MATCHES "^torvane-tools \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog: its first entry is not version ${PROJECT_VERSION}: ${torvane_changelog_top}")
endif()

# Manual pages from each program's --help, and each torvane-publish command's, with the page's
# own sections of packaging/man/ (packaging/man/make-page.py); gzip -n keeps the package
# reproducible. A command that the program does not know is left out of its page.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(torvane_man "${PROJECT_SOURCE_DIR}/packaging/man")
set(torvane_man_names
  "torvane-publish=publish a game client as a Torvane update server's folder"
  "torvane-update=bring a game client up to date like the Torvane launcher, without a window"
  "torvane-sample-client=write a made-up game client for trying Torvane")
set(torvane_publish_commands configure-launcher verify keygen promote revert upload stats)
set(torvane_package_files)
foreach(entry IN LISTS torvane_man_names)
  string(REGEX REPLACE "=.*" "" program "${entry}")
  string(REGEX REPLACE "^[^=]*=" "" what "${entry}")
  set(page "${CMAKE_BINARY_DIR}/man/${program}.1")
  set(commands)
  if(program STREQUAL "torvane-publish")
    foreach(command IN LISTS torvane_publish_commands)
      list(APPEND commands --command ${command})
    endforeach()
  endif()
  add_custom_command(OUTPUT "${page}.gz"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/man"
    COMMAND "${Python3_EXECUTABLE}" "${torvane_man}/make-page.py" --program "$<TARGET_FILE:${program}>"
      --name ${program} "--title=${what}" --version ${PROJECT_VERSION} --fragment "${torvane_man}/${program}.roff"
      ${commands} --output "${page}"
    COMMAND gzip -9nf "${page}"
    DEPENDS ${program} "${torvane_man}/make-page.py" "${torvane_man}/${program}.roff" VERBATIM)
  list(APPEND torvane_package_files "${page}.gz")
  install(FILES "${page}.gz" DESTINATION share/man/man1)
endforeach()
add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/changelog.gz"
  COMMAND gzip -9nc "${torvane_debian}/changelog" > "${CMAKE_BINARY_DIR}/changelog.gz"
  DEPENDS "${torvane_debian}/changelog")
list(APPEND torvane_package_files "${CMAKE_BINARY_DIR}/changelog.gz")
add_custom_target(torvane-package-files DEPENDS ${torvane_package_files})

install(TARGETS ${torvane_programs} RUNTIME DESTINATION bin)
install(FILES
  "${PROJECT_SOURCE_DIR}/docs/operators.md"
  "${PROJECT_SOURCE_DIR}/docs/nginx-torvane.conf"
  "${PROJECT_SOURCE_DIR}/tools/publish/README.md"
  "${torvane_debian}/copyright"
  "${CMAKE_BINARY_DIR}/changelog.gz"
  DESTINATION ${torvane_doc})
# lintian's warnings that cannot be fixed, each with its reason.
if(EXISTS "${torvane_debian}/lintian-overrides")
  install(FILES "${torvane_debian}/lintian-overrides" DESTINATION share/lintian/overrides RENAME torvane-tools)
endif()
# Packaging builds only what it ships (scripts/release builds it first), not every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(CPACK_PACKAGE_NAME torvane-tools)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Torvane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Publishes a game client for the Torvane launcher and updates a client headless")
# Debian wants the description's lines under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION [[
torvane-publish turns a clean copy of a game client into the static folder
of an update server, signs its update list, configures built Torvane
launchers and verifies what a server serves; torvane-update is the
launcher's update run without a window; torvane-sample-client writes a
made-up client to try them on. The operator's guide and its nginx site
file are in /usr/share/doc/torvane-tools.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Torvane developers <torvane@example.org>")
# Tools for a network service, not a game: Debian keeps "games" for games.
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
