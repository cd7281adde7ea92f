#include "driver/win32/WindowsPortChoice.h"

#include "core/Format.h"
#include "core/WindowInterfaces.h"
#include "driver/RememberingCable.h"
#include "driver/SimBackend.h"
#include "driver/ftdi/FtdiBackend.h"
#include "driver/ftdi/FtdiOptions.h"
#include "driver/win32/VtkdDriverBackend.h"
#include "platform/Ini.h"

#include <algorithm>
#include <cctype>

namespace velmora {

namespace {

constexpr char kParallel[] = "parallel";
constexpr size_t kMaxValue = 255;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::optional<BackendChoice> ParseBackendOption(const std::string& text, std::string& error) {
    if (Lower(text) == kParallel)
        return BackendChoice{};
    if (IsFtdiPortAccess(text)) {
        if (!ParseFtdiOptions(text, error))
            return std::nullopt;
        return BackendChoice{BackendKind::Ftdi, text};
    }
    error =
        StrPrintf("\"%s\" is not a port access: use parallel (the parallel port through the vtkd driver) or "
                  "ftdi (a USB adapter with an FTDI chip).",
                  text.c_str());
    return std::nullopt;
}

bool TakeBackendOption(std::vector<std::string>& args, std::optional<BackendChoice>& choice,
                       std::string& error) {
    const std::string option = kPortAccessOption;
    for (size_t i = 0; i < args.size();) {
        std::string value;
        size_t used = 1;
        if (args[i] == option) {
            if (i + 1 >= args.size()) {
                error = option + " needs a value: parallel or ftdi.";
                return false;
            }
            value = args[i + 1];
            used = 2;
        } else if (args[i].compare(0, option.size() + 1, option + "=") == 0) {
            value = args[i].substr(option.size() + 1);
        } else {
            ++i;
            continue;
        }
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                   args.begin() + static_cast<std::ptrdiff_t>(i + used));
        auto parsed = ParseBackendOption(value, error);
        if (!parsed)
            return false;
        choice = std::move(parsed);
    }
    return true;
}

std::string BackendChoiceText(const BackendChoice& choice) {
    switch (choice.kind) {
    case BackendKind::Driver:
        return kParallel;
    case BackendKind::Ftdi:
        return choice.path;
    case BackendKind::SimulatedBox:
        break;
    }
    return {};
}

BackendChoice ResolveBackendChoice(const std::optional<BackendChoice>& requested,
                                   const std::string& settingsPath, std::string& warning) {
    warning.clear();
    if (requested)
        return *requested;
    const std::string stored =
        ReadProfileString(kPortAccessSection, kPortAccessKey, "", kMaxValue + 2, settingsPath);
    if (stored.empty())
        return BackendChoice{};
    std::string error;
    if (auto choice = ParseBackendOption(stored, error))
        return *choice;
    warning = StrPrintf("%s=%s in %s is not valid; the parallel port is used. %s", kPortAccessKey,
                        stored.c_str(), settingsPath.c_str(), error.c_str());
    return BackendChoice{};
}

std::unique_ptr<ICable> RememberOnOpen(std::unique_ptr<ICable> backend, const BackendChoice& choice,
                                       const std::string& settingsPath) {
    if (!backend || choice.kind == BackendKind::SimulatedBox)
        return backend;
    return RememberOnFirstOpen(std::move(backend), kPortAccessSection, kPortAccessKey,
                               BackendChoiceText(choice), settingsPath);
}

std::unique_ptr<ICable> MakeBackend(const BackendChoice& choice, const AppState& state,
                                    const DriverBackendMaker& driver, const FtdiUsbFactory& ftdiUsb) {
    switch (choice.kind) {
    case BackendKind::Driver:
        if (driver)
            return driver();
        {
            VtkdDriverBackend::Options options;
            options.elevationAdvice =
                "Open a command prompt with \"Run as administrator\" (right-click it in the "
                "Start menu) and run velmora there again.";
            return std::make_unique<VtkdDriverBackend>(std::move(options));
        }
    case BackendKind::SimulatedBox:
        return std::make_unique<SimBackend>(choice.path);
    case BackendKind::Ftdi: {
        std::string error;
        auto options = ParseFtdiOptions(choice.path, error);
        if (!options)
            return nullptr;
        return std::make_unique<FtdiBackend>(ftdiUsb ? ftdiUsb() : nullptr, std::move(*options), state);
    }
    }
    return nullptr;
}

} // namespace velmora
