# The Debian package (cpack -G DEB in the build folder): both programs, the desktop entry, the
# icons and the manual page of velmora, that is everything `cmake --install` installs. Its
# version is the one the About box shows; the libraries it needs are found by dpkg-shlibdeps.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR CMAKE_CROSSCOMPILING)
  return()
endif()

file(STRINGS ${PROJECT_SOURCE_DIR}/resources/Strings.cpp about_version REGEX "\"version [0-9][0-9.]*")
string(REGEX MATCH "version ([0-9][0-9.]*)" about_version "${about_version}")
if(CMAKE_MATCH_1)
  set(CPACK_PACKAGE_VERSION ${CMAKE_MATCH_1})
else()
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmoratool)
set(CPACK_PACKAGE_VENDOR "VelmoraTool developers")
set(CPACK_PACKAGE_CONTACT "VelmoraTool developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "back up and restore the PACE2500N set-top box's flash chips and EEPROM over JTAG")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "VelmoraTool reads and writes the two flash chips (U202, U203) and the I2C EEPROM of the\n"
       "PACE2500N satellite set-top box through a simple parallel-port JTAG cable, with the box\n"
       "CPU in boundary-scan mode. The package holds the desktop program VelmoraTool and the\n"
       "command velmora, which works from a terminal and on a simulated box.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET VelmoraTool)
  # The Qt libraries alone do not bring the platform plugins in; the dialogs are laid out for
  # the Liberation fonts.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2")
endif()
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
