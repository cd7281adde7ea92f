#pragma once
// The signals that ask the program to stop: Ctrl-C (SIGINT, the command-line tool only), and in
// both front ends SIGTERM and SIGHUP (a logout, a dropped SSH session, a service manager) and
// every other signal that ends a program by default and can be caught: SIGQUIT (Ctrl-\),
// SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM and SIGPROF. Below, "a termination"
// is any of these but Ctrl-C. A signal that was ignored when the program started (nohup, a
// background job of a script) stays ignored, Ctrl-C too.
// The handlers only count and, during a flash write, warn at once; the stop itself happens at
// the next safe point, where the program waits for the user or drains its message queue, so a
// boundary-scan exchange is never cut in half and the TAP is reset and the port released.
//
//  - Outside a flash write the first signal of any of them stops.
//  - During a flash write (its erase and program phases leave sectors blank until the write has
//    ended, and a half-written chip may not start) the first signal does not stop the write:
//     - a Ctrl-C only warns and is forgotten once the write has ended (the next job runs);
//     - a termination is remembered: the write goes on to its end, and the run stops
//       before the next job (the stop action runs when the guard ends).
//    A second signal of any of them stops at once.
//  - After the cleanup a program stopped by a termination ends by that signal itself
//    (EndBySignal), so that its caller sees the real cause (a shell shows 128 + its number:
//    129 SIGHUP, 131 SIGQUIT, 143 SIGTERM; Ctrl-C ends with exit code 130).
// SIGPIPE is ignored: a closed stdout or stderr only makes the writes to it fail, never a job.

#include <functional>

namespace velmora {

// Installs the handlers of the terminations, and when `ctrlC` the console's stop handler (Ctrl-C;
// on Windows also Ctrl-Break and the closing of the console window, which stops at the next safe
// point even during a flash write, as Windows ends the program soon after); all without
// SA_RESTART, so a terminal prompt returns at once. Ignores SIGPIPE. `program` is the name
// the warnings start with ("velmora").
void InstallStopSignals(const char* program, bool ctrlC);
// Puts back the default handling of Ctrl-C. The handlers of the terminations stay until the
// program ends, so that the cleanup after the work (temporary files, the summary) is not cut
// short: the program then ends by the signal it remembered (TerminationSignal, EndBySignal).
void RemoveCtrlCHandler();
// A write to a closed pipe or socket fails with EPIPE instead of ending the program.
void IgnoreBrokenPipes();

// Set while a flash write job is running. Clearing it forgets a warned Ctrl-C, and runs the stop
// action when a termination came during the write.
void SetFlashWriteGuard(bool guarded);
bool FlashWriteGuarded();

// True once the signals seen call for a stop.
bool StopRequested();
// Ctrl-C presses since the handler was installed (or the guard last ended).
int InterruptCount();
// Every stopping signal counted so far (the warnings printed below a progress block).
int StopSignalCount();
// The first termination received, else 0.
int TerminationSignal();
// The name of a termination ("SIGTERM", "SIGQUIT", ...), "Ctrl-C" for anything else (the stop
// messages).
const char* StopSignalName(int signal);

// What "stop now" means for the front end (unwind to the main window, or release the box and
// end). Run by SetFlashWriteGuard as above and by ActOnStopRequest.
void SetStopAction(std::function<void()> action);
// Runs the stop action when a stop is requested and an action is set.
void ActOnStopRequest();
// Ends the process by `signal` with its default action, without a core file (does not return).
[[noreturn]] void EndBySignal(int signal);

// For tests of the rules above: one signal as the handler sees it, and forgetting every signal
// and the guard.
void SimulateInterrupt();
void SimulateStopSignal(int signal);
void ResetInterrupts();

} // namespace velmora
