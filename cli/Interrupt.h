#pragma once
// Ctrl-C, SIGTERM, SIGHUP and the other stop signals while velmora works on the box: the rules
// of platform/StopSignals.h, acted on by the terminal back end (cli/Terminal.h), which unwinds
// to the main window.

#include "platform/StopSignals.h"

namespace velmora::cli {

// Installs the handlers of SIGINT and of the terminations (SIGPIPE ignored).
inline void InstallInterruptHandler() {
    InstallStopSignals("velmora", true);
}
// Puts back the default handling of Ctrl-C; a SIGTERM or another termination is still remembered
// until the program ends by it (cli/main.cpp).
inline void RemoveInterruptHandler() {
    RemoveCtrlCHandler();
}

using velmora::FlashWriteGuarded;
using velmora::InterruptCount;
using velmora::ResetInterrupts;
using velmora::SetFlashWriteGuard;
using velmora::SimulateInterrupt;
using velmora::StopRequested;

} // namespace velmora::cli
