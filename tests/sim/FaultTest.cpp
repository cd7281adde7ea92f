// Each fault switch, seen from the port the way a program would meet it.
#include "SimHarness.h"

#include "platform/Ini.h"

namespace velmora::sim::test {
namespace {

// Bypass scan with 1, 0, 0, ...: the captured bit, then the first bit shifted in.
std::vector<uint8_t> BypassScan(Box& box) {
    Cable cable{box};
    cable.ResetToSelectDr();
    return cable.ScanDr({1, 0, 0, 0});
}

TEST(SimFaults, CableFaults) {
    struct Case {
        const char* name;
        void (*set)(Faults&);
        std::vector<uint8_t> bypassOut;
    };
    const Case cases[] = {
        {"none", [](Faults&) {}, {0, 1, 0, 0}},
        {"no cable", [](Faults& f) { f.noCable = true; }, {1, 1, 1, 1}},
        {"TDO stuck low", [](Faults& f) { f.tdoStuckLow = true; }, {0, 0, 0, 0}},
        {"bypass captures 1", [](Faults& f) { f.bypassCapturesOne = true; }, {1, 1, 0, 0}},
    };
    BoxFolder folder;
    auto box = folder.Open();
    for (const Case& c : cases) {
        Faults f;
        c.set(f);
        box->SetFaults(f);
        EXPECT_EQ(BypassScan(*box), c.bypassOut) << c.name;
    }
    Faults f;
    f.noCable = true;
    box->SetFaults(f);
    Cable cable{*box};
    const TapState before = box->GetTapState();
    cable.Clock(false, false);
    cable.ntrst = false;
    cable.Clock(false, true);
    EXPECT_EQ(box->GetTapState(), before) << "an unplugged cable reaches nothing";
}

TEST(SimFaults, NtrstNotWiredLeavesOnlyTmsReset) {
    BoxFolder folder;
    auto box = folder.Open();
    Faults f;
    f.ntrstNotWired = true;
    box->SetFaults(f);
    Cable cable{*box};
    cable.ResetToSelectDr();
    cable.ntrst = false;
    cable.Clock(false, false);
    EXPECT_EQ(box->GetTapState(), TapState::CaptureDr);
    cable.ntrst = true;
    cable.ResetToSelectDr();
    EXPECT_EQ(box->GetTapState(), TapState::SelectDrScan);
}

struct ExtestBench {
    BoxFolder folder;
    std::unique_ptr<Box> box;
    Master m;
    explicit ExtestBench(const Config& config) : folder(config), box(folder.Open()), m(*box) {
        m.EnterExtest();
    }
};

TEST(SimFaults, OtherFlashCodes) {
    Config config;
    config.faults.chip[0].manufacturerId = 0xFF1F;
    config.faults.chip[0].deviceId = 0x22C4;
    ExtestBench b(config);
    b.m.Prepare(0);
    b.m.Unlock();
    b.m.Write(0x5555, 0x0090);
    EXPECT_EQ(b.m.Read(0), 0xFF1F);
    EXPECT_EQ(b.m.Read(1), 0x22C4);
}

TEST(SimFaults, ResetJumperLeavesTheBusFloatingHigh) {
    Config config;
    config.faults.flashResetJumper = true;
    ExtestBench b(config);
    b.m.Prepare(0);
    b.m.Unlock();
    b.m.Write(0x5555, 0x0090);
    EXPECT_EQ(b.m.Read(0), 0xFFFF);
    EXPECT_EQ(b.m.Read(0x100), 0xFFFF);
    EXPECT_EQ(b.box->GetCounters().chip[0].writeCycles, 0u);
}

TEST(SimFaults, StuckEraseSectorNeverFinishes) {
    Config config;
    config.faults.chip[1].stuckEraseSector = 20;
    ExtestBench b(config);
    const uint32_t start = 0x20000 + 10 * 0x10000;
    const uint16_t before = b.box->FlashWord(SimChip::U203, start / 2);
    b.m.Prepare(1);
    b.m.Unlock();
    b.m.Write(0x5555, 0x8080);
    b.m.Unlock();
    b.m.Write(start / 2, 0x0030);
    b.box->AdvanceTime(60'000'000'000); // a minute
    const uint16_t status = b.m.Poll(1, start / 2);
    EXPECT_NE(status, 0xFFFF);
    EXPECT_EQ(status & 0x80, 0);
    EXPECT_EQ(b.box->FlashWord(SimChip::U203, start / 2), before) << "left as the chip had it";
}

TEST(SimFaults, StuckDataLineIsNotContention) {
    Config config;
    config.faults.stuckLowDataLine = 9;
    ExtestBench b(config);
    b.m.img = SafeImage();
    b.m.Select(0);
    const uint16_t word = b.box->FlashWord(SimChip::U202, 0x40);
    EXPECT_EQ(b.m.Read(0x40), word & ~(1u << 9));
    DriveData(b.m.img, 0xFFFF);
    b.m.img[cell::Oe] = 1;
    b.m.Exchange();
    EXPECT_EQ(DataOf(b.m.Exchange()), 0xFDFF);
    EXPECT_EQ(b.box->ViolationCount(), 0u);
}

TEST(SimFaults, FaultsAreReadFromTheBoxIni) {
    BoxFolder folder;
    const std::string ini = folder.Path() + "/Box.ini";
    ASSERT_TRUE(WritePrivateProfileString("U202", "ProtectedSectors", "3, 10", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("Faults", "EepromMissing", "1", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("Box", "PortAddress", "278", ini.c_str()));
    auto box = folder.Open();
    const Config& c = box->GetConfig();
    EXPECT_EQ(c.faults.chip[0].protectedSectors, (uint64_t{1} << 3) | (uint64_t{1} << 10));
    EXPECT_TRUE(c.faults.eepromMissing);
    EXPECT_EQ(c.portAddress, 0x278u);
    box->Close();
    // A mistyped value is refused with the key named, never silently taken as the default.
    ASSERT_TRUE(WritePrivateProfileString("Faults", "StuckLowDataLine", "16", ini.c_str()));
    std::string error;
    EXPECT_EQ(Box::Open(folder.Path(), error), nullptr);
    EXPECT_NE(error.find("StuckLowDataLine"), std::string::npos) << error;
    ASSERT_TRUE(WritePrivateProfileString("Faults", "StuckLowDataLine", "-1", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("Box", "TraceFile", "../elsewhere.vcd", ini.c_str()));
    EXPECT_EQ(Box::Open(folder.Path(), error), nullptr);
    EXPECT_NE(error.find("TraceFile"), std::string::npos) << error;
}

} // namespace
} // namespace velmora::sim::test
