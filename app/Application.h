#pragma once
// The application start shared by every back end's main(): build the program's state, show the
// main window modally (it reads the settings as it opens) and return the exit code when it has
// closed. The port back end is the caller's choice: a real port, or a simulated box.

#include "app/MainDlg.h"
#include "platform/dialog/Backend.h"

#include <string>

namespace velmora {

struct AppOptions {
    PortBackendFactory portBackend; // the back end the CPortDriver opens (required)
    ITickCounter* ticks = nullptr;  // null: the system's millisecond counter
    DebugTrace* trace = nullptr;    // null: trace lines discarded
    std::string appTitle = "VelmoraTool";
};

// The application's title from the program's path: the file name without its extension.
std::string ApplicationTitleFromPath(const std::string& programPath);

// A factory for the simulated box in `folder` (the --sim option of the front ends).
PortBackendFactory SimulatedBoxBackend(const std::string& folder);

// Runs the program; 0 when the main window was closed. (A failed scan ends the process with 1.)
int RunVelmoraTool(dlg::IDialogBackend& ui, const AppOptions& options);

} // namespace velmora
