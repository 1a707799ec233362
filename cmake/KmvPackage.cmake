# The Debian package: cpack -G DEB in the build folder (or cpack --config <build>/CPackConfig.cmake).
# Its dependencies are the Debian packages of the shared libraries the programs link, found by
# dpkg-shlibdeps; our own libraries live in the program folder.
set(CPACK_PACKAGE_NAME kmv)
set(CPACK_PACKAGE_VENDOR "Veldmark")
set(CPACK_PACKAGE_VERSION_MAJOR 2)
set(CPACK_PACKAGE_VERSION_MINOR 1)
set(CPACK_PACKAGE_VERSION_PATCH 0)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "KMV microscope camera software")
set(CPACK_PACKAGE_DESCRIPTION
    "Desktop software of the KMV microscope cameras, with a simulated camera that answers the cameras' command set.")
set(CPACK_PACKAGE_CONTACT "KMV camera software <kmv@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_GENERATOR DEB)
include(CPack)
