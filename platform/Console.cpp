#include "platform/Console.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <cstring>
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
    std::mt19937_64 random((static_cast<uint64_t>(device()) << 32) ^ device() ^
                           static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[24];
        std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(random()));
        const std::filesystem::path folder = base / (prefix + "-" + name);
        // create_directory fails for a name that exists: the folder is ours alone.
        if (std::filesystem::create_directory(folder, ec))
            return folder.string();
        if (ec && ec != std::errc::file_exists)
            return {};
    }
    return {};
}

#ifdef _WIN32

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
    InstallSignalHandler(SIGINT, OnSignal);
}

void RemoveStopHandler() {
    std::signal(SIGINT, SIG_DFL);
    g_onStop = nullptr;
}

void WriteErrorNow(const char* text, size_t size) {
    // write(2) is async-signal-safe.
    ssize_t ignored = write(STDERR_FILENO, text, size);
    (void)ignored;
}

#endif

} // namespace velmora
