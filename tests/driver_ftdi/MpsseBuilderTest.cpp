// The MPSSE command builder on its own (this program links nothing else): the bytes of every
// command as FTDI's AN_108 defines them, the clock divisor, and the commands and answer positions
// of whole pin streams.

#include "driver/ftdi/MpsseBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Turns bytes into uppercase hex pairs with one space between them, so 0x19, 0x02 becomes "19 02"
// and an empty vector an empty string. Comparing text lets a failed expectation show the whole
// command.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        // Two digits, the space and the terminating null fill these four chars exactly.
        char h[4];
        std::snprintf(h, sizeof h, "%02X ", b);
        text += h;
    }
    // Every byte leaves a space behind it, and pop_back on an empty string is undefined, hence the
    // check.
    if (!text.empty())
        text.pop_back();
    return text;
}

TEST(MpsseBuilder, CommandsAreAn108Bytes) {
    struct Case {
        const char* name;
        // Commands without an answer use the comma operator to give 0, so all cases share one
        // signature.
        std::function<uint32_t(MpsseBuilder&)> add; // returns the answer position it gives
        std::string bytes;
        uint32_t answerBytes;
        // For a bit read the position follows from the shift direction: three bits end at the top
        // of their byte, so the first is bit 8 - 3 = 5, and a single bit is bit 7.
        uint32_t position; // answer byte, or answer bit for the bit and TMS reads
    };
    const uint8_t three[] = {0x01, 0x02, 0x03};
    const std::vector<Case> cases = {
        {"set low byte: value, direction", [](MpsseBuilder& b) { return b.SetLow(0x08, 0x0B), 0u; },
         "80 08 0B", 0, 0},
        {"set high byte", [](MpsseBuilder& b) { return b.SetHigh(0x01, 0x81), 0u; }, "82 01 81", 0, 0},
        {"read low byte", [](MpsseBuilder& b) { return b.GetLow(); }, "81", 1, 0},
        {"read high byte", [](MpsseBuilder& b) { return b.GetHigh(); }, "83", 1, 0},
        {"bytes out, length n-1 low first", [&](MpsseBuilder& b) { return b.BytesOut(three, 3), 0u; },
         "19 02 00 01 02 03", 0, 0},
        {"bytes in and out answer one byte each", [&](MpsseBuilder& b) { return b.BytesInOut(three, 2); },
         "39 01 00 01 02", 2, 0},
        {"bits out, n-1", [](MpsseBuilder& b) { return b.BitsOut(0x05, 3), 0u; }, "1B 02 05", 0, 0},
        {"bits in: n bits end at the top", [](MpsseBuilder& b) { return b.BitsInOut(0x05, 3); }, "3B 02 05",
         1, 5},
        {"one bit in sits in bit 7", [](MpsseBuilder& b) { return b.BitsInOut(0x01, 1); }, "3B 00 01", 1, 7},
        {"TMS out: bit 7 holds TDI", [](MpsseBuilder& b) { return b.TmsOut(0x03, 2, true), 0u; }, "4B 01 83",
         0, 0},
        {"TMS out with TDI low", [](MpsseBuilder& b) { return b.TmsOut(0x1F, 6, false), 0u; }, "4B 05 1F", 0,
         0},
        {"TMS with a read: the last bit of a shift",
         [](MpsseBuilder& b) { return b.TmsInOut(0x01, 1, true); }, "6B 00 81", 1, 7},
        {"send immediate", [](MpsseBuilder& b) { return b.SendImmediate(), 0u; }, "87", 0, 0},
        {"marker: an unknown opcode answers two bytes", [](MpsseBuilder& b) { return b.Marker(); }, "AA", 2,
         0},
        {"clock on an H chip: 60 MHz base, adaptive and 3-phase off, loopback off",
         [](MpsseBuilder& b) { return b.SetClock(true, 4), 0u; }, "8A 97 8D 85 86 04 00", 0, 0},
        {"clock on the FT2232C/D: loopback off and the divisor only",
         [](MpsseBuilder& b) { return b.SetClock(false, 0x1234), 0u; }, "85 86 34 12", 0, 0},
    };
    // Each case gets its own builder, because both the bytes and the answer positions count from
    // the start of the builder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MpsseBuilder b;
        const uint32_t position = c.add(b);
        EXPECT_EQ(Hex(b.Bytes()), c.bytes);
        EXPECT_EQ(b.AnswerBytes(), c.answerBytes);
        EXPECT_EQ(position, c.position);
    }
}

// The 16-bit length field holds n-1, so one command carries at most 0x10000 bytes. One byte more
// forces a second command with its own three-byte header.
TEST(MpsseBuilder, LongShiftsSplitAtTheLengthField) {
    const std::vector<uint8_t> data(0x10001, 0x5A);
    MpsseBuilder b;
    EXPECT_EQ(b.BytesInOut(data.data(), data.size()), 0u);
    const std::vector<uint8_t>& out = b.Bytes();
    // The first command fills offsets 0 to 0x10002 (3 + 0x10000 bytes), which puts the second
    // header at 0x10003 and its only data byte at 0x10006.
    ASSERT_EQ(out.size(), 3u + 0x10000u + 3u + 1u);
    EXPECT_EQ(Hex({out[0], out[1], out[2]}), "39 FF FF");
    EXPECT_EQ(Hex({out[0x10003], out[0x10004], out[0x10005], out[0x10006]}), "39 00 00 5A");
    // The split does not show in the answers: they add up to one byte for each byte sent, and the
    // position returned is that of the first.
    EXPECT_EQ(b.AnswerBytes(), 0x10001u);
}

// Positions handed out by a separate builder are relative to that builder. Append returns the
// answer byte where its commands now start, and the caller has to add that offset.
TEST(MpsseBuilder, AnswersOfAppendedCommandsFollowEarlierOnes) {
    MpsseBuilder batch;
    batch.GetLow();
    MpsseBuilder scan;
    const uint32_t bit = scan.BitsInOut(0x00, 2);
    // GetLow already answers one byte, so the answers of the scan begin at byte 1. The marker then
    // follows at byte 2 and its two-byte reply makes four in all.
    EXPECT_EQ(batch.Append(scan), 1u);
    const uint32_t marker = batch.Marker();
    EXPECT_EQ(Hex(batch.Bytes()), "81 3B 01 00 AA");
    EXPECT_EQ(batch.AnswerBytes(), 4u);
    EXPECT_EQ(marker, 2u);

    // The pins, the two bits at the top of their byte (TDO 0 then 1), the marker's reply.
    const std::vector<uint8_t> answer = {0x04, 0x80, 0xFA, 0xAA};
    // Byte offset 1 is 8 bits, and the first of two bits sits at 6, so bits 14 and 15 are looked
    // up: bits 6 and 7 of 0x80, which are 0 and 1.
    EXPECT_FALSE(MpsseBuilder::AnswerBit(answer, 8 + bit));
    EXPECT_TRUE(MpsseBuilder::AnswerBit(answer, 8 + bit + 1));
    EXPECT_TRUE(MpsseBuilder::MarkerAt(answer, marker));
    // A marker match needs both 0xFA and 0xAA in sequence. Byte 1 is 0x80, and in the last check
    // below 0xFA is followed by a different opcode.
    EXPECT_FALSE(MpsseBuilder::MarkerAt(answer, 1));
    EXPECT_FALSE(MpsseBuilder::MarkerAt(answer, 3)); // past the end
    EXPECT_FALSE(MpsseBuilder::MarkerAt({0xFA, 0x81}, 0));

    batch.Clear();
    EXPECT_TRUE(batch.Empty());
    EXPECT_EQ(batch.AnswerBytes(), 0u);
}

// TCK is 30 MHz / (divisor + 1) on H chips and 6 MHz / (divisor + 1) otherwise, so the division
// has to round up. For 7000 kHz, 30000 / 7000 is 4.28, taken as 5, which gives divisor 4 and 6
// MHz; rounding down would give 7.5 MHz.
TEST(MpsseBuilder, DivisorNeverClocksFasterThanAsked) {
    struct Case {
        uint32_t khz;
        bool highSpeed;
        uint16_t divisor;
        uint32_t hz;
    };
    // The edges are covered too: a request above the maximum gets divisor 0, and a request of 0
    // gets the slowest clock, where 30000000 / 65536 is cut to 457 Hz.
    const std::vector<Case> cases = {
        {30000, true, 0, 30000000}, {60000, true, 0, 30000000}, {6000, true, 4, 6000000},
        {7000, true, 4, 6000000},   {5999, true, 5, 5000000},   {1, true, 29999, 1000},
        {6000, false, 0, 6000000},  {1000, false, 5, 1000000},  {1, false, 5999, 1000},
        {0, true, 0xFFFF, 457},     {0, false, 0xFFFF, 91},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.khz) + (c.highSpeed ? " kHz, H chip" : " kHz, FT2232C/D"));
        const uint16_t divisor = MpsseBuilder::DivisorFor(c.khz, c.highSpeed);
        EXPECT_EQ(divisor, c.divisor);
        EXPECT_EQ(MpsseBuilder::TckHz(divisor, c.highSpeed), c.hz);
        // Zero is left out because even the slowest clock is faster than 0 Hz.
        if (c.khz > 0) {
            EXPECT_LE(MpsseBuilder::TckHz(divisor, c.highSpeed), c.khz * 1000u);
        }
    }
}

// Pin streams: `tms` and `tdi` give each clock's levels as characters, `read` marks the clocks
// whose TDO is wanted ('r').
struct Stream {
    const char* name;
    // TMS level on the line before the first clock; it decides whether a data shift may start at
    // once.
    bool tmsBefore;
    std::string tms, tdi, read;
    std::string bytes;
    // Answer positions in bits, byte * 8 + bit, in the order of the clocks marked for reading.
    std::vector<uint32_t> readBits;
    bool tmsAfter;
};

// The length of `tms` sets the number of clocks, so `tdi` must be as long. `read` may be shorter
// or empty, and clocks past its end are not read.
std::vector<MpsseClock> ClocksOf(const Stream& s) {
    std::vector<MpsseClock> clocks;
    for (size_t i = 0; i < s.tms.size(); ++i)
        clocks.push_back(MpsseClock{s.tms[i] == '1', s.tdi[i] == '1', i < s.read.size() && s.read[i] == 'r'});
    return clocks;
}

// Data shifts do not move TMS, so clocks with TMS low can use them only once the line is low;
// other clocks need TMS commands, which hold one TDI level each. Full groups of eight data clocks
// become byte commands and the remainder bit commands, with a new command where reading starts or
// stops.
TEST(MpsseBuilder, PinStreamsBecomeShiftsAndTmsMoves) {
    const std::vector<Stream> streams = {
        {"a shift read whole, its last bit on TMS",
         false,
         "0000000000001",
         "1010010110111",
         "rrrrrrrrrrrrr",
         // TDI 1,0,1,0,0,1,0,1 LSB first = A5; then 1,0,1,1 = 0D; the last bit with TMS high.
         "39 00 00 A5 3B 03 0D 6B 00 81",
         {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 23},
         true},
        {"only the bits wanted are read",
         false,
         "00000000000000000000",
         "11111111011000000001",
         ".........rr.........",
         "19 00 00 FF 1B 00 00 3B 01 03 19 00 00 00 1B 00 01",
         {6, 7},
         false},
        {"a reset walk: six TMS bits per command at most",
         true,
         "11111111",
         "00000000",
         "",
         "4B 05 3F 4B 01 03",
         {},
         true},
        {"a change of TDI starts a new TMS command", true, "111", "001", "", "4B 01 03 4B 00 81", {}, true},
        {"TMS high before: its first low clock is a TMS move, then data",
         true,
         "000",
         "011",
         "",
         "4B 00 00 1B 01 03",
         {},
         false},
        {"into Shift-DR, three bits out, the last one read, back to Run-Test/Idle",
         true,
         "1000110",
         "0000100",
         "....r..",
         "4B 01 01 1B 01 00 6B 00 81 4B 01 01",
         {7},
         false},
    };
    for (const Stream& s : streams) {
        SCOPED_TRACE(s.name);
        MpsseBuilder b;
        std::vector<uint32_t> readBits;
        // This call fills both the builder and readBits, so it has to come before the two checks
        // below. It returns the TMS level left by the last clock.
        EXPECT_EQ(b.Clocks(ClocksOf(s), s.tmsBefore, readBits), s.tmsAfter);
        EXPECT_EQ(Hex(b.Bytes()), s.bytes);
        EXPECT_EQ(readBits, s.readBits);
    }
}

} // namespace
} // namespace velmora
