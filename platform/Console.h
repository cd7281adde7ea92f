#pragma once
// The console or terminal a command-line program runs in, and its temporary folders: the same
// calls on Linux and on Windows.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace velmora {

// Gives each of the standard input, output and error that is closed (a start with `>&-` or
// `2>&-`, or from a program that had closed them) the null device. Called first thing in main,
// before anything else is opened: otherwise the next file opened (a chip image, the port's
// device) would become descriptor 1 or 2, and the progress lines and messages would be written
// into it. On Windows a standard handle that is absent or no longer valid becomes NUL, for the
// C runtime and for GetStdHandle alike. Returns false when the null device could not be opened
// (the program must then not go on).
bool OpenClosedStandardStreams();

// Writes UTF-8 `text` to `stream`. A Windows console gets it through WriteConsoleW, which shows
// every letter whatever the console's code page; a file, a pipe and a Linux terminal get the
// UTF-8 bytes. Returns false when the text could not be written.
bool WriteText(std::FILE* stream, std::string_view text);

// printf-style formatting written with WriteText; returns the bytes formatted, or -1 on failure.
#if defined(__MINGW32__)
__attribute__((format(gnu_printf, 2, 3)))
#elif defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
int PrintText(std::FILE* stream, const char* format, ...);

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
// True when `signal` was ignored when the program started (SIG_IGN handed down by its parent, as
// nohup does and a shell does for a background job of a script). Such a signal stays ignored:
// InstallStopHandler and the stop signals leave it alone. The first call for a signal records it.
bool IgnoredAtStart(int signal);
// Makes `handler` the handler of `signal`, without SA_RESTART, so that a blocking read of the
// terminal returns at once with EINTR.
void InstallSignalHandler(int signal, void (*handler)(int));
#endif

// Writes `text` to the standard error output at once, bypassing stdio's buffer: safe in a
// signal handler and from the console's own thread.
void WriteErrorNow(const char* text, size_t size);

} // namespace velmora
