#include "cli/PortChoice.h"

#include "driver/SimBackend.h"
#include "driver/win32/VtkdDriverBackend.h"

namespace velmora {

namespace {

constexpr char kPortAccessOption[] = "--port-access";

} // namespace

bool TakeBackendOption(std::vector<std::string>& args, std::optional<BackendChoice>& /*choice*/,
                       std::string& error) {
    const std::string option = kPortAccessOption;
    for (const std::string& arg : args) {
        if (arg == option || arg.compare(0, option.size() + 1, option + "=") == 0) {
            error = option + " does not apply on Windows: the port is reached through the vtkd driver.";
            return false;
        }
    }
    return true;
}

BackendChoice ResolveBackendChoice(const std::optional<BackendChoice>& requested, const std::string& /*settingsPath*/,
                                   std::string& warning) {
    warning.clear();
    return requested ? *requested : BackendChoice{};
}

std::unique_ptr<ICable> MakeBackend(const BackendChoice& choice, const AppState& /*state*/) {
    if (choice.kind == BackendKind::SimulatedBox)
        return std::make_unique<SimBackend>(choice.path);
    VtkdDriverBackend::Options options;
    options.elevationAdvice =
        "Open a command prompt with \"Run as administrator\" (right-click it in the Start menu) "
        "and run velmora there again.";
    return std::make_unique<VtkdDriverBackend>(std::move(options));
}

std::unique_ptr<ICable> RememberOnOpen(std::unique_ptr<ICable> backend,
                                             const BackendChoice& /*choice*/,
                                             const std::string& /*settingsPath*/) {
    return backend;
}

} // namespace velmora
