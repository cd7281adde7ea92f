#pragma once
// Which port back end a start of the program uses, as chosen on the command line of `velmora`
// and `VelmoraTool` and remembered in VelmoraTool.ini:
//
//   [LINUX]
//   PortAccess=ppdev            the default: the ppdev device whose port is at PortAddress
//   PortAccess=direct           x86 in/out instructions (root only)
//   PortAccess=/dev/parport1    this ppdev device, for a card whose address the kernel hides
//   PortAccess=ftdi,khz=6000    a USB adapter with an FTDI MPSSE (driver/ftdi/FtdiOptions.h)
//
// A simulated box is chosen for one start only and never written there: a later plain start
// must never back up a simulated box by mistake. The LPT and VELMORA sections stay as they are.

#include "core/AppState.h"
#include "driver/Cable.h"
#include "driver/ftdi/FtdiUsb.h"
#include "driver/linux/LinuxSys.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// The command-line option both programs accept ("--port-access VALUE" or "--port-access=VALUE").
inline constexpr char kPortAccessOption[] = "--port-access";
inline constexpr char kPortAccessSection[] = "LINUX";
inline constexpr char kPortAccessKey[] = "PortAccess";

enum class BackendKind : uint8_t { Ppdev, PpdevDevice, DirectIo, SimulatedBox, Ftdi };

struct BackendChoice {
    BackendKind kind = BackendKind::Ppdev;
    std::string path; // the device (PpdevDevice), the box folder (SimulatedBox) or the adapter (Ftdi)

    static BackendChoice SimulatedBox(std::string folder) {
        return {BackendKind::SimulatedBox, std::move(folder)};
    }
    bool operator==(const BackendChoice&) const = default;
};

// Reads a value of the option or of the INI key: "ppdev", "direct" (either case), an FTDI
// adapter ("ftdi..."), or an absolute device path below /dev/. Anything else: nothing, with `error` saying
// what is allowed.
std::optional<BackendChoice> ParseBackendOption(const std::string& text, std::string& error);

// Takes "--port-access VALUE" or "--port-access=VALUE" out of `args` (the last one wins) and
// parses it into `choice`. False, with `error` set, when the value is missing or not valid.
bool TakeBackendOption(std::vector<std::string>& args, std::optional<BackendChoice>& choice,
                       std::string& error);

// The INI value of a choice ("ppdev", "direct", the adapter or the device path); empty for a
// simulated box.
std::string BackendChoiceText(const BackendChoice& choice);

// The back end of this start: `requested` (from the command line) when given; otherwise the
// remembered one; otherwise ppdev. `warning` is set when the remembered value is not valid (ppdev
// is used then). Nothing is written here: see RememberOnOpen.
BackendChoice ResolveBackendChoice(const std::optional<BackendChoice>& requested,
                                   const std::string& settingsPath, std::string& warning);

// `backend` for a choice given on the command line: the first time its port opens, the choice is
// written to the settings file (a simulated box never is), so that a device that failed to open
// is never remembered for the next start. When the file cannot be written, a warning box says so
// through the boxes of that Open (the choice holds for this start). nullptr stays nullptr.
std::unique_ptr<ICable> RememberOnOpen(std::unique_ptr<ICable> backend, const BackendChoice& choice,
                                       const std::string& settingsPath);

// The back end for a choice, on the running system. Requests go to state.PortAddress; an FTDI
// adapter is reached through what `ftdiUsb` makes (the real library unless a test says otherwise).
std::unique_ptr<ICable> MakeBackend(const BackendChoice& choice, const AppState& state,
                                    const FtdiUsbFactory& ftdiUsb = MakeLibFtdiUsb);

} // namespace velmora
