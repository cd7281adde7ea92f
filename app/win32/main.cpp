// VelmoraTool.exe, the desktop program on Windows: the program's dialogs as real Win32 dialogs.

#include "app/Application.h"
#include "app/win32/Win32Program.h"
#include "platform/Console.h"

#include <string>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // A program started without standard handles (or with ones its parent did not hand down)
    // gets NUL in their place, so that nothing it writes there can reach a file it opens later.
    if (!velmora::OpenClosedStandardStreams()) {
        MessageBoxW(nullptr,
                    L"The standard input, output or error is missing and NUL cannot be opened in its place.",
                    L"VelmoraTool", MB_OK | MB_ICONERROR);
        return 2;
    }
    // The program file's name is the application's title (captions of its message boxes).
    const std::string title = velmora::ApplicationTitleFromPath(velmora::Win32ProgramPath());
    velmora::win32ui::Win32Backend ui(instance);
    ui.SetApplicationTitle(title);

    velmora::Win32ProgramOptions options;
    std::string error;
    if (!velmora::ParseWin32ProgramArgs(velmora::Win32CommandLineArgs(), options, error)) {
        // A windows program has no console to print to: the usage goes into a box.
        const std::string text = error + "\r\n\r\n" + velmora::Win32ProgramUsage(title);
        MessageBoxW(nullptr, velmora::win32ui::Wide(text).c_str(), velmora::win32ui::Wide(title).c_str(),
                    MB_OK | MB_ICONWARNING);
        return 2;
    }
    if (options.help) {
        MessageBoxW(nullptr, velmora::win32ui::Wide(velmora::Win32ProgramUsage(title)).c_str(),
                    velmora::win32ui::Wide(title).c_str(), MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    return velmora::RunWin32Program(ui, options, title);
}
