/*
 * Runs MPSSE command bytes in software, so that a test sees the pin changes and answers a chip
 * would give. Write queues bytes in pending_ and calls Process after each one; Process waits for a
 * whole command and for room in rx_, then Execute moves the pins and queues the answer. Read
 * drains rx_ and calls Process again, which restarts commands that were waiting. Open leaves the
 * channel outside MPSSE mode, so SetBitmode must follow it before commands are written, or Process
 * discards them.
 */
#include "MpsseEngine.h"

#include <algorithm>
#include <cerrno>

namespace velmora::test {

namespace {

// Masks for the lines in the low GPIO byte, 16 bits wide so that they also fit the combined word
// from Levels.
constexpr uint16_t kTck = 0x01;
constexpr uint16_t kTdi = 0x02;
constexpr uint16_t kTdo = 0x04;
constexpr uint16_t kTms = 0x08;

// Every opcode in this range has bit 4 or bit 5 set, so each shifts data out, in, or both.
bool IsClockCommand(uint8_t op) {
    return op >= 0x10 && op <= 0x3F;
}
// Bits 0, 2 and 5 mean the same here as in the clock commands, which lets Clock decode both kinds.
bool IsTmsCommand(uint8_t op) {
    return op == 0x4A || op == 0x4B || op == 0x6A || op == 0x6B || op == 0x6E || op == 0x6F;
}

} // namespace

MpsseEngine::MpsseEngine(FtdiChip chip) : chip_(chip) {
    FtdiDeviceInfo d;
    d.vendorId = 0x0403;
    // The FT2232C and FT2232H share product id 0x6010; only the release number below, 0x0500
    // against 0x0700, tells them apart.
    d.productId = chip == FtdiChip::Ft232H ? 0x6014 : chip == FtdiChip::Ft4232H ? 0x6011 : 0x6010;
    d.release = chip == FtdiChip::Ft232H    ? 0x0900
                : chip == FtdiChip::Ft4232H ? 0x0800
                : chip == FtdiChip::Ft2232C ? 0x0500
                                            : 0x0700;
    d.bus = 1;
    d.address = 7;
    d.manufacturer = "FTDI";
    d.description = "Dual RS232-HS";
    d.serial = "FT0TEST1";
    present.push_back(d);
    // Receive buffer (chip to host) and input buffer (host to chip) per channel.
    rxCapacity_ = chip == FtdiChip::Ft232H ? 1024 : chip == FtdiChip::Ft2232C ? 384 : 4096;
    inputCapacity_ = chip == FtdiChip::Ft232H ? 1024 : chip == FtdiChip::Ft2232C ? 128 : 4096;
}

// The FT2232C has the 12 MHz base whatever divBy5_ says. With divisor 4 that gives 12000000 / 10 =
// 1.2 MHz, against 6 MHz from the 60 MHz base.
uint32_t MpsseEngine::TckHz() const {
    const uint32_t base = (chip_ == FtdiChip::Ft2232C || divBy5_) ? 12000000u : 60000000u;
    return base / ((1u + divisor_) * 2u);
}

void MpsseEngine::Replug() {
    unplugged_ = false;
    // taken_ keeps its running total across a replug, so an old limit would unplug the chip again
    // at the next byte. A new limit must be counted from that total too.
    unplugAfterBytes = std::numeric_limits<uint64_t>::max();
    open_ = mpsse_ = loopback_ = tckHigh_ = false;
    pending_.clear();
    rx_.clear();
}

// Sets the error text and returns the code in one step, so callers can return its result directly.
int MpsseEngine::Gone() {
    error_ = "LIBUSB_ERROR_NO_DEVICE";
    return -ENODEV;
}

// Product id 0 matches any product of the vendor. Finding nothing is still success, with an empty
// list.
int MpsseEngine::FindDevices(uint16_t vendorId, uint16_t productId, std::vector<FtdiDeviceInfo>& devices) {
    devices.clear();
    for (const FtdiDeviceInfo& d : present)
        if (d.vendorId == vendorId && (productId == 0 || d.productId == productId))
            devices.push_back(d);
    return 0;
}

int MpsseEngine::Open(const FtdiDeviceInfo& device, FtdiChannel channel, bool& detachedSerialDriver) {
    detachedSerialDriver = false;
    if (unplugged_)
        return Gone();
    if (openResult < 0) {
        error_ =
            openResult == -EACCES ? "inappropriate permissions on device!" : "unable to claim usb device";
        return openResult;
    }
    (void)device;
    // The driver is reported as detached once: clearing the flag makes a later Open report false
    // unless the test sets it again.
    detachedSerialDriver = serialDriverBound;
    serialDriverBound = false;
    channel_ = channel;
    open_ = true;
    mpsse_ = false;
    // A freshly opened MPSSE: the clock divided by 5 on H chips, every line an input.
    divBy5_ = true;
    low_ = lowDir_ = high_ = highDir_ = 0;
    return 0;
}

int MpsseEngine::SetBitmode(uint8_t outputMask, uint8_t mode) {
    if (unplugged_)
        return Gone();
    (void)outputMask;
    // Any other mode switches MPSSE off, after which Process throws away the bytes it is given.
    mpsse_ = mode == mpsse::kBitmodeMpsse;
    return 0;
}

int MpsseEngine::SetLatencyTimer(uint8_t) {
    return unplugged_ ? Gone() : 0;
}

// Empties both directions, so a command that was waiting for room never runs. Pin levels, divisor
// and loopback stay as they are.
int MpsseEngine::Purge() {
    if (unplugged_)
        return Gone();
    pending_.clear();
    rx_.clear();
    return 0;
}

// Bytes are taken one by one so that an unplug can strike in the middle of a command. On a
// negative result, commands completed earlier in the same call have already run.
int MpsseEngine::Write(const uint8_t* data, size_t size) {
    if (unplugged_)
        return Gone();
    ++counters_.writes;
    for (size_t i = 0; i < size; ++i) {
        // Checked before the byte is taken: with a limit of 5, five bytes go in and the sixth
        // fails.
        if (taken_ >= unplugAfterBytes) {
            unplugged_ = true;
            open_ = false;
            return Gone();
        }
        pending_.push_back(data[i]);
        ++taken_;
        ++counters_.bytesIn;
        Process();
        // The chip takes no more while its input buffer is full: the bulk write stalls until
        // libusb gives up.
        if (pending_.size() > inputCapacity_) {
            error_ = "usb bulk write failed (LIBUSB_ERROR_TIMEOUT)";
            return -ETIMEDOUT;
        }
    }
    return static_cast<int>(size);
}

// Returns at once with what is there, 0 if nothing is, and ignores the time-out. Answers released
// by the Process call at the end come with the next Read, since the count is fixed before it.
int MpsseEngine::Read(uint8_t* data, size_t size, int) {
    if (unplugged_)
        return Gone();
    ++counters_.reads;
    const size_t n = std::min({size, rx_.size(), readChunk});
    std::copy_n(rx_.begin(), n, data);
    rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(n));
    counters_.bytesOut += n;
    Process(); // room in the buffer: waiting commands go on
    return static_cast<int>(n);
}

// Queued bytes are kept, but Process does nothing while the channel is closed.
void MpsseEngine::Close() {
    open_ = false;
    mpsse_ = false;
}

// Needs at least one byte in pending_. The opcode alone settles the size, except for byte-mode
// shifts, which also need their two length bytes.
size_t MpsseEngine::CommandSize() const {
    const uint8_t op = pending_[0];
    auto at = [&](size_t i) { return static_cast<size_t>(pending_[i]); };
    if (IsClockCommand(op)) {
        const bool bitMode = op & 0x02;
        const bool out = op & 0x10;
        if (bitMode)
            return out ? 3 : 2;
        if (pending_.size() < 3)
            return 0;
        // The shift binds tighter than the OR, so the low byte comes first: 19 02 00 gives n = 3
        // and a command of 6 bytes.
        const size_t n = (at(1) | at(2) << 8) + 1;
        return 3 + (out ? n : 0);
    }
    if (IsTmsCommand(op))
        return 3;
    switch (op) {
    case 0x80:
    case 0x82:
    case 0x86:
        return 3;
    // An unknown opcode is one byte long, so the byte after it is read as the next command.
    default:
        return 1;
    }
}

// Process calls this only once the whole command is queued, so the length bytes can be read
// unchecked. Outside the clock commands, 2 means that this chip rejects the opcode.
size_t MpsseEngine::AnswerSize() const {
    const uint8_t op = pending_[0];
    if (IsClockCommand(op)) {
        if (!(op & 0x20))
            return 0;
        if (op & 0x02)
            return 1;
        return (static_cast<size_t>(pending_[1]) | static_cast<size_t>(pending_[2]) << 8) + 1;
    }
    if (IsTmsCommand(op))
        return (op & 0x20) ? 1 : 0;
    const bool hChip = chip_ != FtdiChip::Ft2232C;
    switch (op) {
    case 0x80:
    case 0x84:
    case 0x85:
    case 0x86:
    case 0x87:
        return 0;
    case 0x81:
        return 1;
    case 0x82:
        return chip_ == FtdiChip::Ft4232H ? 2 : 0;
    case 0x83:
        return chip_ == FtdiChip::Ft4232H ? 2 : 1;
    case 0x8A:
    case 0x8B:
    case 0x8C:
    case 0x8D:
    case 0x96:
    case 0x97:
        return hChip ? 0 : 2;
    default:
        return 2; // 0xFA, opcode
    }
}

void MpsseEngine::Process() {
    while (!pending_.empty() && open_) {
        if (!mpsse_) {
            pending_.clear(); // not in MPSSE mode: the bytes would go out as serial data
            return;
        }
        // Size comes first, then room, and only then does the command leave the queue. A waiting
        // command therefore stays in front, and those behind it cannot overtake it.
        const size_t size = CommandSize();
        if (size == 0 || pending_.size() < size)
            return;
        const size_t answer = AnswerSize();
        // The whole answer must fit before the command starts: with 380 of 384 bytes in use, an
        // answer of five bytes waits. The counter goes up on each blocked pass, so one command can
        // add several stalls.
        if (rx_.size() + answer > rxCapacity_) {
            ++counters_.stalls;
            return; // waits until the host reads
        }
        std::vector<uint8_t> c(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size));
        // Clock commands are excluded because a two-byte read, such as 39 01 00, also answers two
        // bytes.
        if (answer == 2 && !IsClockCommand(c[0])) {
            // A command this chip does not know: 0xFA and the opcode, nothing else happens.
            rx_.push_back(0xFA);
            rx_.push_back(c[0]);
            continue;
        }
        Execute(c);
    }
}

// The clock level lives in tckHigh_, apart from low_, so that clocking never alters the value set
// for the low byte's TCK bit. With low_ 0x08, high_ 0x01 and TCK high the result is 0x0109.
uint16_t MpsseEngine::Levels() const {
    uint16_t levels = static_cast<uint16_t>(low_ | high_ << 8);
    if (tckHigh_)
        levels |= kTck;
    return levels;
}

void MpsseEngine::DrivePins() {
    // Without attached pins the commands still run and answer; only the line changes go nowhere.
    if (pins_)
        pins_->Drive(Levels(), static_cast<uint16_t>(lowDir_ | highDir_ << 8));
}

// One TCK cycle of a clock or TMS command. `outBit` goes to TDI (or TMS for a TMS command, whose
// TDI is `tdiHeld`); `inBit` receives TDO if the command reads.
void MpsseEngine::Clock(uint8_t op, bool outBit, bool tmsCommand, bool tdiHeld, bool& inBit) {
    const bool outOnFalling = op & 0x01;
    const bool readOnFalling = op & 0x04;
    const bool reads = op & 0x20;
    // Writes into low_, so TMS and TDI keep their last level after the command; a later data shift
    // runs with whatever TMS was left at.
    auto set = [&](uint16_t pin, bool level) {
        low_ = static_cast<uint16_t>(level ? (low_ | pin) : (low_ & ~pin));
    };
    // Loopback returns the current TDI level, and with no pins attached TDO reads high.
    auto tdo = [&]() {
        if (loopback_)
            return (low_ & kTdi) != 0;
        return pins_ ? pins_->ReadTdo() : true;
    };
    // A read-only shift leaves TDI at its previous level.
    const bool writesTdi = tmsCommand || (op & 0x10);
    ++counters_.tckCycles;
    if (outOnFalling) {
        // Falling edge of the previous clock and the new data in one change of the lines.
        tckHigh_ = false;
        if (tmsCommand) {
            set(kTms, outBit);
            set(kTdi, tdiHeld);
        } else if (writesTdi) {
            set(kTdi, outBit);
        }
        DrivePins();
        // Sampled before TCK is raised, so the bit is the one the target showed ahead of this
        // clock's rising edge.
        if (reads && !readOnFalling)
            inBit = tdo();
        // TCK stays high on return. The next pin change brings the falling edge, which saves a
        // separate Drive call per clock.
        tckHigh_ = true;
        DrivePins();
    } else {
        // Data that changes on the rising edge: the target takes the old level on that edge.
        tckHigh_ = false;
        DrivePins();
        if (reads && !readOnFalling)
            inBit = tdo();
        tckHigh_ = true;
        DrivePins();
        if (tmsCommand) {
            set(kTms, outBit);
            set(kTdi, tdiHeld);
        } else if (writesTdi) {
            set(kTdi, outBit);
        }
        DrivePins();
    }
    if (reads && readOnFalling) {
        // Sampled after the falling edge: the target has already put out its next bit.
        tckHigh_ = false;
        DrivePins();
        inBit = tdo();
    }
}

// Expects a complete command that this chip accepts; Process has checked both, so the operands are
// indexed directly.
void MpsseEngine::Execute(const std::vector<uint8_t>& c) {
    const uint8_t op = c[0];
    if (IsClockCommand(op)) {
        const bool bitMode = op & 0x02;
        const bool lsbFirst = op & 0x08;
        const bool out = op & 0x10;
        const bool in = op & 0x20;
        if (bitMode) {
            const int n = c[1] + 1; // 1..8
            const uint8_t data = out ? c[2] : 0;
            uint8_t answer = 0;
            // Shifting moves earlier bits along: reading 1, 0, 1 LSB first gives 0x80, 0x40, 0xA0,
            // so the first bit ends in bit 5. MSB first, the same bits give 0x05.
            for (int k = 0; k < n; ++k) {
                const bool bit = lsbFirst ? (data >> k) & 1 : (data >> (7 - k)) & 1;
                bool got = false;
                Clock(op, bit, false, false, got);
                // Bits come in from the top (LSB first) or the bottom (MSB first).
                answer = lsbFirst ? static_cast<uint8_t>(answer >> 1 | (got ? 0x80 : 0))
                                  : static_cast<uint8_t>(answer << 1 | (got ? 1 : 0));
            }
            if (in)
                rx_.push_back(answer);
            return;
        }
        const size_t n = (static_cast<size_t>(c[1]) | static_cast<size_t>(c[2]) << 8) + 1;
        // Whole bytes need no shifting, because each bit read goes straight to the place of the
        // bit sent in the same clock.
        for (size_t q = 0; q < n; ++q) {
            const uint8_t data = out ? c[3 + q] : 0;
            uint8_t answer = 0;
            for (int k = 0; k < 8; ++k) {
                const bool bit = lsbFirst ? (data >> k) & 1 : (data >> (7 - k)) & 1;
                bool got = false;
                Clock(op, bit, false, false, got);
                if (got)
                    answer = static_cast<uint8_t>(answer | (lsbFirst ? 1u << k : 0x80u >> k));
            }
            if (in)
                rx_.push_back(answer);
        }
        return;
    }
    if (IsTmsCommand(op)) {
        // Bit 7 of the data is one TDI level for all the clocks, while the TMS bits go out from
        // bit 0 up. 4B 01 83 makes two clocks with TMS 1, 1 and TDI high.
        const int n = (c[1] & 0x07) + 1;
        const bool tdi = (c[2] & 0x80) != 0;
        uint8_t answer = 0;
        for (int k = 0; k < n; ++k) {
            bool got = false;
            Clock(op, (c[2] >> k) & 1, true, tdi, got);
            answer = static_cast<uint8_t>(answer >> 1 | (got ? 0x80 : 0));
        }
        if (op & 0x20)
            rx_.push_back(answer);
        return;
    }
    switch (op) {
    case 0x80:
        // With the flag cleared, TCK takes its level from the value byte alone, and a falling edge
        // still due merges into this one pin change.
        tckHigh_ = false;
        low_ = c[1];
        lowDir_ = c[2];
        DrivePins();
        return;
    case 0x82:
        tckHigh_ = false;
        high_ = c[1];
        highDir_ = c[2];
        DrivePins();
        return;
    case 0x81: {
        if (tckHigh_) {
            tckHigh_ = false; // the last clock's falling edge comes before the pins are read
            DrivePins();
        }
        // Driven lines read back their own level and inputs read 1. Value 0x08 with direction 0x0B
        // gives 0xFC; a low TDO then turns it into 0xF8.
        uint8_t pins = static_cast<uint8_t>((low_ & lowDir_) | (~lowDir_ & 0xFF));
        const bool tdo = loopback_ ? (low_ & kTdi) != 0 : (pins_ ? pins_->ReadTdo() : true);
        pins = static_cast<uint8_t>(tdo ? (pins | kTdo) : (pins & ~kTdo));
        rx_.push_back(pins);
        return;
    }
    case 0x83:
        // Same rule as the low byte, without the clock and TDO steps, as neither line is in this
        // byte.
        rx_.push_back(static_cast<uint8_t>((high_ & highDir_) | (~highDir_ & 0xFF)));
        return;
    case 0x84:
        loopback_ = true;
        return;
    case 0x85:
        loopback_ = false;
        return;
    case 0x86:
        // Low byte first, so 86 04 00 sets 4. The divisor changes what TckHz reports, not how the
        // clocks run, as no time passes in the model.
        divisor_ = static_cast<uint16_t>(c[1] | c[2] << 8);
        return;
    case 0x8A:
        divBy5_ = false;
        return;
    case 0x8B:
        divBy5_ = true;
        return;
    default:
        return; // 0x87, three-phase and adaptive clocking: nothing the lines show here
    }
}

} // namespace velmora::test
