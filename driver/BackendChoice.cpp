#include "driver/BackendChoice.h"

#include "core/Format.h"
#include "core/WindowInterfaces.h"
#include "driver/RememberingCable.h"
#include "driver/ftdi/FtdiBackend.h"
#include "driver/ftdi/FtdiOptions.h"
#include "driver/linux/DirectIoBackend.h"
#include "driver/linux/PpdevBackend.h"
#include "platform/Ini.h"

#if defined(VELMORA_HAVE_SIM_BACKEND)
#include "driver/SimBackend.h"
#endif

#include <algorithm>
#include <cctype>

namespace velmora {

namespace {

constexpr char kPpdev[] = "ppdev";
constexpr char kDirect[] = "direct";
constexpr size_t kMaxDevicePath = 255;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A device path is opened read-write and sent ppdev requests, so only plain paths below /dev/
// are taken: no ".." to climb out, nothing that could break the INI line it is stored in.
bool IsDevicePath(const std::string& path) {
    if (path.size() <= 5 || path.size() > kMaxDevicePath || path.compare(0, 5, "/dev/") != 0 ||
        path.back() == '/')
        return false;
    if (std::any_of(path.begin(), path.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }))
        return false;
    return path.find("/../") == std::string::npos && path.find("/./") == std::string::npos &&
           path.compare(path.size() - 3, 3, "/..") != 0 && path.compare(path.size() - 2, 2, "/.") != 0;
}

} // namespace

std::optional<BackendChoice> ParseBackendOption(const std::string& text, std::string& error) {
    const std::string lower = Lower(text);
    if (lower == kPpdev)
        return BackendChoice{BackendKind::Ppdev, {}};
    if (lower == kDirect)
        return BackendChoice{BackendKind::DirectIo, {}};
    if (IsFtdiPortAccess(text)) {
        if (!ParseFtdiOptions(text, error))
            return std::nullopt;
        return BackendChoice{BackendKind::Ftdi, text};
    }
    if (IsDevicePath(text))
        return BackendChoice{BackendKind::PpdevDevice, text};
    error =
        StrPrintf("\"%s\" is not a port access: use ppdev, direct, ftdi (a USB adapter) or a parallel-port "
                  "device such as /dev/parport0.",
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
                error = option + " needs a value: ppdev, direct, ftdi or a device such as /dev/parport0.";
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
    case BackendKind::Ppdev:
        return kPpdev;
    case BackendKind::DirectIo:
        return kDirect;
    case BackendKind::PpdevDevice:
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
        ReadProfileString(kPortAccessSection, kPortAccessKey, "", kMaxDevicePath + 2, settingsPath);
    if (stored.empty())
        return BackendChoice{};
    std::string error;
    if (auto choice = ParseBackendOption(stored, error))
        return *choice;
    warning = StrPrintf("%s=%s in %s is not valid; ppdev is used. %s", kPortAccessKey, stored.c_str(),
                        settingsPath.c_str(), error.c_str());
    return BackendChoice{};
}

std::unique_ptr<ICable> RememberOnOpen(std::unique_ptr<ICable> backend, const BackendChoice& choice,
                                       const std::string& settingsPath) {
    // A simulated box is for this start only: a plain start afterwards must reach the real port.
    if (!backend || choice.kind == BackendKind::SimulatedBox)
        return backend;
    return RememberOnFirstOpen(std::move(backend), kPortAccessSection, kPortAccessKey,
                               BackendChoiceText(choice), settingsPath);
}

std::unique_ptr<ICable> MakeBackend(const BackendChoice& choice, const AppState& state,
                                    const FtdiUsbFactory& ftdiUsb) {
    switch (choice.kind) {
    case BackendKind::Ppdev:
        return std::make_unique<PpdevBackend>(std::make_shared<RealLinuxSys>(), state);
    case BackendKind::PpdevDevice:
        return std::make_unique<PpdevBackend>(std::make_shared<RealLinuxSys>(), state, choice.path);
    case BackendKind::DirectIo:
        return std::make_unique<DirectIoBackend>(MakeSystemPortIo(), state);
    case BackendKind::Ftdi: {
        std::string error;
        auto options = ParseFtdiOptions(choice.path, error);
        if (!options)
            return nullptr;
        return std::make_unique<FtdiBackend>(ftdiUsb ? ftdiUsb() : nullptr, std::move(*options), state);
    }
    case BackendKind::SimulatedBox:
#if defined(VELMORA_HAVE_SIM_BACKEND)
        return std::make_unique<SimBackend>(choice.path);
#else
        break;
#endif
    }
    return nullptr;
}

} // namespace velmora
