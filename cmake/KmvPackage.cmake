# The Debian package: cpack -G DEB in the build folder (or cpack --config <build>/CPackConfig.cmake).
# Its dependencies are the Debian packages of the shared libraries the programs link, found by
# dpkg-shlibdeps; our own libraries live in the program folder. Its version is the Debian
# changelog's latest (resources/package/changelog), the binaries are stripped and their debugging
# symbols go into kmv-dbgsym (a .ddeb beside the .deb), the machine registry store is a conffile.
include(KmvInstallSteps)

file(STRINGS ${CMAKE_SOURCE_DIR}/resources/package/changelog kmv_changelog_top LIMIT_COUNT 1)
if(NOT kmv_changelog_top MATCHES "^kmv \\(([0-9]+)\\.([0-9]+)\\.([0-9]+)-([0-9]+)\\) ")
  message(FATAL_ERROR "resources/package/changelog: the first line names no version: ${kmv_changelog_top}")
endif()
set(CPACK_PACKAGE_NAME kmv)
set(CPACK_PACKAGE_VENDOR "Veldmark")
set(CPACK_PACKAGE_VERSION_MAJOR ${CMAKE_MATCH_1})
set(CPACK_PACKAGE_VERSION_MINOR ${CMAKE_MATCH_2})
set(CPACK_PACKAGE_VERSION_PATCH ${CMAKE_MATCH_3})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_4})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop software of the Veldmark KMV microscope cameras")
# The extended description, in lines that fit Debian's 80 columns.
set(CPACK_PACKAGE_DESCRIPTION "The camera application KMV2 frames a specimen in the camera's live viewfinder,
captures still images, corrects and enhances them, measures them against
calibrated micron markers and saves them as TIFF, BMP or JPEG files. Its
windows also serve TWAIN applications, through the TWAIN data source EKMV_T.

Beside it: the firmware downloaders romload_2K and romload_Jx, the shutter tool
KMVShutterTool, which opens a camera's shutter for cleaning, and the colour
stacking tool Tintpile, which composes an RGB TIFF file from up to three
monochrome TIFF files.

The cameras are SCSI devices, reached through the Linux SCSI generic driver; a
udev rule gives a camera to the user at the local seat and to the group
scanner. A simulated camera lets every program run without a camera.")
set(CPACK_PACKAGE_CONTACT "KMV camera software team <kmv-team@veldmark.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Japanese windows need a font with Japanese characters.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-noto-cjk)
# Stripped by CPack's debuginfo step, which keeps what it strips in the -dbgsym package.
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)

# The machine store is the administrator's to edit: dpkg keeps the edits across a reinstall or an
# upgrade and removes the file at purge.
if(IS_ABSOLUTE "${KMV_INSTALL_DIR}")
  kmv_machine_store_folder("${KMV_INSTALL_DIR}" "" kmv_package_store)
else()
  kmv_machine_store_folder("${CPACK_PACKAGING_INSTALL_PREFIX}/${KMV_INSTALL_DIR}" "${KMV_INSTALL_DIR}"
                           kmv_package_store)
endif()
file(WRITE ${CMAKE_BINARY_DIR}/package/conffiles "${kmv_package_store}/machine.reg\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/package/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

set(CPACK_GENERATOR DEB)
include(CPack)
