#pragma once
// The 16 KB I2C EEPROM at bit level: start/stop detection, device address 0xA0/0xA1, two
// address bytes (14 bits used), acknowledge on the ninth clock, a 64-byte page buffer that
// wraps inside its page, an internal write cycle started by the stop of a write transfer, and
// sequential reads that wrap at 16 KB.

#include "sim/SimBox.h"

#include <cstdint>

namespace velmora::sim {

struct Recorder;

class EepromModel {
public:
    void Init(const Config* config, Recorder* recorder, uint8_t* image);
    // Power-up: idle, and the configured number of busy refusals pending.
    void PowerUp();
    void ArmRefusals();

    // One change of the bus lines (only one of SCL and SDA changes per call), with the levels
    // before and after. The EEPROM reacts at once; PullsSdaLow() is its drive afterwards.
    void Step(bool sclBefore, bool sdaBefore, bool scl, bool sda, uint64_t now);
    bool PullsSdaLow() const { return sdaLow_; }
    bool Busy(uint64_t now) const { return now < busyUntil_; }

private:
    enum class State : uint8_t { Idle, DeviceAddress, WordHigh, WordLow, WriteData, ReadData, Ignore };

    void Start();
    void Stop(uint64_t now);
    void ByteReceived(uint64_t now);
    void LoadReadByte();

    const Config* config_ = nullptr;
    Recorder* rec_ = nullptr;
    uint8_t* image_ = nullptr;

    State state_ = State::Idle;
    int bit_ = 0; // clocks of the current byte frame seen (0..9)
    uint8_t shift_ = 0;
    bool acking_ = false; // the EEPROM holds SDA low for the ninth clock
    bool sdaLow_ = false;
    uint8_t wordHigh_ = 0;
    uint16_t pointer_ = 0; // the internal address counter
    uint8_t txByte_ = 0;

    uint8_t page_[64] = {};
    uint64_t pageLoaded_ = 0; // bit i: page_[i] holds a byte of this transfer
    uint16_t pageBase_ = 0;
    int pageOffset_ = 0;
    int dataBytes_ = 0;

    uint64_t busyUntil_ = 0;
    uint32_t refusalsLeft_ = 0;
};

} // namespace velmora::sim
