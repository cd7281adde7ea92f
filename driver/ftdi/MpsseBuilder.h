#pragma once
// MPSSE command building: the bytes an FTDI chip's MPSSE engine takes (FTDI AN_108), how many
// answer bytes each command brings and where a TDO bit sits in them. Plain bytes in a buffer, no
// USB: whatever library carries them to the chip (libftdi, FTDI's own driver) sends Bytes() and
// reads AnswerBytes() back.
//
// Shifts are LSB first with TDI changing on the falling edge of TCK and TDO sampled on the rising
// edge: TCK idles low and the target samples TDI and TMS on the rising edge, as the TAP wants.
// Answer positions are counted from the builder's first answer byte; Append tells where another
// builder's answers start inside this one's.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora {

namespace mpsse {
constexpr uint8_t kBytesOut = 0x19;   // n-1 (16 bit), bytes
constexpr uint8_t kBitsOut = 0x1B;    // n-1 (0..7), byte
constexpr uint8_t kBytesInOut = 0x39; // n-1 (16 bit), bytes; answers n bytes
constexpr uint8_t kBitsInOut = 0x3B;  // n-1, byte; answers 1 byte, the bits at its top
constexpr uint8_t kTmsOut = 0x4B;     // n-1 (0..6), TMS bits LSB first, bit 7 = TDI held
constexpr uint8_t kTmsInOut = 0x6B;   // the same, answering the TDO bits like kBitsInOut
constexpr uint8_t kSetLow = 0x80;     // value, direction (1 = output)
constexpr uint8_t kGetLow = 0x81;     // answers the pins
constexpr uint8_t kSetHigh = 0x82;
constexpr uint8_t kGetHigh = 0x83;
constexpr uint8_t kLoopbackOn = 0x84;
constexpr uint8_t kLoopbackOff = 0x85;
constexpr uint8_t kDivisor = 0x86; // low, high: TCK = base / ((1 + divisor) * 2)
constexpr uint8_t kSendImmediate = 0x87;
constexpr uint8_t kDiv5Off = 0x8A; // H chips: 60 MHz base
constexpr uint8_t kDiv5On = 0x8B;
constexpr uint8_t kThreePhaseOn = 0x8C;
constexpr uint8_t kThreePhaseOff = 0x8D;
constexpr uint8_t kAdaptiveOn = 0x96;
constexpr uint8_t kAdaptiveOff = 0x97;
constexpr uint8_t kBadCommand = 0xFA; // the chip's answer to an unknown opcode: 0xFA, opcode
// An opcode no MPSSE knows, sent to mark a place in the answer stream.
constexpr uint8_t kMarker = 0xAA;
// The longest TMS command used: with 7 bits some chips also drive bit 7 (TDI) onto TMS.
constexpr size_t kTmsBitsMax = 6;
} // namespace mpsse

// One TCK cycle of a JTAG pin stream: TMS and TDI at its rising edge, and whether TDO is read.
struct MpsseClock {
    bool tms;
    bool tdi;
    bool read;
};

class MpsseBuilder {
public:
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    size_t Size() const { return bytes_.size(); }
    bool Empty() const { return bytes_.empty(); }
    // The answer bytes the commands so far bring, all of them before the chip answers anything
    // sent later.
    uint32_t AnswerBytes() const { return answerBytes_; }
    void Clear();
    // Appends `other`'s commands; returns the answer byte at which its answers start.
    uint32_t Append(const MpsseBuilder& other);

    // GPIO: the low byte (xDBUS0..7) and the high byte (xCBUS0..7), levels and directions
    // (1 = output). The reads return the answer byte that holds the levels.
    void SetLow(uint8_t levels, uint8_t outputs);
    void SetHigh(uint8_t levels, uint8_t outputs);
    uint32_t GetLow();
    uint32_t GetHigh();

    // TCK: on H chips the 60 MHz base (divide by 5 off), adaptive and three-phase clocking off;
    // then loopback off and the divisor. The FT2232C/D knows only the last two (12 MHz base).
    void SetClock(bool highSpeed, uint16_t divisor);
    // The divisor for a TCK of at most `khz` (the fastest such; the slowest the chip has when
    // none is that slow), and the TCK a divisor gives, in Hz.
    static uint16_t DivisorFor(uint32_t khz, bool highSpeed);
    static uint32_t TckHz(uint16_t divisor, bool highSpeed);

    // Data shifts with TMS unchanged. Bytes: any number, LSB first. Bits: 1..8 of `bits`, LSB
    // first. BytesInOut returns the answer byte of the first byte read; BitsInOut returns the
    // answer bit position (byte * 8 + bit) of the first bit read: bit-mode answers arrive shifted
    // in from the top, n bits in bits 8-n .. 7.
    void BytesOut(const uint8_t* data, size_t count);
    uint32_t BytesInOut(const uint8_t* data, size_t count);
    void BitsOut(uint8_t bits, size_t count);
    uint32_t BitsInOut(uint8_t bits, size_t count);
    // TMS moves: 1..6 bits of `tms`, LSB first, with TDI held at `tdi` all the while (the last bit
    // of a shift goes this way, leaving the Shift state). TmsInOut reads TDO on each clock and
    // returns the answer bit position of the first, as BitsInOut does.
    void TmsOut(uint8_t tms, size_t count, bool tdi);
    uint32_t TmsInOut(uint8_t tms, size_t count, bool tdi);

    // A whole pin stream, TMS starting at `tmsLevel`: runs of clocks with TMS low go out as data
    // shifts (reading only from the first to the last bit wanted), the rest as TMS moves. The
    // answer bit position of every clock marked `read` is appended to `readBits`, in order.
    // Returns the TMS level after the last clock.
    bool Clocks(const std::vector<MpsseClock>& clocks, bool tmsLevel, std::vector<uint32_t>& readBits);

    // Makes the chip send its answers now instead of when its latency timer runs out.
    void SendImmediate();
    // An opcode the MPSSE does not know: the chip answers kBadCommand and the opcode, which
    // proves that the answers before it are in step. Returns the answer byte of kBadCommand.
    uint32_t Marker(uint8_t opcode = mpsse::kMarker);

    // Decoding: the TDO bit at an answer bit position; whether a marker's two answer bytes stand
    // at `at`.
    static bool AnswerBit(const std::vector<uint8_t>& answer, uint32_t bit);
    static bool MarkerAt(const std::vector<uint8_t>& answer, uint32_t at, uint8_t opcode = mpsse::kMarker);

private:
    void Length16(size_t count);

    std::vector<uint8_t> bytes_;
    uint32_t answerBytes_ = 0;
};

} // namespace velmora
