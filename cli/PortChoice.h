#pragma once
// How velmora reaches the box: the simulated box of --sim, or the system's own way to the real
// port. On Linux that is the choice of driver/BackendChoice.h (ppdev, direct I/O or a
// device, --port-access). On Windows the port is reached through the vtkd driver only, so there
// is nothing to choose: the same names, with one real-port kind.

#if defined(_WIN32)

#include "core/AppState.h"
#include "driver/Cable.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

enum class BackendKind : uint8_t { Driver, SimulatedBox };

struct BackendChoice {
    BackendKind kind = BackendKind::Driver;
    std::string path; // the box folder (SimulatedBox)

    static BackendChoice SimulatedBox(std::string folder) { return {BackendKind::SimulatedBox, std::move(folder)}; }
    bool operator==(const BackendChoice&) const = default;
};

// Refuses --port-access (it chooses among Linux ways to the port); true when there is none.
bool TakeBackendOption(std::vector<std::string>& args, std::optional<BackendChoice>& choice, std::string& error);

// `requested` when given, else the vtkd driver. Nothing is remembered; `warning` stays empty.
BackendChoice ResolveBackendChoice(const std::optional<BackendChoice>& requested, const std::string& settingsPath,
                                   std::string& warning);

std::unique_ptr<ICable> MakeBackend(const BackendChoice& choice, const AppState& state);

// Nothing to remember: `backend` itself.
std::unique_ptr<ICable> RememberOnOpen(std::unique_ptr<ICable> backend,
                                             const BackendChoice& choice, const std::string& settingsPath);

} // namespace velmora

#else
#include "driver/BackendChoice.h"
#endif
