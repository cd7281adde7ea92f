#include "platform/Console.h"

#include "platform/Utf8.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace velmora {

namespace {
void (*g_onStop)(StopEvent) = nullptr;
} // namespace

std::string MakeTemporaryFolder(const std::string& prefix) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec)
        return {};
    std::random_device device;
    std::mt19937_64 random(
        (static_cast<uint64_t>(device()) << 32) ^ device() ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[24];
        std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(random()));
        const std::filesystem::path folder = base / (prefix + "-" + name);
        // create_directory fails for a name that exists: the folder is ours alone.
        if (std::filesystem::create_directory(folder, ec))
            return NameOf(folder);
        if (ec && ec != std::errc::file_exists)
            return {};
    }
    return {};
}

int PrintText(std::FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (needed < 0) {
        va_end(copy);
        return -1;
    }
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, copy);
    va_end(copy);
    text.resize(static_cast<size_t>(needed));
    return WriteText(stream, text) ? needed : -1;
}

#ifdef _WIN32

bool WriteText(std::FILE* stream, std::string_view text) {
    const int fd = _fileno(stream);
    const HANDLE handle = fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    // What stdio holds for the console goes out first, so that the order stays.
    std::fflush(stream);
    const std::wstring wide = WideOf(text);
    for (size_t done = 0; done < wide.size();) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 8192));
        if (!WriteConsoleW(handle, wide.data() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

bool OpenClosedStandardStreams() {
    static const DWORD kHandles[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    std::FILE* const streams[3] = {stdin, stdout, stderr};
    for (int fd = 0; fd < 3; ++fd) {
        HANDLE handle = GetStdHandle(kHandles[fd]);
        SetLastError(NO_ERROR);
        // A handle value the parent passed but did not hand down is not valid here, and a file the
        // program opens later could be given that very value.
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
            (GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR))
            continue;
        HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        if (null == INVALID_HANDLE_VALUE)
            return false;
        // The C runtime found no handle for this descriptor at start, so writes to it fail: give it
        // NUL (the runtime keeps the descriptor taken, or frees it, depending on its version).
        const int nullFd = _open_osfhandle(reinterpret_cast<intptr_t>(null), fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (nullFd < 0) {
            CloseHandle(null);
            return false;
        }
        if (nullFd != fd) {
            const bool moved = _dup2(nullFd, fd) == 0;
            _close(nullFd);
            if (!moved)
                return false;
        }
        SetStdHandle(kHandles[fd], reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
#ifndef _UCRT
        // Some runtimes also mark the stream itself as having no descriptor (-2).
        if (_fileno(streams[fd]) != fd)
            streams[fd]->_file = fd;
#endif
    }
    return true;
}

namespace {

HANDLE ConsoleHandleOf(std::FILE* stream) {
    const int fd = _fileno(stream);
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    void (*onStop)(StopEvent) = g_onStop;
    if (onStop == nullptr)
        return FALSE;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        onStop(StopEvent::Interrupt);
        return TRUE;
    case CTRL_CLOSE_EVENT:
        onStop(StopEvent::ConsoleClosed);
        // The system ends the program once this returns (or after about five seconds): give the
        // program's own thread the time to stop at its next safe point and release the port.
        Sleep(4000);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

bool IsInteractive(std::FILE* stream) {
    const int fd = _fileno(stream);
    return fd >= 0 && _isatty(fd) != 0;
}

int ConsoleColumns(std::FILE* stream) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(ConsoleHandleOf(stream), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

void InstallStopHandler(void (*onStop)(StopEvent)) {
    g_onStop = onStop;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void RemoveStopHandler() {
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    g_onStop = nullptr;
}

void WriteErrorNow(const char* text, size_t size) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(size), &written, nullptr);
}

#else

bool OpenClosedStandardStreams() {
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is `fd`: the ones below it are open by now.
        const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null < 0)
            return false;
        if (null != fd) {
            const bool moved = dup2(null, fd) == fd;
            close(null);
            if (!moved)
                return false;
        }
    }
    return true;
}

namespace {

void OnSignal(int /*signal*/) {
    if (void (*onStop)(StopEvent) = g_onStop)
        onStop(StopEvent::Interrupt);
}

} // namespace

bool IsInteractive(std::FILE* stream) {
    const int fd = fileno(stream);
    return fd >= 0 && isatty(fd) != 0;
}

int ConsoleColumns(std::FILE* stream) {
    winsize size{};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

bool IgnoredAtStart(int signal) {
    // Recorded before the program sets a handler of its own; signals are small numbers.
    static std::atomic<signed char> recorded[65]; // 0 not yet, 1 ignored, -1 not
    if (signal <= 0 || signal >= 65)
        return false;
    if (recorded[signal] == 0) {
        struct sigaction current;
        const bool ignored = sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
        recorded[signal] = ignored ? 1 : -1;
    }
    return recorded[signal] == 1;
}

void InstallSignalHandler(int signal, void (*handler)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocking read of the terminal ends with EINTR
    sigaction(signal, &action, nullptr);
}

void InstallStopHandler(void (*onStop)(StopEvent)) {
    g_onStop = onStop;
    if (!IgnoredAtStart(SIGINT))
        InstallSignalHandler(SIGINT, OnSignal);
}

void RemoveStopHandler() {
    if (!IgnoredAtStart(SIGINT))
        std::signal(SIGINT, SIG_DFL);
    g_onStop = nullptr;
}

bool WriteText(std::FILE* stream, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

void WriteErrorNow(const char* text, size_t size) {
    // write(2) is async-signal-safe.
    ssize_t ignored = write(STDERR_FILENO, text, size);
    (void)ignored;
}

#endif

} // namespace velmora
