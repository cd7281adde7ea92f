# The optional parts this configuration builds, and for each one left out the reason and what
# would bring it in, at the end of the configure output.
# (With VELMORA_BUILD_QT on, a missing Qt 6 already stopped the configuration.)
if(TARGET velmora_qt)
  set(qt_status "built")
else()
  set(qt_status "left out: VELMORA_BUILD_QT is OFF")
endif()

get_property(ftdi_status GLOBAL PROPERTY VELMORA_FTDI_STATUS)
if(NOT ftdi_status)
  if(WIN32)
    set(ftdi_status "left out: the Windows programs reach no USB adapter yet")
  else()
    set(ftdi_status "left out: only the Linux build reaches USB adapters")
  endif()
endif()

if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(windows_status "built: this is the cross build (${CMAKE_CXX_COMPILER}), its tests run under Wine")
elseif(WIN32)
  set(windows_status "built")
else()
  find_program(mingw_cxx i686-w64-mingw32-g++-posix NO_CACHE)
  if(mingw_cxx)
    string(CONCAT windows_status "not in this build folder: they are cross-built in one of their own, configured "
                  "with -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DVELMORA_BUILD_QT=OFF (scripts/test.sh does so)")
  else()
    string(CONCAT windows_status "not in this build folder, and no cross build is possible here: "
                  "i686-w64-mingw32-g++-posix was not found (install mingw-w64)")
  endif()
endif()

message(STATUS "Qt desktop program (VelmoraTool): ${qt_status}")
message(STATUS "FTDI adapters: ${ftdi_status}")
message(STATUS "Windows programs (velmora.exe, VelmoraTool.exe): ${windows_status}")
