#include "app/win32/Win32Program.h"

#include "app/Application.h"
#include "core/CommandLine.h"
#include "driver/win32/VtkdDriverBackend.h"

#include <shellapi.h>

namespace velmora {

bool ParseWin32ProgramArgs(const std::vector<std::string>& argv, Win32ProgramOptions& options,
                           std::string& error) {
    std::vector<std::string> args = argv;
    if (!TakeBackendOption(args, options.portAccess, error))
        return false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (IsOption(arg, "--sim")) {
            std::string folder;
            if (!TakeOptionValue(args, i, "--sim", folder, error))
                return false;
            options.simFolder = folder;
        } else if (arg == "--help" || arg == "-h" || arg == "/?") {
            options.help = true;
        } else {
            error = "unknown argument \"" + arg + "\"";
            return false;
        }
    }
    if (options.simFolder && options.portAccess) {
        error = "--sim and --port-access cannot be used together: a simulated box needs no port";
        return false;
    }
    return true;
}

std::string Win32ProgramUsage(const std::string& title) {
    return "usage: " + title +
           " [--sim DIR] [--port-access parallel|ftdi...]\r\n"
           "  --sim DIR   use the simulated box in the folder DIR for this start only\r\n"
           "              (make one with: velmora sim create DIR)\r\n"
           "  --port-access parallel|ftdi...\r\n"
           "              the parallel port (the default) or a USB adapter with an FTDI chip,\r\n"
           "              e.g. ftdi,board=c232hm; remembered in VelmoraTool.ini\r\n"
           "The settings file VelmoraTool.ini is the one in the current folder.";
}

std::vector<std::string> Win32CommandLineArgs() {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!words)
        return args;
    for (int i = 1; i < count; ++i)
        args.push_back(win32ui::Narrow(words[i]));
    LocalFree(words);
    return args;
}

std::string Win32ProgramPath() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return win32ui::Narrow(path);
}

bool IsProcessElevated() {
    return VtkdSystemElevation() == VtkdDriverBackend::Elevation::Elevated;
}

PortBackendFactory Win32PortBackend(const std::string& title, std::optional<BackendChoice> requested,
                                    win32ui::Win32Backend* ui) {
    return [title, requested, ui](const AppState& state) -> std::unique_ptr<ICable> {
        std::string warning;
        const BackendChoice choice = ResolveBackendChoice(requested, state.SettingsPath, warning);
        if (!warning.empty() && ui)
            ui->ShowMessageBox(nullptr,
                               MessageBoxRequest{warning, title, MsgIcon::Warning, MsgButtons::Ok, false});
        // Port access through the vtkd driver, which the program carries and installs as a
        // kernel-driver service; the driver back end says on 64-bit Windows and without an
        // administrator's rights what to do, before anything is tried.
        std::unique_ptr<ICable> backend = MakeBackend(choice, state, [&title]() -> std::unique_ptr<ICable> {
            VtkdDriverBackend::Options options;
            options.elevationAdvice = "Close " + title + " and start it again with \"Run as administrator\".";
            return std::make_unique<VtkdDriverBackend>(std::move(options));
        });
        // A choice of the command line is remembered once its port opened, never before.
        return requested ? RememberOnOpen(std::move(backend), choice, state.SettingsPath)
                         : std::move(backend);
    };
}

int RunWin32Program(win32ui::Win32Backend& ui, const Win32ProgramOptions& options, const std::string& title) {
    AppOptions app;
    app.appTitle = title;
    if (options.simFolder) {
        // Said in the title bar for as long as the window is open: a backup of a simulated box
        // must never pass for one of the real box.
        ui.SetTopLevelTitleNote(" [simulated box: " + *options.simFolder + "]");
        app.portBackend = SimulatedBoxBackend(*options.simFolder);
    } else {
        ui.SetTopLevelTitleNote({});
        app.portBackend = Win32PortBackend(title, options.portAccess, &ui);
    }
    return RunVelmoraTool(ui, app);
}

} // namespace velmora
