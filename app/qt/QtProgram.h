#pragma once
// The desktop program VelmoraTool on the Qt back end: its command line and its start.
//
//   VelmoraTool [--sim DIR] [--port-access ppdev|direct|/dev/parportN|ftdi...] [--home-folder]
//
// Real hardware by default, through the port back end the program chooses (remembered in
// VelmoraTool.ini); --sim DIR uses the simulated box in DIR for this start only, and the window
// title says so. --home-folder starts in ~/VelmoraTool (created when missing), the folder that
// holds VelmoraTool.ini, the job lists and the images of a start from the desktop menu.

#include "driver/BackendChoice.h"
#include "platform/qt/QtBackend.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct QtProgramOptions {
    std::optional<std::string> simFolder;
    std::optional<BackendChoice> portAccess;
    bool homeFolder = false;
    bool help = false;
    // Not from the command line: the USB side of an FTDI adapter (tests give a model of the chip).
    FtdiUsbFactory ftdiUsb = MakeLibFtdiUsb;
};

// Reads the arguments after the program name (Qt's own options already taken out). False, with
// `error` saying what is wrong, for an unknown option or a missing or invalid value.
bool ParseQtProgramArgs(std::vector<std::string> args, QtProgramOptions& options, std::string& error);

std::string QtProgramUsage(const std::string& title);

// What the Qt back end takes from the program's resources: the font of the main window's
// template and the application icon.
qtui::ProgramLook QtProgramLook();

// The folder --home-folder starts in: $HOME/VelmoraTool. Empty when HOME is not set.
std::string HomeWorkFolder();

// Runs the program on `ui` until its main window has closed and returns the exit code. The
// working directory must already be the one that holds VelmoraTool.ini.
int RunQtProgram(qtui::QtBackend& ui, const QtProgramOptions& options, const std::string& title);

} // namespace velmora
