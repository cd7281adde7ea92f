#pragma once
// The console or terminal a command-line program runs in, and its temporary folders: the same
// calls on Linux and on Windows.

#include <cstddef>
#include <cstdio>
#include <string>

namespace velmora {

// True when `stream` is an interactive terminal or console (not a file or a pipe).
bool IsInteractive(std::FILE* stream);

// The width in columns of the terminal or console window that `stream` writes to; 0 when it
// writes to none or the width is not known.
int ConsoleColumns(std::FILE* stream);

// Creates a new, empty folder "<prefix>-<random>" under the system's temporary folder and
// returns its path; "" when none could be made. A name that exists already is never reused,
// so two programs are never handed the same folder.
std::string MakeTemporaryFolder(const std::string& prefix);

// What the user did to stop the program from its console.
enum class StopEvent {
    Interrupt,    // Ctrl-C (and on Windows Ctrl-Break)
    ConsoleClosed // Windows: the console window closes; the system ends the program soon after
};

// Calls `onStop` for every stop the user asks for, in place of the system's default (ending the
// program at once). On Linux `onStop` runs in a signal handler (no SA_RESTART, so a blocking
// read of the terminal returns at once); on Windows on a thread of the system's own, and after
// a ConsoleClosed it has at most a few seconds before the system ends the program. `onStop`
// must do no more than set flags and call WriteErrorNow.
void InstallStopHandler(void (*onStop)(StopEvent));
// Puts back the system's default handling.
void RemoveStopHandler();

#ifndef _WIN32
// Makes `handler` the handler of `signal`, without SA_RESTART, so that a blocking read of the
// terminal returns at once with EINTR.
void InstallSignalHandler(int signal, void (*handler)(int));
#endif

// Writes `text` to the standard error output at once, bypassing stdio's buffer: safe in a
// signal handler and from the console's own thread.
void WriteErrorNow(const char* text, size_t size);

} // namespace velmora
