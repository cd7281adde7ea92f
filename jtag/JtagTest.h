#pragma once
// The JTAG connection test: a passthrough test through the box CPU's one-bit bypass register
// (proves TMS, TCK, TDI and TDO) and a reset test with nTRST held low (every TDO sample must
// read 1 while the TAP is held in reset).

#include "jtag/JtagCable.h"

#include <cstdint>

namespace velmora {

// The test's result byte; 2 does not occur.
enum class JtagTestResult : uint8_t {
    Failed = 0,      // passthrough test failed, or the driver did not load
    ResetFailed = 1, // passthrough passed, nTRST does not work (the box is still usable)
    Passed = 3,      // both passed
};

constexpr uint8_t kBypassInstruction = 63; // all six IR bits set: BYPASS
constexpr uint32_t kJtagTestPattern = 0x1234567;

// Loads the driver if needed (LoadPortDriver); returns Failed at once if it does not load.
// Leaves TrstLevel at 1 and the TAP reset and resting in Select-DR-Scan. The verdict is about the
// cable and the box only: a port request that fails ends the program (JtagCable) instead.
JtagTestResult TestJtagConnection(JtagCable& cable);

// The "Test JTAG" button: "Configure the parallelport first" without a port, nothing more when
// the driver does not load, else one verdict box (caption "VelmoraTool").
void OnTestJtag(JtagCable& cable);

} // namespace velmora
