#pragma once
// A model of an FTDI chip's MPSSE engine behind the libftdi-shaped interface the FTDI back end
// uses, written from FTDI's documented command set (AN_108) rather than from the back end:
//   - 0x80..0x83 set and read the low and high GPIO bytes; 0x84/0x85 loopback; 0x86 divisor;
//     0x87 send immediate; on H chips 0x8A/0x8B, 0x8C/0x8D, 0x96/0x97 (bad commands elsewhere);
//   - the clock commands 0x10..0x3F (bit 0: TDI changes on the falling edge, bit 1: bit mode,
//     bit 2: TDO read on the falling edge, bit 3: LSB first, bit 4: TDI out, bit 5: TDO in) and
//     the TMS commands 0x4A/0x4B/0x6A/0x6B/0x6E/0x6F (bit 7 of the data holds TDI);
//   - lengths sent as n-1; a bit-mode or TMS read answers one byte with the bits shifted in from
//     the top (LSB first: the first bit ends in bit 8-n); an unknown opcode answers 0xFA, opcode;
//   - a finite receive buffer (chip to host): a command whose answer does not fit waits until the
//     host reads, and the commands behind it wait too; once the chip's input buffer is full as
//     well, a write cannot complete and fails as libusb's write time-out.
// TCK idles low. Each clock is one write of the lines with TCK low (the previous clock's falling
// edge and the new TDI/TMS), a TDO read when the command samples on the rising edge, and one
// write with TCK high; the falling edge after a command's last clock is folded into the next pin
// change. The lines go to IMpssePins (the tests wire them to a simulated box's cable).

#include "driver/ftdi/FtdiUsb.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <vector>

namespace velmora::test {

// The GPIO lines of the channel as levels: bit 0..7 xDBUS0..7, bit 8..15 xCBUS0..7.
class IMpssePins {
public:
    virtual ~IMpssePins() = default;
    // The lines changed (one port write on the box side); `outputs` has 1 for each driven line.
    virtual void Drive(uint16_t levels, uint16_t outputs) = 0;
    // The level of ADBUS2 (TDO).
    virtual bool ReadTdo() = 0;
};

struct MpsseCounters {
    uint64_t writes = 0;    // Write calls
    uint64_t reads = 0;     // Read calls
    uint64_t bytesIn = 0;   // command bytes taken
    uint64_t bytesOut = 0;  // answer bytes read by the host
    uint64_t tckCycles = 0; // TCK clocks made
    uint64_t stalls = 0;    // commands that waited for room in the receive buffer
};

class MpsseEngine : public IFtdiUsb {
public:
    explicit MpsseEngine(FtdiChip chip = FtdiChip::Ft2232H);

    // --- the USB side the tests arrange ---
    std::vector<FtdiDeviceInfo> present; // what FindDevices sees (one adapter of `chip` by default)
    int openResult = 0;                  // e.g. -EACCES, -EBUSY
    bool serialDriverBound = false;      // the kernel's serial driver holds the channel
    size_t readChunk = std::numeric_limits<size_t>::max();            // at most this many bytes per Read
    uint64_t unplugAfterBytes = std::numeric_limits<uint64_t>::max(); // gone after this many taken

    void SetPins(IMpssePins* pins) { pins_ = pins; }
    // Plugged in again after unplugging: a fresh device, closed, its buffers empty, staying in.
    void Replug();

    // --- what the chip saw ---
    const MpsseCounters& Counters() const { return counters_; }
    bool IsOpen() const { return open_; }
    FtdiChannel OpenedChannel() const { return channel_; }
    bool Mpsse() const { return mpsse_; }
    uint16_t Divisor() const { return divisor_; }
    bool DivideBy5() const { return divBy5_; }
    bool Loopback() const { return loopback_; }
    bool Unplugged() const { return unplugged_; }
    // The TCK frequency the chip runs at, in Hz.
    uint32_t TckHz() const;
    size_t ReceiveBuffered() const { return rx_.size(); }
    size_t InputPending() const { return pending_.size(); }

    // IFtdiUsb
    int FindDevices(uint16_t vendorId, uint16_t productId, std::vector<FtdiDeviceInfo>& devices) override;
    int Open(const FtdiDeviceInfo& device, FtdiChannel channel, bool& detachedSerialDriver) override;
    int SetBitmode(uint8_t outputMask, uint8_t mode) override;
    int SetLatencyTimer(uint8_t milliseconds) override;
    int Purge() override;
    int Write(const uint8_t* data, size_t size) override;
    int Read(uint8_t* data, size_t size, int timeoutMs) override;
    void Close() override;
    std::string ErrorText() const override { return error_; }

private:
    // Bytes the command at pending_[0] needs in all (0: unknown until more bytes come).
    size_t CommandSize() const;
    // Bytes it answers.
    size_t AnswerSize() const;
    void Process();
    void Execute(const std::vector<uint8_t>& c);
    void Clock(uint8_t op, bool outBit, bool tmsCommand, bool tdiHeld, bool& inBit);
    void DrivePins();
    uint16_t Levels() const;
    int Gone();

    FtdiChip chip_;
    IMpssePins* pins_ = nullptr;
    bool open_ = false;
    bool mpsse_ = false;
    bool unplugged_ = false;
    FtdiChannel channel_ = FtdiChannel::A;
    uint16_t low_ = 0, lowDir_ = 0, high_ = 0, highDir_ = 0;
    bool tckHigh_ = false; // after a clock: TCK still high until the next pin change
    uint16_t divisor_ = 0;
    bool divBy5_ = true;
    bool loopback_ = false;
    std::deque<uint8_t> pending_; // command bytes taken but not executed
    std::deque<uint8_t> rx_;      // answers waiting for the host
    size_t rxCapacity_;
    size_t inputCapacity_;
    uint64_t taken_ = 0;
    MpsseCounters counters_;
    std::string error_;
};

} // namespace velmora::test
