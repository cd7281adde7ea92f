// The MPSSE engine model against FTDI's documented behaviour, on its own: the back end's tests
// are only as good as this model.

#include "MpsseEngine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace velmora::test {
namespace {

// A target whose TDO toggles at every falling edge of TCK, as a TAP's output changes there:
// read before the rising edge, bit k is k & 1; read after the falling edge, it is (k + 1) & 1.
class EdgeCounter : public IMpssePins {
public:
    void Drive(uint16_t levels, uint16_t) override {
        const bool tck = levels & 1;
        if (tck && !tck_)
            ++rises;
        if (!tck && tck_)
            tdo_ = rises & 1;
        tck_ = tck;
        ++drives;
    }
    bool ReadTdo() override { return tdo_; }
    int rises = 0;
    int drives = 0;

private:
    bool tck_ = false;
    bool tdo_ = false;
};

struct Engine {
    MpsseEngine chip;
    EdgeCounter pins;
    explicit Engine(FtdiChip kind = FtdiChip::Ft2232H) : chip(kind) {
        bool detached = false;
        chip.Open(chip.present[0], FtdiChannel::A, detached);
        chip.SetBitmode(0, mpsse::kBitmodeMpsse);
        chip.SetPins(&pins);
    }
    std::vector<uint8_t> Send(std::vector<uint8_t> commands) {
        EXPECT_EQ(chip.Write(commands.data(), commands.size()), static_cast<int>(commands.size()));
        std::vector<uint8_t> answer(8192);
        const int n = chip.Read(answer.data(), answer.size(), 0);
        answer.resize(static_cast<size_t>(n < 0 ? 0 : n));
        return answer;
    }
};

TEST(MpsseEngine, AnswersCommandsAsDocumented) {
    struct Case {
        const char* name;
        FtdiChip chip;
        std::vector<uint8_t> commands;
        std::vector<uint8_t> answer;
    };
    const std::vector<Case> cases = {
        {"unknown opcode", FtdiChip::Ft2232H, {0xAA, 0x87}, {0xFA, 0xAA}},
        {"H-chip set-up on an FT2232D",
         FtdiChip::Ft2232C,
         {0x8A, 0x97, 0x8D},
         {0xFA, 0x8A, 0xFA, 0x97, 0xFA, 0x8D}},
        {"H-chip set-up on an H chip", FtdiChip::Ft232H, {0x8A, 0x97, 0x8D}, {}},
        {"no high byte on an FT4232H", FtdiChip::Ft4232H, {0x83}, {0xFA, 0x83}},
        // Loopback: TDO reads TDI. Two bytes (length 1 = n - 1), LSB first.
        {"loopback bytes", FtdiChip::Ft2232H, {0x84, 0x39, 0x01, 0x00, 0x5C, 0xA3}, {0x5C, 0xA3}},
        // 3 bits of 0b101, LSB first: they arrive from the top, the first one in bit 5.
        {"loopback bits from the top", FtdiChip::Ft2232H, {0x84, 0x3B, 0x02, 0x05}, {0xA0}},
        // MSB-first bits arrive from the bottom.
        {"loopback bits msb first", FtdiChip::Ft2232H, {0x84, 0x33, 0x02, 0xA0}, {0x05}},
        // A TMS read with TDI (bit 7) held high reads ones: 4 bits, in bits 4..7.
        {"loopback tms read", FtdiChip::Ft2232H, {0x84, 0x6B, 0x03, 0x80}, {0xF0}},
        // On the rising edge bit k reads k & 1, on the falling edge (k + 1) & 1.
        {"read on the rising edge", FtdiChip::Ft2232H, {0x39, 0x00, 0x00, 0x00}, {0xAA}},
        {"read on the falling edge", FtdiChip::Ft2232H, {0x3D, 0x00, 0x00, 0x00}, {0x55}},
        {"pins read", FtdiChip::Ft2232H, {0x80, 0x09, 0x0B, 0x81}, {0xF9}},
    };
    for (const Case& c : cases) {
        Engine e(c.chip);
        EXPECT_EQ(e.Send(c.commands), c.answer) << c.name;
    }
}

TEST(MpsseEngine, ClocksEachBitAsTwoLineChangesAndDivisorSetsTheRate) {
    Engine e;
    e.Send({0x8A, 0x86, 0x04, 0x00, 0x19, 0x00, 0x00, 0xFF, 0x4B, 0x02, 0x07});
    EXPECT_EQ(e.pins.rises, 8 + 3);
    EXPECT_EQ(e.pins.drives, 2 * (8 + 3));
    EXPECT_EQ(e.chip.TckHz(), 6000000u); // 60 MHz / ((1 + 4) * 2)
    e.Send({0x8B});
    EXPECT_EQ(e.chip.TckHz(), 1200000u);
}

TEST(MpsseEngine, FullReceiveBufferHoldsCommandsUntilTheHostReads) {
    Engine e(FtdiChip::Ft232H); // 1 KB receive buffer
    std::vector<uint8_t> reads(1024 + 10, 0x81);
    ASSERT_EQ(e.chip.Write(reads.data(), reads.size()), static_cast<int>(reads.size()));
    EXPECT_EQ(e.chip.ReceiveBuffered(), 1024u);
    EXPECT_EQ(e.chip.InputPending(), 10u);
    std::vector<uint8_t> answer(2048);
    EXPECT_EQ(e.chip.Read(answer.data(), 100, 0), 100);
    EXPECT_EQ(e.chip.InputPending(), 0u) << "reading made room: the waiting commands ran";

    // A batch whose answers overflow both buffers cannot be written without reading.
    Engine f(FtdiChip::Ft232H);
    std::vector<uint8_t> many(4096, 0x81);
    EXPECT_EQ(f.chip.Write(many.data(), many.size()), -ETIMEDOUT);
}

TEST(MpsseEngine, ShortReadsAndUnplugging) {
    Engine e;
    e.chip.readChunk = 3;
    const std::vector<uint8_t> commands = {0x84, 0x39, 0x04, 0x00, 1, 2, 3, 4, 5};
    ASSERT_EQ(e.chip.Write(commands.data(), commands.size()), 9);
    uint8_t answer[8] = {};
    EXPECT_EQ(e.chip.Read(answer, 8, 0), 3);
    EXPECT_EQ(e.chip.Read(answer + 3, 5, 0), 2);
    EXPECT_EQ(std::vector<uint8_t>(answer, answer + 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(e.chip.Read(answer, 8, 0), 0) << "nothing left";

    e.chip.unplugAfterBytes = e.chip.Counters().bytesIn + 2;
    const std::vector<uint8_t> more = {0x81, 0x81, 0x81};
    EXPECT_EQ(e.chip.Write(more.data(), more.size()), -ENODEV);
    EXPECT_EQ(e.chip.Read(answer, 8, 0), -ENODEV);
}

} // namespace
} // namespace velmora::test
