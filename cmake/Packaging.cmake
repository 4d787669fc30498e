# The Debian package of the Linux tools (scripts/release runs `cpack -G DEB`): the programs, the
# publisher's README as documentation, and the libraries they need as found by dpkg-shlibdeps.
install(TARGETS torvane-publish torvane-update RUNTIME DESTINATION bin)
install(FILES "${PROJECT_SOURCE_DIR}/tools/publish/README.md" DESTINATION share/doc/torvane-tools)
# Packaging builds only the two programs (scripts/release builds them first), not every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(CPACK_PACKAGE_NAME torvane-tools)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Torvane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Publishes a game client for the Torvane launcher and updates a client headless")
set(CPACK_PACKAGE_DESCRIPTION
  "torvane-publish turns a clean copy of a game client into the static folder of an update server, configures built Torvane launchers and verifies what a server serves; torvane-update is the launcher's update run without a window.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Torvane developers <torvane@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
