#include "driver/FatalExit.h"

#include "platform/SafeFile.h"

#include <cstdlib>
#include <utility>

namespace velmora {

namespace {
// Process-wide by nature: the end of the process is. Set once by the port's owner.
FatalExitHook& Hook() {
    static FatalExitHook hook;
    return hook;
}
} // namespace

void SetFatalExitHook(FatalExitHook hook) {
    Hook() = std::move(hook);
}

void FatalExit(int code) {
    // Take the hook out first so that a failure inside it cannot run it twice.
    FatalExitHook hook = std::move(Hook());
    Hook() = nullptr;
    if (hook)
        hook();
    // An image being read is left as NAME.partial, as when its job stops.
    LeaveUnfinishedFiles();
    std::_Exit(code);
}

} // namespace velmora
