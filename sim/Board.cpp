#include "sim/Board.h"

#include "core/Format.h"
#include "sim/Vcd.h"

namespace velmora::sim {

namespace {
constexpr size_t kViolationsKept = 10000;
constexpr uint32_t kLatchAddress = 0x180000; // A19 and A20 high, every other line low
constexpr uint32_t kAddressMask = 0x3FFFFF;  // 22 address lines

LineDrive DriveOf(const uint8_t* cells, int enable, int value) {
    if (!cells[enable])
        return LineDrive::Released;
    return cells[value] ? LineDrive::High : LineDrive::Low;
}
} // namespace

void Recorder::Violate(uint64_t now, ViolationKind kind, std::string detail) {
    ++violationCount;
    if (violations.size() < kViolationsKept)
        violations.push_back(Violation{now, kind, std::move(detail)});
}

Board::Board(const Config& config, Recorder& recorder, uint8_t* u202, uint8_t* u203, uint8_t* eeprom)
    : config_(config), rec_(recorder) {
    flash_[0].Init(0, &config, &recorder, u202);
    flash_[1].Init(1, &config, &recorder, u203);
    eeprom_.Init(&config, &recorder, eeprom);
    eeprom_.PowerUp();
}

void Board::FaultsChanged(const Faults& before, uint64_t now) {
    if (before.eepromBusyRefusals != config_.faults.eepromBusyRefusals)
        eeprom_.ArmRefusals();
    ResolveDataBus(now);
}

void Board::Apply(const uint8_t* cells, uint64_t now) {
    const CellMap& m = Cells();
    const Nets before = nets_;
    // With the pins back at the CPU the core pattern applies: nothing selected, bus idle.
    const uint8_t* c = cells ? cells : CoreImage();

    // Address, control and select lines: a released line is held high by the board.
    uint32_t address = 0;
    for (int k = 0; k < 22; ++k) {
        const OutPin& p = m.address[k];
        if (!c[p.enable] || c[p.value])
            address |= 1u << k;
    }
    nets_.address = address & kAddressMask;
    auto level = [c](const OutPin& p) { return !c[p.enable] || c[p.value] != 0; };
    nets_.oe = level(m.oe);
    nets_.we = level(m.we);
    nets_.cs[0] = level(m.cs[0]);
    nets_.cs[1] = level(m.cs[1]);
    nets_.latchSelect = c[m.latchSelect] != 0;

    uint16_t drive = 0, value = 0;
    for (int k = 0; k < 16; ++k) {
        const IoPin& p = m.data[k];
        if (c[p.enable]) {
            drive |= static_cast<uint16_t>(1u << k);
            if (c[p.value])
                value |= static_cast<uint16_t>(1u << k);
        }
    }
    cpuDataDrive_ = drive;
    cpuDataValue_ = value;

    // Board latch: takes D0..D7 on the rising edge of WE while selected at its address. The
    // levels held while WE was low count, so select, address, data and WE may all change in
    // the update that starts the cycle.
    if (!before.we && nets_.we && !before.latchSelect && before.address == kLatchAddress) {
        latch_ = static_cast<uint8_t>(before.data);
        ++rec_.counters.latchWrites;
        rec_.Log(now, CycleKind::LatchWrite, CycleTarget::Latch, kLatchAddress, latch_);
    }

    // Flash chips: held in reset by the jumper they see nothing.
    const uint32_t word = (nets_.address >> 1);
    if (!config_.faults.flashResetJumper) {
        for (int i = 0; i < 2; ++i) {
            const bool writeEnabled = (latch_ >> (6 + i)) & 1u; // bit 6 U202, bit 7 U203
            flash_[i].Pins(nets_.cs[i], nets_.oe, nets_.we, word, before.data, writeEnabled, now);
            const bool oeWe = !nets_.cs[i] && !nets_.oe && !nets_.we;
            if (oeWe && !inOeWe_[i])
                rec_.Violate(
                    now, ViolationKind::OeWeLowTogether,
                    StrPrintf("U%d selected with OE and WE low at %06X", i == 0 ? 202 : 203, nets_.address));
            inOeWe_[i] = oeWe;
        }
    }
    ResolveDataBus(now);

    // I2C: the CPU's effective output per line; SCL is push-pull from the CPU, SDA open drain.
    const LineDrive scl = cells ? DriveOf(c, m.scl.enable, m.scl.value) : LineDrive::Released;
    const LineDrive sda = cells ? DriveOf(c, m.sda.enable, m.sda.value) : LineDrive::Released;
    const bool sclChanged = scl != cpuScl_, sdaChanged = sda != cpuSda_;
    if (transferOpen_ && sclChanged && sdaChanged)
        rec_.Violate(now, ViolationKind::I2cSclSdaTogether,
                     "SCL and SDA changed in one update inside a transfer");
    cpuScl_ = scl;
    cpuSda_ = sda;

    const bool sclLevel = scl != LineDrive::Low;
    const bool sdaMaster = sda != LineDrive::Low;
    // Apply one line at a time: a rising SCL after SDA settles, a falling SCL before SDA moves,
    // which is how a slave sees two edges that meet in one update.
    struct LineStep {
        bool scl, sdaMaster;
    };
    LineStep steps[2];
    int count = 0;
    const bool sclBefore = nets_.scl;
    if (sclLevel && !sclBefore) {
        steps[count++] = {sclBefore, sdaMaster};
        steps[count++] = {sclLevel, sdaMaster};
    } else {
        steps[count++] = {sclLevel, cpuSdaBeforeMaster_};
        steps[count++] = {sclLevel, sdaMaster};
    }
    for (int i = 0; i < count; ++i) {
        const bool prevScl = nets_.scl, prevSda = nets_.sda;
        const bool nowScl = steps[i].scl;
        const bool nowSda = steps[i].sdaMaster && !eeprom_.PullsSdaLow();
        if (prevScl == nowScl && prevSda == nowSda)
            continue;
        // Rule checker: the master's view of conditions and bits.
        if (prevScl && nowScl && prevSda != nowSda) {
            const bool start = !nowSda;
            if (start)
                ++rec_.counters.i2cStarts;
            else
                ++rec_.counters.i2cStops;
            if (transferOpen_ && bitsInByte_ != 0)
                rec_.Violate(now, ViolationKind::I2cConditionInByte,
                             StrPrintf("%s after %d bits of a byte", start ? "start" : "stop", bitsInByte_));
            transferOpen_ = start;
            bitsInByte_ = 0;
            conditionThisHigh_ = true;
        } else if (!prevScl && nowScl) {
            conditionThisHigh_ = false;
            if (transferOpen_ && bitsInByte_ == 8 && nowSda)
                ++rec_.counters.i2cNacks;
        } else if (prevScl && !nowScl) {
            if (transferOpen_ && !conditionThisHigh_)
                bitsInByte_ = (bitsInByte_ + 1) % 9;
        }
        nets_.scl = nowScl;
        nets_.sda = nowSda;
        eeprom_.Step(prevScl, prevSda, nowScl, nowSda, now);
        nets_.sda = steps[i].sdaMaster && !eeprom_.PullsSdaLow();
    }
    cpuSdaBeforeMaster_ = sdaMaster;
    const bool sdaFight = sda == LineDrive::High && eeprom_.PullsSdaLow();
    if (sdaFight && !inSdaContention_)
        rec_.Violate(now, ViolationKind::SdaContention, "CPU drives SDA high while the EEPROM pulls it low");
    inSdaContention_ = sdaFight;

    if (vcd_)
        vcd_->Board(now, nets_);
}

void Board::ResolveDataBus(uint64_t now) {
    uint16_t chipDrive = 0;
    uint16_t chipValue = 0xFFFF;
    int drivers = 0;
    if (!config_.faults.flashResetJumper) {
        for (int i = 0; i < 2; ++i) {
            if (flash_[i].Driving()) {
                ++drivers;
                chipDrive = 0xFFFF;
                chipValue &= flash_[i].Output();
            }
        }
    }
    if (drivers == 2 && !inBothSelected_)
        rec_.Violate(now, ViolationKind::BothChipsSelected,
                     StrPrintf("both chips drive the bus at %06X", nets_.address));
    inBothSelected_ = drivers == 2;

    uint16_t stuck = 0;
    if (config_.faults.stuckLowDataLine >= 0 && config_.faults.stuckLowDataLine < 16)
        stuck = static_cast<uint16_t>(1u << config_.faults.stuckLowDataLine);
    // A stuck line is a board fault, not a fight between drivers.
    const uint16_t fight = static_cast<uint16_t>(cpuDataDrive_ & chipDrive & ~stuck);
    if (fight && !inContention_)
        rec_.Violate(now, ViolationKind::DataBusContention,
                     StrPrintf("CPU and flash both drive data lines %04X at %06X", fight, nets_.address));
    inContention_ = fight != 0;

    // Undriven lines are pulled high; where drivers meet, a low wins.
    uint16_t level = 0xFFFF;
    level &= static_cast<uint16_t>(cpuDataValue_ | ~cpuDataDrive_);
    level &= static_cast<uint16_t>(chipValue | ~chipDrive);
    level &= static_cast<uint16_t>(~stuck);
    nets_.data = level;
}

void Board::Refresh(uint64_t now) {
    bool changed = flash_[0].Tick(now);
    changed = flash_[1].Tick(now) || changed;
    if (changed || TimeDependent()) {
        ResolveDataBus(now);
        if (vcd_)
            vcd_->Board(now, nets_);
    }
}

void Board::Settle(uint64_t now) {
    flash_[0].Tick(now);
    flash_[1].Tick(now);
}

void Board::Capture(uint8_t* cells) const {
    const CellMap& m = Cells();
    for (int k = 0; k < 16; ++k)
        cells[m.data[k].input] = (nets_.data >> k) & 1u;
    cells[m.sda.input] = nets_.sda ? 1 : 0;
}

uint16_t Board::FlashWord(int chip, uint32_t word) const {
    return flash_[chip].Word(word);
}

} // namespace velmora::sim
