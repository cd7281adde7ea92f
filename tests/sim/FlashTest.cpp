// The flash chips through bus cycles made of boundary-scan exchanges.
#include "SimHarness.h"

namespace velmora::sim::test {
namespace {

int Count(const Box& box, ViolationKind kind) {
    int n = 0;
    for (const Violation& v : box.Violations())
        n += v.kind == kind;
    return n;
}

struct FlashBench {
    BoxFolder folder;
    std::unique_ptr<Box> box;
    Master m;
    explicit FlashBench(const Config& config = Config{}) : folder(config), box(folder.Open()), m(*box) {
        m.EnterExtest();
    }
    uint16_t Word(int chip, uint32_t w) const { return box->FlashWord(static_cast<SimChip>(chip), w); }
    void Identify(int chip) {
        m.Prepare(chip);
        m.Unlock();
        m.Write(0x5555, 0x0090);
    }
    void Erase(uint32_t sectorStartByte) {
        m.Unlock();
        m.Write(0x5555, 0x8080);
        m.Unlock();
        m.Write(sectorStartByte / 2, 0x0030);
    }
    void Program(uint32_t word, uint16_t value) {
        m.Unlock();
        m.Write(0x5555, 0x00A0);
        m.Write(word, value);
    }
};

TEST(SimFlash, ReadsTheImageOnWalkingAddressLines) {
    FlashBench b;
    for (int chip = 0; chip < 2; ++chip) {
        b.m.img = SafeImage();
        b.m.Select(chip);
        for (int j = -1; j < 20; ++j) {
            const uint32_t w = j < 0 ? 0 : (1u << j);
            EXPECT_EQ(b.m.Read(w), b.Word(chip, w)) << "chip " << chip << " word " << w;
        }
    }
    EXPECT_EQ(b.box->ViolationCount(), 0u);
}

TEST(SimFlash, IdentifiesWithCodesAndProtectionWords) {
    Config config;
    config.faults.chip[1].protectedSectors = (uint64_t{1} << 0) | (uint64_t{1} << 9) | (uint64_t{1} << 39);
    FlashBench b(config);
    for (int chip = 0; chip < 2; ++chip) {
        b.Identify(chip);
        EXPECT_EQ(b.m.Read(0), 0x001F);
        EXPECT_EQ(b.m.Read(1), 0x00C0);
        for (int s : {0, 1, 8, 9, 10, 39}) {
            const uint32_t start = s < 8    ? s * 0x2000u
                                   : s < 10 ? 0x10000u + (s - 8) * 0x8000u
                                            : 0x20000u + (s - 10) * 0x10000u;
            const bool prot = chip == 1 && (s == 0 || s == 9 || s == 39);
            EXPECT_EQ(b.m.Read(start / 2 + 2), prot ? 0x0001 : 0x0000) << "chip " << chip << " sector " << s;
        }
        b.m.Write(0, 0x00F0); // back to read mode
        EXPECT_EQ(b.m.Read(0), b.Word(chip, 0));
    }
    EXPECT_EQ(b.box->GetCounters().chip[0].idEntries, 1u);
    EXPECT_EQ(b.box->ViolationCount(), 0u);
}

TEST(SimFlash, CycleLogHoldsTheExactCommandWords) {
    FlashBench b;
    b.box->ClearCycleLog();
    b.Identify(1);
    std::vector<BusCycle> writes;
    for (const BusCycle& c : b.box->CycleLog())
        if (c.kind != CycleKind::Read)
            writes.push_back(c);
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0].target, CycleTarget::Latch);
    EXPECT_EQ(writes[0].data, 0xB2);
    const std::pair<uint32_t, uint16_t> expected[] = {{0x5555, 0xAAAA}, {0xAAAA, 0x5555}, {0x5555, 0x0090}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(writes[i + 1].target, CycleTarget::U203);
        EXPECT_EQ(writes[i + 1].address, expected[i].first);
        EXPECT_EQ(writes[i + 1].data, expected[i].second);
    }
    EXPECT_EQ(b.box->LatchValue(), 0xB2);
}

TEST(SimFlash, EraseShowsStatusUntilDoneThenReadsBlank) {
    FlashBench b;
    const uint32_t sector = 0x2000; // sector 1, 8 KB: 0.25 s
    ASSERT_NE(b.Word(0, sector / 2), 0xFFFF);
    b.m.Prepare(0);
    b.Erase(sector);
    const uint64_t started = b.box->NowNs();
    int polls = 0;
    uint16_t status = 0, previous = 0;
    bool toggled = true;
    for (;;) {
        status = b.m.Poll(0, sector / 2);
        if (status == 0xFFFF)
            break;
        EXPECT_EQ(status & 0x80, 0) << "DQ7 stays low while erasing";
        if (polls > 0)
            toggled = toggled && ((status ^ previous) & 0x40);
        previous = status;
        ASSERT_LT(++polls, 100000);
    }
    EXPECT_TRUE(toggled) << "DQ6 toggles on every read";
    const uint64_t took = b.box->NowNs() - started;
    EXPECT_GE(took, 250'000'000u);
    EXPECT_LT(took, 260'000'000u);
    for (uint32_t w = sector / 2; w < (sector + 0x2000) / 2; ++w)
        ASSERT_EQ(b.Word(0, w), 0xFFFF) << w;
    EXPECT_NE(b.Word(0, (sector + 0x2000) / 2), 0xFFFF) << "the next sector is untouched";
    EXPECT_EQ(b.box->GetCounters().chip[0].erasesPerSector[1], 1u);
    EXPECT_EQ(b.box->ViolationCount(), 0u);
}

TEST(SimFlash, BusyTimesFollowTheSimulatedClock) {
    struct Case {
        uint32_t sectorStart;
        uint64_t busyNs;
    };
    const Case cases[] = {{0x0000, 250'000'000}, {0x18000, 500'000'000}, {0x1F0000, 700'000'000}};
    FlashBench b;
    b.m.Prepare(1);
    for (const Case& c : cases) {
        b.Erase(c.sectorStart);
        const uint64_t issued = b.box->NowNs();
        b.box->AdvanceTime(c.busyNs - (b.box->NowNs() - issued) - 20'000'000);
        EXPECT_NE(b.m.Poll(1, c.sectorStart / 2), 0xFFFF) << std::hex << c.sectorStart;
        b.box->AdvanceTime(30'000'000);
        EXPECT_EQ(b.m.Poll(1, c.sectorStart / 2), 0xFFFF) << std::hex << c.sectorStart;
    }
    // A word program keeps the chip busy with DQ7 showing the complement of the data's bit 7.
    Config slow;
    slow.timing.programUs = 200'000;
    FlashBench p(slow);
    p.m.Prepare(0);
    const uint32_t word = 0x1FFFF0 / 2;
    ASSERT_EQ(p.Word(0, word), 0xFFFF); // last sector is erased in a new box
    p.Program(word, 0x1234);
    const uint16_t status = p.m.Poll(0, word);
    EXPECT_EQ(status & 0x80, 0x80);
    EXPECT_NE(status, 0x1234);
    p.box->AdvanceTime(200'000'000);
    EXPECT_EQ(p.m.Poll(0, word), 0x1234);
}

TEST(SimFlash, WritesWhileErasingAreIgnoredAndRecorded) {
    FlashBench b;
    b.m.Prepare(0);
    b.Erase(0x10000); // sector 8
    const uint16_t before = b.Word(0, 0x100);
    b.Program(0x100, 0x0000);
    EXPECT_EQ(Count(*b.box, ViolationKind::WriteWhileBusy), 4);
    b.box->AdvanceTime(600'000'000);
    EXPECT_EQ(b.m.Poll(0, 0x8000), 0xFFFF);
    EXPECT_EQ(b.Word(0, 0x100), before);
}

TEST(SimFlash, ProgramOnlyClearsBits) {
    FlashBench b;
    b.m.Prepare(0);
    b.Erase(0x4000); // sector 2
    b.box->AdvanceTime(300'000'000);
    // Walking zeros over erased words: each data line on its own.
    for (int k = 0; k < 16; ++k)
        b.Program(0x2000 + static_cast<uint32_t>(k), static_cast<uint16_t>(~(1u << k)));
    b.m.img[cell::Oe] = 1;
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(b.m.Read(0x2000 + static_cast<uint32_t>(k)), static_cast<uint16_t>(~(1u << k)));
    EXPECT_EQ(b.box->ViolationCount(), 0u);
    // Programming over programmed bits cannot raise them.
    b.Program(0x2000, 0x00FF);
    EXPECT_EQ(b.Word(0, 0x2000), 0x00FE);
    EXPECT_EQ(Count(*b.box, ViolationKind::ProgramNotErased), 1);
    EXPECT_EQ(b.box->GetCounters().chip[0].wordsProgrammed, 17u);
}

TEST(SimFlash, ProtectedSectorsIgnoreEraseAndProgram) {
    Config config;
    config.faults.chip[0].protectedSectors = uint64_t{1} << 12;
    FlashBench b(config);
    const uint32_t start = 0x40000; // sector 12
    const uint16_t before = b.Word(0, start / 2);
    b.m.Prepare(0);
    b.Erase(start);
    EXPECT_EQ(b.m.Poll(0, start / 2), before) << "no busy period: reads stay in read mode";
    b.Program(start / 2, 0x0000);
    EXPECT_EQ(b.Word(0, start / 2), before);
    EXPECT_EQ(Count(*b.box, ViolationKind::EraseProtected), 1);
    EXPECT_EQ(Count(*b.box, ViolationKind::ProgramProtected), 1);
}

TEST(SimFlash, LatchBitGatesProgramAndErase) {
    FlashBench b;
    // Latch written for U203 only: U202 still identifies but ignores erase and program.
    b.m.img = SafeImage();
    b.m.LatchWrite(0xB2);
    b.m.Select(0);
    b.m.Exchange();
    b.m.Unlock();
    b.m.Write(0x5555, 0x0090);
    EXPECT_EQ(b.m.Read(0), 0x001F);
    b.m.Write(0, 0x00F0);
    const uint16_t before = b.Word(0, 0x3000);
    b.Erase(0x6000);
    b.Program(0x3000, 0x0000);
    EXPECT_EQ(b.Word(0, 0x3000), before);
    EXPECT_EQ(b.box->GetCounters().chip[0].ignoredWriteDisabled, 2u);
    // The latch takes only a write at 0x180000 with its select low.
    b.m.img = SafeImage();
    SetAddress(b.m.img, 0x180002);
    b.m.img[cell::LatchSelect] = 0;
    b.m.Write(0xC0001, 0x0072);
    EXPECT_EQ(b.box->LatchValue(), 0xB2);
}

TEST(SimFlash, WrongCycleReturnsToReadMode) {
    FlashBench b;
    b.Identify(0);
    EXPECT_EQ(b.m.Read(1), 0x00C0);
    b.m.Write(0x5555, 0x00AA);
    b.m.Write(0x1234, 0x0055); // not the second unlock address
    EXPECT_EQ(b.m.Read(1), b.Word(0, 1));
    // Unlock decode looks at the low 15 address lines and the low data byte only.
    b.m.Write(0x8000 | 0x5555, 0xFFAA);
    b.m.Write(0x2AAA, 0x0055);
    b.m.Write(0x5555, 0x0090);
    EXPECT_EQ(b.m.Read(0), 0x001F);
    EXPECT_GE(b.box->GetCounters().chip[0].wrongCycles, 1u);
}

TEST(SimFlash, BusRulesAreRecorded) {
    FlashBench b;
    b.m.img = SafeImage();
    b.m.img[cell::Cs202] = 0;
    b.m.img[cell::Cs203] = 0;
    b.m.img[cell::Oe] = 0;
    b.m.Exchange();
    EXPECT_EQ(Count(*b.box, ViolationKind::BothChipsSelected), 1);
    DriveData(b.m.img, 0x0000);
    b.m.Exchange();
    EXPECT_EQ(Count(*b.box, ViolationKind::DataBusContention), 1);
    b.m.Exchange(); // a lasting condition is recorded once
    EXPECT_EQ(Count(*b.box, ViolationKind::DataBusContention), 1);
    b.m.img[cell::We] = 0;
    b.m.Exchange();
    EXPECT_EQ(Count(*b.box, ViolationKind::OeWeLowTogether), 2);
    for (const Violation& v : b.box->Violations())
        EXPECT_GT(v.timeNs, 0u);
}

} // namespace
} // namespace velmora::sim::test
