#pragma once
// The simulated PACE2500N box, reached through parallel-port I/O exactly as real hardware is.
// (Public API the rest of the program uses; the model itself is behind it.)

#include <cstdint>
#include <memory>
#include <string>

namespace velmora::sim {

class Box {
public:
    virtual ~Box() = default;

    // Creates a box folder (configuration INI and the three image files with realistic contents).
    static bool Create(const std::string& folder, std::string& error);
    // Opens an existing box folder; nullptr with `error` set when it is not a box.
    static std::unique_ptr<Box> Open(const std::string& folder, std::string& error);

    // One port access. The data register at the base address drives the cable, base+1 returns
    // the status register (bit 4 = TDO); every other address reads 0xFF and ignores writes.
    virtual void WritePort(uint32_t address, uint8_t value) = 0;
    virtual uint8_t ReadPort(uint32_t address) = 0;

    // Writes configuration and counters back and closes the image files.
    virtual void Close() = 0;
};

} // namespace velmora::sim
