#pragma once
// The line the terminal back end adds after a box whose text the program keeps as it is and
// which names a setting to fix: the velmora command that fixes it, since the terminal has no
// "Parallelport" or "Velmoratype" button to point at.

#include "core/WindowInterfaces.h"

#include <cstdint>
#include <string>

namespace velmora::cli {

// What the command knows when the box appears.
struct HintFacts {
    bool simulated = false;   // --sim: the command works on a simulated box
    std::string simFolder;    // its folder
    uint32_t simPort = 0;     // the port address at which that box answers
    uint32_t portAddress = 0; // the port address configured now
};

// The hint for the box with identity `id`, without indentation or line end; "" when it needs none.
std::string FixHint(MessageId id, const HintFacts& facts);

} // namespace velmora::cli
