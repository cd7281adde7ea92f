#pragma once
// The box board behind the CPU's pins: the nets resolved from every driver, the board latch,
// the two flash chips, the I2C EEPROM and the rule checker that watches them.

#include "sim/Eeprom.h"
#include "sim/Flash.h"
#include "sim/SimBox.h"
#include "sim/Tables.h"

#include <cstdint>
#include <vector>

namespace velmora::sim {

class VcdWriter;

// Resolved levels of the board nets (1 = high).
struct Nets {
    uint32_t address = 0; // byte address A0..A21
    uint16_t data = 0xFFFF;
    bool oe = true, we = true;
    bool cs[2] = {true, true};
    bool latchSelect = true;
    bool scl = true, sda = true;
};

// What the CPU drives on the I2C lines, judged per line (not per cell).
enum class LineDrive : uint8_t { Released, Low, High };

// Shared sinks of the model: counters, violations, the cycle log and the clock.
struct Recorder {
    Counters counters;
    std::vector<Violation> violations;
    uint64_t violationCount = 0;
    std::vector<BusCycle> log;
    uint64_t cyclesDropped = 0;
    size_t logLimit = 0;

    void Violate(uint64_t now, ViolationKind kind, std::string detail);
    void Log(uint64_t now, CycleKind kind, CycleTarget target, uint32_t address, uint16_t data) {
        if (log.size() < logLimit)
            log.push_back(BusCycle{now, kind, target, address, data});
        else
            ++cyclesDropped;
    }
};

class Board {
public:
    Board(const Config& config, Recorder& recorder, uint8_t* u202, uint8_t* u203, uint8_t* eeprom);

    // The pins changed: `cells` is the boundary-scan update stage when the CPU is in EXTEST,
    // or null when the CPU owns its pins (it then keeps the bus idle).
    void Apply(const uint8_t* cells, uint64_t now);
    // Re-evaluates outputs that change with time alone (a flash chip finishing its erase).
    void Refresh(uint64_t now);
    bool TimeDependent() const { return flash_[0].Busy() || flash_[1].Busy(); }
    // Fills the input cells of a capture with the nets as they stand.
    void Capture(uint8_t* cells) const;
    // Brings pending work to its end state (erases that finished by `now`).
    void Settle(uint64_t now);

    const Nets& GetNets() const { return nets_; }
    uint8_t Latch() const { return latch_; }
    void SetVcd(VcdWriter* vcd) { vcd_ = vcd; }
    // Faults were switched: re-resolve the bus; a new busy-refusal count is armed at once.
    void FaultsChanged(const Faults& before, uint64_t now);
    uint16_t FlashWord(int chip, uint32_t word) const;

private:
    void ResolveDataBus(uint64_t now);

    const Config& config_;
    Recorder& rec_;
    FlashModel flash_[2];
    EepromModel eeprom_;
    VcdWriter* vcd_ = nullptr;

    Nets nets_;
    uint16_t cpuDataDrive_ = 0; // data lines the CPU drives
    uint16_t cpuDataValue_ = 0;
    LineDrive cpuScl_ = LineDrive::Released;
    LineDrive cpuSda_ = LineDrive::Released;
    bool cpuSdaBeforeMaster_ = true; // the CPU's SDA contribution before this update (true = not low)
    uint8_t latch_ = 0;

    // Conditions already reported (a lasting condition is one violation when it begins).
    bool inContention_ = false;
    bool inOeWe_[2] = {false, false};
    bool inBothSelected_ = false;
    bool inSdaContention_ = false;

    // I2C rule checker: the master's view of the bus.
    bool transferOpen_ = false;
    int bitsInByte_ = 0;
    bool conditionThisHigh_ = false;
};

} // namespace velmora::sim
