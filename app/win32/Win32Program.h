#pragma once
// The desktop program VelmoraTool.exe on the Win32 back end: its command line and its start.
//
//   VelmoraTool.exe [--sim DIR] [--port-access parallel|ftdi...]
//
// Real hardware by default: the parallel port through the port-access driver, or the FTDI adapter
// that --port-access names (remembered in VelmoraTool.ini, as velmora.exe does); --sim DIR uses
// the simulated box in DIR for this start only, and the window title says so.

#include "app/MainDlg.h"
#include "driver/win32/WindowsPortChoice.h"
#include "platform/win32/Win32Backend.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct Win32ProgramOptions {
    std::optional<std::string> simFolder;
    std::optional<BackendChoice> portAccess;
    bool help = false;
};

// Reads the arguments after the program name. False, with `error` saying what is wrong, for an
// unknown option or a missing value.
bool ParseWin32ProgramArgs(const std::vector<std::string>& args, Win32ProgramOptions& options,
                           std::string& error);

std::string Win32ProgramUsage(const std::string& title);

// The program's command line as UTF-8 words, without the program name.
std::vector<std::string> Win32CommandLineArgs();

// The program file's full path.
std::string Win32ProgramPath();

// True when the process runs with an administrator's full rights (the driver service can only be
// installed then).
bool IsProcessElevated();

// The port back end of a start without --sim: `requested` (from the command line, remembered once
// it opened), else the one remembered in the settings file, else the parallel port through the
// vtkd driver. A remembered value that is not valid is said in a box on `ui`.
PortBackendFactory Win32PortBackend(const std::string& title, std::optional<BackendChoice> requested = {},
                                    win32ui::Win32Backend* ui = nullptr);

// Runs the program on `ui` until its main window has closed and returns the exit code.
int RunWin32Program(win32ui::Win32Backend& ui, const Win32ProgramOptions& options, const std::string& title);

} // namespace velmora
