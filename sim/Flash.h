#pragma once
// One 2 MB x16 flash chip: the command state machine of a sector-erase flash with unlock
// cycles, identification mode, protected sectors, timed erase with status reads and word
// programming that can only clear bits.

#include "sim/SimBox.h"

#include <cstdint>

namespace velmora::sim {

struct Recorder;

class FlashModel {
public:
    void Init(int index, const Config* config, Recorder* recorder, uint8_t* image);

    // The chip's pins after a board update: chip enable, output enable, write enable (all
    // active low), the word address, the data bus as it stood before the update (what a write
    // cycle ending now latches) and whether the board latch allows program and erase.
    void Pins(bool ce, bool oe, bool we, uint32_t word, uint16_t dataBefore, bool writeEnabled, uint64_t now);
    // True while the chip drives the data bus (selected, OE low, WE high, not held in reset).
    bool Driving() const { return driving_; }
    // The word the chip drives now.
    uint16_t Output() const;
    bool Busy() const { return busy_ != BusyKind::None; }
    // Ends a busy period that is over by `now`; true when the output changed because of it.
    bool Tick(uint64_t now);

    uint16_t Word(uint32_t word) const {
        word &= (kFlashBytes / 2) - 1;
        return static_cast<uint16_t>((image_[size_t{2} * word] << 8) | image_[size_t{2} * word + 1]);
    }

private:
    enum class Seq : uint8_t { None, Unlock1, Unlock2, EraseSetup, EraseUnlock1, EraseUnlock2, ProgramSetup };
    enum class BusyKind : uint8_t { None, Erase, Program };

    void Command(uint32_t word, uint16_t data, bool writeEnabled, uint64_t now);
    void WrongCycle();
    void StartErase(uint32_t word, bool writeEnabled, uint64_t now);
    void ProgramWord(uint32_t word, uint16_t data, bool writeEnabled, uint64_t now);
    bool Protected(int sector) const;
    void SetWord(uint32_t word, uint16_t value) {
        image_[size_t{2} * word] = static_cast<uint8_t>(value >> 8);
        image_[size_t{2} * word + 1] = static_cast<uint8_t>(value);
    }

    int index_ = 0;
    const Config* config_ = nullptr;
    Recorder* rec_ = nullptr;
    uint8_t* image_ = nullptr;

    Seq seq_ = Seq::None;
    bool idMode_ = false;
    BusyKind busy_ = BusyKind::None;
    uint64_t busyUntil_ = 0;
    int busySector_ = -1;
    uint16_t busyData_ = 0;
    bool toggle_ = false;

    bool writing_ = false;
    uint32_t writeAddress_ = 0;
    bool driving_ = false;
    uint32_t readAddress_ = 0;
};

} // namespace velmora::sim
