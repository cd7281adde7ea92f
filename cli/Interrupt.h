#pragma once
// Ctrl-C while velmora works on the box. The signal handler only counts and, during a flash
// write, warns at once; the stop itself happens at the next point where the program waits for
// the user or drains its message queue (StopRequested), so a boundary-scan exchange is never
// cut in half.
//
//  - Outside a flash write the first Ctrl-C stops.
//  - During a flash write (its erase and program phases can leave sectors blank) the first
//    Ctrl-C only warns and the write goes on; a second one stops. A warned Ctrl-C is forgotten
//    once the write has ended, so it does not stop the next job.

namespace velmora::cli {

// Installs the SIGINT handler (without SA_RESTART, so a terminal prompt returns at once).
void InstallInterruptHandler();
// Puts back the default handling.
void RemoveInterruptHandler();

// Set while a flash write job is running; clearing it forgets a warned Ctrl-C.
void SetFlashWriteGuard(bool guarded);
bool FlashWriteGuarded();

// True once the Ctrl-C presses seen call for a stop.
bool StopRequested();
// Ctrl-C presses since the handler was installed (or the guard last ended).
int InterruptCount();

// For tests of the rules above: one Ctrl-C press, and forgetting every press and the guard.
void SimulateInterrupt();
void ResetInterrupts();

} // namespace velmora::cli
