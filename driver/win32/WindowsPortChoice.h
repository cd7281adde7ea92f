#pragma once
// Which port back end a start of velmora.exe or VelmoraTool.exe uses, as chosen on the command
// line and remembered in VelmoraTool.ini:
//
//   [WINDOWS]
//   PortAccess=parallel         the default: the parallel port through the vtkd driver
//   PortAccess=ftdi,khz=6000    a USB adapter with an FTDI MPSSE (driver/ftdi/FtdiOptions.h),
//                               reached through FTDI's D2XX library (ftd2xx.dll)
//
// The key has a section of its own, so that a settings file used on both systems keeps each
// system's choice. A simulated box is chosen for one start only and never written there.

#include "core/AppState.h"
#include "driver/Cable.h"
#include "driver/ftdi/FtdiUsb.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

inline constexpr char kPortAccessOption[] = "--port-access";
inline constexpr char kPortAccessSection[] = "WINDOWS";
inline constexpr char kPortAccessKey[] = "PortAccess";

enum class BackendKind : uint8_t { Driver, SimulatedBox, Ftdi };

struct BackendChoice {
    BackendKind kind = BackendKind::Driver;
    std::string path; // the box folder (SimulatedBox) or the adapter (Ftdi)

    static BackendChoice SimulatedBox(std::string folder) {
        return {BackendKind::SimulatedBox, std::move(folder)};
    }
    bool operator==(const BackendChoice&) const = default;
};

// Reads a value of the option or of the INI key: "parallel" (either case) or an FTDI adapter
// ("ftdi..."). Anything else: nothing, with `error` saying what is allowed.
std::optional<BackendChoice> ParseBackendOption(const std::string& text, std::string& error);

// Takes "--port-access VALUE" or "--port-access=VALUE" out of `args` (the last one wins) and
// parses it into `choice`. False, with `error` set, when the value is missing or not valid.
bool TakeBackendOption(std::vector<std::string>& args, std::optional<BackendChoice>& choice,
                       std::string& error);

// The INI value of a choice; empty for a simulated box.
std::string BackendChoiceText(const BackendChoice& choice);

// `requested` when given; otherwise the remembered choice; otherwise the parallel port. `warning`
// is set when the remembered value is not valid (the parallel port is used then).
BackendChoice ResolveBackendChoice(const std::optional<BackendChoice>& requested,
                                   const std::string& settingsPath, std::string& warning);

// `backend` for a choice given on the command line: the first time its port opens, the choice is
// written to the settings file (a simulated box never is), so that an adapter that failed to open
// is never remembered. A file that cannot be written is said in a warning box.
std::unique_ptr<ICable> RememberOnOpen(std::unique_ptr<ICable> backend, const BackendChoice& choice,
                                       const std::string& settingsPath);

// The back end of a choice. `driver` makes the parallel port's (the programs differ in what they
// say before installing the driver; without one, velmora.exe's advice for a command prompt is
// given); an FTDI adapter is reached through what `ftdiUsb` makes
// (ftd2xx.dll unless a test says otherwise).
using DriverBackendMaker = std::function<std::unique_ptr<ICable>()>;
std::unique_ptr<ICable> MakeBackend(const BackendChoice& choice, const AppState& state,
                                    const DriverBackendMaker& driver = {},
                                    const FtdiUsbFactory& ftdiUsb = MakeLibFtdiUsb);

} // namespace velmora
