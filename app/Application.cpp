#include "app/Application.h"

#include "driver/SimBackend.h"
#include "platform/TickCounter.h"

namespace velmora {

std::string ApplicationTitleFromPath(const std::string& programPath) {
    size_t slash = programPath.find_last_of("/\\");
    std::string name = slash == std::string::npos ? programPath : programPath.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name.empty() ? std::string("VelmoraTool") : name;
}

PortBackendFactory SimulatedBoxBackend(const std::string& folder) {
    return
        [folder](const AppState&) -> std::unique_ptr<ICable> { return std::make_unique<SimBackend>(folder); };
}

int RunVelmoraTool(dlg::IDialogBackend& ui, const AppOptions& options) {
    AppState state;
    state.AppTitle = options.appTitle;
    ui.SetApplicationTitle(state.AppTitle);
    SystemTickCounter systemTicks;
    ITickCounter& ticks = options.ticks ? *options.ticks : systemTicks;
    {
        CMainDlg mainWindow(ui, state, ticks, options.portBackend, options.trace);
        mainWindow.askBeforeLosingJobs = true; // a desktop program: closing never loses a changed list
        mainWindow.DoModal();
    }
    return 0;
}

} // namespace velmora
