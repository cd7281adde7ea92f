#include "cli/Interrupt.h"

#include "platform/Console.h"

#include <atomic>
#include <cstdio>

namespace velmora::cli {

namespace {

// Lock-free atomics: safe in a signal handler, and seen at once by the program's thread when
// Windows calls the handler on a thread of its own.
std::atomic<int> g_presses{0};
std::atomic<int> g_guarded{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr char kGuardWarning[] =
    "\nvelmora: a flash write is in progress. Stopping now can leave sectors erased, and a box "
    "with an erased bootloader or firmware does not start.\nvelmora: the write goes on; press "
    "Ctrl-C again to stop anyway.\n";

void OnInterrupt() {
    g_presses.fetch_add(1);
    // Written at once (no stdio from a signal handler); the warning must appear now, not at the
    // next drain.
    if (g_guarded && g_presses == 1)
        WriteErrorNow(kGuardWarning, sizeof kGuardWarning - 1);
}

void OnStop(StopEvent event) {
    if (event == StopEvent::ConsoleClosed) {
        // Windows ends the program a few seconds after its console closes, whatever it does:
        // stop at the next safe point, during a flash write too.
        g_presses = 2;
        return;
    }
    OnInterrupt();
}

} // namespace

void InstallInterruptHandler() { InstallStopHandler(OnStop); }

void RemoveInterruptHandler() { RemoveStopHandler(); }

void SetFlashWriteGuard(bool guarded) {
    if (g_guarded && !guarded && g_presses == 1)
        g_presses = 0; // the warned press meant "go on"; the write is over now
#ifdef _WIN32
    if (guarded && !g_guarded)
        std::fputs("velmora: a flash write starts. Do not close this console window until it has ended: "
                   "Windows ends the program a few seconds after its console closes, and a write cut short "
                   "can leave sectors erased.\n",
                   stderr);
#endif
    g_guarded = guarded ? 1 : 0;
}

bool FlashWriteGuarded() { return g_guarded != 0; }

bool StopRequested() { return g_guarded ? g_presses >= 2 : g_presses >= 1; }

int InterruptCount() { return g_presses; }

void SimulateInterrupt() { OnInterrupt(); }

void ResetInterrupts() {
    g_guarded = 0;
    g_presses = 0;
}

} // namespace velmora::cli
