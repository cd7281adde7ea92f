#pragma once
// How velmora reaches the box: the simulated box of --sim, or the system's own way to the real
// port, chosen with --port-access and remembered in the settings file: on Linux the choice of
// driver/BackendChoice.h (ppdev, direct I/O, a device or an FTDI adapter), on Windows that
// of driver/win32/WindowsPortChoice.h (the vtkd driver or an FTDI adapter). Both have the same
// names.

#if defined(_WIN32)
#include "driver/win32/WindowsPortChoice.h"
#else
#include "driver/BackendChoice.h"
#endif
