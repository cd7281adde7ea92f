#include "app/qt/QtProgram.h"

#include "app/Application.h"
#include "core/CommandLine.h"
#include "resources/DialogTemplates.h"
#include "resources/ResourceIds.h"

#include "resources/icon/VelmoraTool16.xpm"
#include "resources/icon/VelmoraTool32.xpm"

#include <cstdlib>

namespace velmora {

bool ParseQtProgramArgs(std::vector<std::string> args, QtProgramOptions& options, std::string& error) {
    if (!TakeBackendOption(args, options.portAccess, error))
        return false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (IsOption(arg, "--sim")) {
            std::string folder;
            if (!TakeOptionValue(args, i, "--sim", folder, error))
                return false;
            options.simFolder = folder;
        } else if (arg == "--home-folder") {
            options.homeFolder = true;
        } else if (arg == "--help" || arg == "-h") {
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

std::string QtProgramUsage(const std::string& title) {
    return "usage: " + title +
           " [--sim DIR] [--port-access ppdev|direct|/dev/parportN|ftdi...] [--home-folder]\n"
           "  --sim DIR          use the simulated box in the folder DIR for this start only\n"
           "                     (make one with: velmora sim create DIR)\n"
           "  --port-access ...  how the parallel port (or a USB adapter: ftdi...) is reached;\n"
           "                     remembered in VelmoraTool.ini\n"
           "  --home-folder      start in ~/VelmoraTool, which holds the settings and job lists\n"
           "Without --home-folder the settings file VelmoraTool.ini is the one in the current folder.\n";
}

std::string HomeWorkFolder() {
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return {};
    std::string folder = home;
    if (folder.back() != '/')
        folder += '/';
    return folder + "VelmoraTool";
}

int RunQtProgram(qtui::QtBackend& ui, const QtProgramOptions& options, const std::string& title) {
    AppOptions app;
    app.appTitle = title;
    if (options.simFolder) {
        // Said in the title bar for as long as the window is open: a backup of a simulated box
        // must never pass for one of the real box.
        ui.SetTopLevelTitleNote(" [simulated box: " + *options.simFolder + "]");
        app.portBackend = SimulatedBoxBackend(*options.simFolder);
    } else {
        ui.SetTopLevelTitleNote({});
        std::optional<BackendChoice> requested = options.portAccess;
        app.portBackend = [requested, &ui, title, usb = options.ftdiUsb](const AppState& state) {
            std::string warning;
            BackendChoice choice = ResolveBackendChoice(requested, state.SettingsPath, warning);
            if (!warning.empty())
                ui.ShowMessageBox(nullptr,
                                  MessageBoxRequest{warning, title, MsgIcon::Warning, MsgButtons::Ok, false});
            std::unique_ptr<ICable> backend = MakeBackend(choice, state, usb);
            // A choice of the command line is remembered once its port opened, never before.
            return requested ? RememberOnOpen(std::move(backend), choice, state.SettingsPath)
                             : std::move(backend);
        };
    }
    return RunVelmoraTool(ui, app);
}

qtui::ProgramLook QtProgramLook() {
    qtui::ProgramLook look;
    const dlg::DialogTemplate& main = res::MainDialogTemplate();
    look.fontName = main.fontName ? main.fontName : "";
    look.fontPointSize = main.fontPointSize;
    look.icons.push_back({res::IDR_MAINFRAME, {QPixmap(VelmoraTool32_xpm), QPixmap(VelmoraTool16_xpm)}});
    look.applicationIcon = res::IDR_MAINFRAME;
    return look;
}

} // namespace velmora
