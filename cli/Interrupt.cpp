#include "cli/Interrupt.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace velmora::cli {

namespace {

volatile sig_atomic_t g_presses = 0;
volatile sig_atomic_t g_guarded = 0;

constexpr char kGuardWarning[] =
    "\nvelmora: a flash write is in progress. Stopping now can leave sectors erased, and a box "
    "with an erased bootloader or firmware does not start.\nvelmora: the write goes on; press "
    "Ctrl-C again to stop anyway.\n";

void OnInterrupt(int /*signal*/) {
    g_presses = g_presses + 1;
    // write(2) is async-signal-safe; the warning must appear now, not at the next drain.
    if (g_guarded && g_presses == 1) {
        ssize_t ignored = write(STDERR_FILENO, kGuardWarning, sizeof kGuardWarning - 1);
        (void)ignored;
    }
}

} // namespace

void InstallInterruptHandler() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocking read of the terminal ends with EINTR
    sigaction(SIGINT, &action, nullptr);
}

void RemoveInterruptHandler() { std::signal(SIGINT, SIG_DFL); }

void SetFlashWriteGuard(bool guarded) {
    if (g_guarded && !guarded && g_presses == 1)
        g_presses = 0; // the warned press meant "go on"; the write is over now
    g_guarded = guarded ? 1 : 0;
}

bool FlashWriteGuarded() { return g_guarded != 0; }

bool StopRequested() { return g_guarded ? g_presses >= 2 : g_presses >= 1; }

int InterruptCount() { return g_presses; }

void SimulateInterrupt() { OnInterrupt(SIGINT); }

void ResetInterrupts() {
    g_guarded = 0;
    g_presses = 0;
}

} // namespace velmora::cli
