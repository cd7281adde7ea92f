#include "sim/Flash.h"

#include "core/Format.h"
#include "sim/Board.h"
#include "sim/Tables.h"

#include <cstring>
#include <limits>

namespace velmora::sim {

namespace {
constexpr uint32_t kWordMask = (kFlashBytes / 2) - 1; // 20 word-address lines reach the chip
constexpr uint32_t kUnlockMask = 0x7FFF;              // unlock cycles decode A0..A14 only
constexpr uint32_t kUnlock1 = 0x5555;
constexpr uint32_t kUnlock2 = 0x2AAA; // 0xAAAA on the low 15 lines
} // namespace

void FlashModel::Init(int index, const Config* config, Recorder* recorder, uint8_t* image) {
    index_ = index;
    config_ = config;
    rec_ = recorder;
    image_ = image;
}

bool FlashModel::Protected(int sector) const {
    return (config_->faults.chip[static_cast<size_t>(index_)].protectedSectors >> sector) & 1u;
}

void FlashModel::Pins(bool ce, bool oe, bool we, uint32_t word, uint16_t dataBefore, bool writeEnabled,
                      uint64_t now) {
    word &= kWordMask;
    Tick(now);
    // A write cycle runs while CE and WE are low (OE high): the address is taken when it
    // starts, the data when it ends, from the bus level held during the cycle.
    const bool writeNow = !ce && !we && oe;
    if (writeNow && !writing_) {
        writing_ = true;
        writeAddress_ = word;
    } else if (!writeNow && writing_) {
        writing_ = false;
        Command(writeAddress_, dataBefore, writeEnabled, now);
    }
    // A read cycle starts when the outputs turn on or the address changes under them.
    const bool drive = !ce && !oe && we;
    if (drive && (!driving_ || word != readAddress_)) {
        driving_ = true;
        readAddress_ = word;
        if (busy_ != BusyKind::None)
            toggle_ = !toggle_; // DQ6 toggles on every read cycle while busy
        ++rec_->counters.chip[static_cast<size_t>(index_)].readCycles;
        rec_->Log(now, CycleKind::Read, static_cast<CycleTarget>(index_), word, Output());
    }
    driving_ = drive;
    readAddress_ = word;
}

uint16_t FlashModel::Output() const {
    const uint32_t word = readAddress_;
    if (busy_ == BusyKind::Erase) {
        // DQ7 low (erased data would be 1), DQ6 toggle, DQ3 erase timer running, DQ2 toggling
        // inside the sector being erased. Never 0xFFFF.
        uint16_t status = 0x0008;
        if (toggle_) {
            status |= 0x0040;
            if (SectorOfByte(word * 2) == busySector_)
                status |= 0x0004;
        }
        return status;
    }
    if (busy_ == BusyKind::Program) {
        // DQ7 is the complement of the data being programmed.
        return static_cast<uint16_t>(((~busyData_) & 0x0080) | (toggle_ ? 0x0040 : 0));
    }
    if (idMode_) {
        const ChipFaults& f = config_->faults.chip[static_cast<size_t>(index_)];
        switch (word & 0xFF) {
        case 0:
            return f.manufacturerId;
        case 1:
            return f.deviceId;
        case 2:
            return Protected(SectorOfByte(word * 2)) ? 0x0001 : 0x0000;
        default:
            return 0x0000;
        }
    }
    return Word(word);
}

bool FlashModel::Tick(uint64_t now) {
    if (busy_ == BusyKind::None || now < busyUntil_)
        return false;
    if (busy_ == BusyKind::Erase) {
        const Sector& s = SectorAt(busySector_);
        std::memset(image_ + s.start, 0xFF, s.size);
        ++rec_->counters.chip[static_cast<size_t>(index_)].erasesPerSector[static_cast<size_t>(busySector_)];
    }
    busy_ = BusyKind::None;
    busySector_ = -1;
    return true;
}

void FlashModel::WrongCycle() {
    ++rec_->counters.chip[static_cast<size_t>(index_)].wrongCycles;
    seq_ = Seq::None;
    idMode_ = false; // any broken sequence returns the chip to read mode
}

void FlashModel::Command(uint32_t word, uint16_t data, bool writeEnabled, uint64_t now) {
    ChipCounters& c = rec_->counters.chip[static_cast<size_t>(index_)];
    ++c.writeCycles;
    rec_->Log(now, CycleKind::Write, static_cast<CycleTarget>(index_), word, data);
    if (busy_ != BusyKind::None) {
        rec_->Violate(now, ViolationKind::WriteWhileBusy,
                      StrPrintf("U%d: write %05X <- %04X while %s", index_ == 0 ? 202 : 203, word, data,
                                busy_ == BusyKind::Erase ? "erasing" : "programming"));
        return;
    }
    const uint8_t low = static_cast<uint8_t>(data);
    const uint32_t a = word & kUnlockMask;
    switch (seq_) {
    case Seq::None:
        if (low == 0xF0) {
            ++c.resets;
            idMode_ = false;
        } else if (a == kUnlock1 && low == 0xAA) {
            seq_ = Seq::Unlock1;
        } else {
            WrongCycle();
        }
        return;
    case Seq::Unlock1:
        if (a == kUnlock2 && low == 0x55)
            seq_ = Seq::Unlock2;
        else
            WrongCycle();
        return;
    case Seq::Unlock2:
        if (a != kUnlock1) {
            WrongCycle();
            return;
        }
        seq_ = Seq::None;
        switch (low) {
        case 0x90:
            idMode_ = true;
            ++c.idEntries;
            return;
        case 0xF0:
            idMode_ = false;
            ++c.resets;
            return;
        case 0x80:
            seq_ = Seq::EraseSetup;
            return;
        case 0xA0:
            seq_ = Seq::ProgramSetup;
            return;
        default:
            WrongCycle();
            return;
        }
    case Seq::EraseSetup:
        if (a == kUnlock1 && low == 0xAA)
            seq_ = Seq::EraseUnlock1;
        else
            WrongCycle();
        return;
    case Seq::EraseUnlock1:
        if (a == kUnlock2 && low == 0x55)
            seq_ = Seq::EraseUnlock2;
        else
            WrongCycle();
        return;
    case Seq::EraseUnlock2:
        if (low != 0x30) {
            WrongCycle();
            return;
        }
        seq_ = Seq::None;
        idMode_ = false;
        StartErase(word, writeEnabled, now);
        return;
    case Seq::ProgramSetup:
        seq_ = Seq::None;
        idMode_ = false;
        ProgramWord(word, data, writeEnabled, now);
        return;
    }
}

void FlashModel::StartErase(uint32_t word, bool writeEnabled, uint64_t now) {
    ChipCounters& c = rec_->counters.chip[static_cast<size_t>(index_)];
    ++c.eraseCommands;
    const int sector = SectorOfByte(word * 2);
    if (Protected(sector)) {
        rec_->Violate(now, ViolationKind::EraseProtected,
                      StrPrintf("U%d: erase of protected sector %d", index_ == 0 ? 202 : 203, sector));
        return;
    }
    if (!writeEnabled) {
        ++c.ignoredWriteDisabled;
        return;
    }
    const Timing& t = config_->timing;
    const uint32_t size = SectorAt(sector).size;
    const uint64_t us = size == 0x2000 ? t.erase8kUs : size == 0x8000 ? t.erase32kUs : t.erase64kUs;
    busy_ = BusyKind::Erase;
    busySector_ = sector;
    toggle_ = false;
    busyUntil_ = sector == config_->faults.chip[static_cast<size_t>(index_)].stuckEraseSector
                     ? std::numeric_limits<uint64_t>::max()
                     : now + us * 1000;
}

void FlashModel::ProgramWord(uint32_t word, uint16_t data, bool writeEnabled, uint64_t now) {
    ChipCounters& c = rec_->counters.chip[static_cast<size_t>(index_)];
    ++c.programCommands;
    const int sector = SectorOfByte(word * 2);
    if (Protected(sector)) {
        rec_->Violate(
            now, ViolationKind::ProgramProtected,
            StrPrintf("U%d: program of %05X in protected sector %d", index_ == 0 ? 202 : 203, word, sector));
        return;
    }
    if (!writeEnabled) {
        ++c.ignoredWriteDisabled;
        return;
    }
    const uint16_t old = Word(word);
    if (data & ~old)
        rec_->Violate(now, ViolationKind::ProgramNotErased,
                      StrPrintf("U%d: program %05X <- %04X over %04X needs bits %04X to rise",
                                index_ == 0 ? 202 : 203, word, data, old,
                                static_cast<uint16_t>(data & ~old)));
    // Programming only pulls bits to 0; a 1 over a 0 stays 0.
    const uint16_t result = static_cast<uint16_t>(old & data);
    SetWord(word, result);
    ++c.wordsProgrammed;
    busy_ = BusyKind::Program;
    busyData_ = result;
    toggle_ = false;
    busyUntil_ = now + static_cast<uint64_t>(config_->timing.programUs) * 1000;
}

} // namespace velmora::sim
