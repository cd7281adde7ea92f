#pragma once
// The end of the program after a failed request to the port: a boundary-scan exchange, or a port
// write or read of the bit-banged cable operations. There is no way back to the caller: the box
// is in an unknown state (mid-cycle, or its TAP somewhere in a walk), and no answer read from a
// port that failed means anything, so the program stops at once with exit code 1.
// One hook, registered by whoever owns the port (the main window, the command line), runs first:
// it releases the port back end (a claimed parallel port, a simulated box's files). It must not
// reset the TAP or touch the box. Then an image being read is renamed NAME.partial
// (LeaveUnfinishedFiles).

#include <functional>

namespace velmora {

using FatalExitHook = std::function<void()>;

// Registers the hook, replacing any earlier one; an empty hook unregisters it.
void SetFatalExitHook(FatalExitHook hook);

// Runs the hook (once), then ends the process with `code` without unwinding or static destructors.
[[noreturn]] void FatalExit(int code);

} // namespace velmora
