#include "platform/StopSignals.h"

#include "platform/Console.h"
#include "platform/SafeFile.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace velmora {

namespace {

// Lock-free atomics: safe in a signal handler, and seen at once by the program's thread when
// Windows calls the console handler on a thread of its own.
std::atomic<int> g_presses{0};      // Ctrl-C (and Ctrl-Break on Windows)
std::atomic<int> g_terminations{0}; // SIGTERM, SIGHUP and the others of kTerminations
std::atomic<int> g_terminationSignal{0};
std::atomic<int> g_guarded{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Every signal whose default action ends the program and that a handler may catch, but Ctrl-C:
// a user or a system that ends the program by one of them means "stop", and a flash write cut
// short by the default action would leave sectors erased and the port claimed.
struct NamedSignal {
    int signal;
    const char* name;
};
#ifdef _WIN32
constexpr NamedSignal kTerminations[] = {{SIGTERM, "SIGTERM"}}; // raised only by the program itself
#else
constexpr NamedSignal kTerminations[] = {
    {SIGTERM, "SIGTERM"},     {SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"}, {SIGUSR1, "SIGUSR1"},
    {SIGUSR2, "SIGUSR2"},     {SIGALRM, "SIGALRM"}, {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"},
    {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
};
#endif
bool g_ctrlC = false;
char g_program[32] = "velmora";

std::function<void()>& StopAction() {
    static std::function<void()> action;
    return action;
}

// Written at once, bypassing stdio (safe in a signal handler and from the console's own thread
// on Windows): the warnings must appear now, not at the next drain.
void Say(const char* text) {
    WriteErrorNow(text, std::strlen(text));
}

constexpr char kCtrlCWarning[] =
    ": a flash write is in progress. Stopping now can leave sectors erased, and a box with an erased "
    "bootloader or firmware does not start.\nvelmora: the write goes on; press Ctrl-C again to stop "
    "anyway.\n";
constexpr char kTermWarning[] =
    " received during a flash write: the write goes on to its end, so that the chip is not left half "
    "written, and then the program stops.\nA second signal (or Ctrl-C) stops at once and can leave sectors "
    "erased.\n";

void OnSignal(int signal) {
    if (signal == SIGINT) {
        g_presses.fetch_add(1);
    } else {
        g_terminations.fetch_add(1);
        int none = 0;
        g_terminationSignal.compare_exchange_strong(none, signal);
    }
    if (g_guarded && g_presses + g_terminations == 1) {
        Say("\n");
        Say(g_program);
        if (signal == SIGINT) {
            Say(kCtrlCWarning);
        } else {
            Say(": ");
            Say(StopSignalName(signal));
            Say(kTermWarning);
        }
    }
}

// The console's stop events: Ctrl-C counts as SIGINT; a closing console (Windows ends the program
// a few seconds later, whatever it does) stops at the next safe point, during a flash write too.
void OnConsoleStop(StopEvent event) {
    if (event == StopEvent::ConsoleClosed) {
        g_presses.fetch_add(2);
        return;
    }
    OnSignal(SIGINT);
}

} // namespace

void IgnoreBrokenPipes() {
#ifndef _WIN32
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

void InstallStopSignals(const char* program, bool ctrlC) {
    std::strncpy(g_program, program, sizeof g_program - 1);
    g_program[sizeof g_program - 1] = '\0';
    g_ctrlC = ctrlC;
#ifndef _WIN32
    // A signal ignored from the start (nohup, a background job of a script) stays ignored.
    for (const NamedSignal& s : kTerminations)
        if (!IgnoredAtStart(s.signal))
            InstallSignalHandler(s.signal, OnSignal);
#endif
    if (ctrlC)
        InstallStopHandler(OnConsoleStop);
    IgnoreBrokenPipes();
}

void RemoveCtrlCHandler() {
    if (g_ctrlC)
        RemoveStopHandler();
    g_ctrlC = false;
}

void SetFlashWriteGuard(bool guarded) {
    const bool ended = g_guarded && !guarded;
    if (ended && g_presses == 1 && g_terminations == 0)
        g_presses = 0; // the warned press meant "go on"; the write is over now
#ifdef _WIN32
    if (guarded && !g_guarded && g_ctrlC)
        std::fputs("velmora: a flash write starts. Do not close this console window until it has ended: "
                   "Windows ends the program a few seconds after its console closes, and a write cut short "
                   "can leave sectors erased.\n",
                   stderr);
#endif
    g_guarded = guarded ? 1 : 0;
    // A SIGTERM or SIGHUP waited for the write: the run stops now, before the next job.
    if (ended && g_terminations > 0)
        ActOnStopRequest();
}

bool FlashWriteGuarded() {
    return g_guarded != 0;
}

bool StopRequested() {
    const int signals = g_presses + g_terminations;
    return g_guarded ? signals >= 2 : signals >= 1;
}

int InterruptCount() {
    return g_presses;
}

int StopSignalCount() {
    return g_presses + g_terminations;
}

int TerminationSignal() {
    return g_terminationSignal;
}

const char* StopSignalName(int signal) {
    for (const NamedSignal& s : kTerminations)
        if (s.signal == signal)
            return s.name;
    return "Ctrl-C";
}

void SetStopAction(std::function<void()> action) {
    StopAction() = std::move(action);
}

void ActOnStopRequest() {
    if (StopRequested() && StopAction())
        StopAction()();
}

void EndBySignal(int signal) {
    // Nothing unwinds from here: an image being read is left as NAME.partial, as when it stops.
    LeaveUnfinishedFiles();
#ifndef _WIN32
    // SIGQUIT, SIGXCPU and SIGXFSZ dump core by default: this is an orderly end, not a crash, and
    // leaves no core file in the user's folder.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
#endif
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal); // only if the signal was blocked
}

void SimulateInterrupt() {
    OnSignal(SIGINT);
}

void SimulateStopSignal(int signal) {
    OnSignal(signal);
}

void ResetInterrupts() {
    g_guarded = 0;
    g_presses = 0;
    g_terminations = 0;
    g_terminationSignal = 0;
}

} // namespace velmora
