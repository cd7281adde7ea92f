#include "cli/PortChoice.h"

#include "core/SystemCodes.h"
#include "driver/SimBackend.h"
#include "core/WindowPorts.h"

namespace velmora {

namespace {

constexpr char kPortAccessOption[] = "--port-access";

// The real port before the vtkd driver's back end is part of this program: every open fails
// with a box that says how to go on.
class NoDriverBackend : public IPortBackend {
public:
    bool Open(IMessageBoxes& boxes, uint32_t& errorCode) override {
        boxes.ShowMessage(MessageBoxRequest{
            "velmora cannot reach the parallel port: this build carries no vtkd driver.\n"
            "Use --sim DIR to work with a simulated box (make one with: velmora sim create DIR).",
            "Error", MsgIcon::Error, MsgButtons::Ok, false});
        errorCode = kSysNoDevice;
        return false;
    }
    void Close() override {}
    bool IsOpen() const override { return false; }
    uint32_t Perform(uint32_t, void*, size_t) override { return kSysBadHandle; }
    std::string Describe() const override { return "the vtkd driver"; }
};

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

std::unique_ptr<IPortBackend> MakeBackend(const BackendChoice& choice, const AppState& /*state*/) {
    if (choice.kind == BackendKind::SimulatedBox)
        return std::make_unique<SimBackend>(choice.path);
    return std::make_unique<NoDriverBackend>();
}

} // namespace velmora
