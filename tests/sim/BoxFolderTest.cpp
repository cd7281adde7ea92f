// A box as a folder: creation, contents, write-through images, the report and the trace.
#include "SimHarness.h"

#include <algorithm>
#include <cstdio>

namespace velmora::sim::test {
namespace {

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

bool AllFf(const std::vector<uint8_t>& bytes, size_t from, size_t size) {
    for (size_t i = from; i < from + size; ++i)
        if (bytes[i] != 0xFF)
            return false;
    return true;
}

TEST(SimBoxFolder, CreateRefusesAnExistingBoxAndOpenRefusesOtherFolders) {
    BoxFolder folder;
    std::string error;
    EXPECT_FALSE(Box::Create(folder.Path(), error));
    EXPECT_NE(error.find("already"), std::string::npos) << error;
    const std::string plain = folder.Path() + "/plain";
    std::filesystem::create_directories(plain);
    EXPECT_EQ(Box::Open(plain, error), nullptr);
    EXPECT_NE(error.find("not a simulated box"), std::string::npos) << error;
    std::filesystem::resize_file(folder.Path() + "/U203.bin", 100);
    EXPECT_EQ(Box::Open(folder.Path(), error), nullptr);
    EXPECT_NE(error.find("U203.bin"), std::string::npos) << error;
}

TEST(SimBoxFolder, NewBoxesHoldTheSameRealisticContents) {
    BoxFolder folder;
    const auto u202 = FileBytes(folder.Path() + "/U202.bin");
    const auto u203 = FileBytes(folder.Path() + "/U203.bin");
    const auto eeprom = FileBytes(folder.Path() + "/EEPROM.bin");
    ASSERT_EQ(u202.size(), 0x200000u);
    ASSERT_EQ(eeprom.size(), 0x4000u);
    EXPECT_NE(u202, u203);
    // Boot loader present, some firmware sectors erased, scattered erased words elsewhere.
    EXPECT_FALSE(AllFf(u202, 0, 0x2000));
    int erasedSectors = 0;
    for (size_t s = 0x20000; s < 0x200000; s += 0x10000)
        erasedSectors += AllFf(u202, s, 0x10000);
    EXPECT_GE(erasedSectors, 2);
    EXPECT_LT(erasedSectors, 10);
    EXPECT_FALSE(AllFf(eeprom, 0, 0x100));
    const std::string second = folder.Path() + "/second";
    std::string error;
    ASSERT_TRUE(Box::Create(second, error)) << error;
    EXPECT_EQ(FileBytes(second + "/U202.bin"), u202);
    EXPECT_EQ(FileBytes(second + "/EEPROM.bin"), eeprom);
}

TEST(SimBoxFolder, ChipChangesReachTheFilesAtOnce) {
    BoxFolder folder;
    auto box = folder.Open();
    Master m{*box};
    m.EnterExtest();
    m.Prepare(1);
    m.Unlock();
    m.Write(0x5555, 0x00A0);
    m.Write(0x1000, 0x0000);                                  // word 0x1000: bytes 0x2000 and 0x2001
    const auto u203 = FileBytes(folder.Path() + "/U203.bin"); // read while the box is still open
    EXPECT_EQ(u203[0x2000], 0x00);
    EXPECT_EQ(u203[0x2001], 0x00);
    m.LatchWrite(0x32);
    m.Start();
    m.SendByte(0xA0);
    m.SendByte(0x01);
    m.SendByte(0x23);
    m.SendByte(0x99);
    m.Stop();
    EXPECT_EQ(FileBytes(folder.Path() + "/EEPROM.bin")[0x123], 0x99);
}

TEST(SimBoxFolder, CloseWritesTheSessionAndReportShowsIt) {
    Config config;
    config.faults.chip[0].protectedSectors = uint64_t{1} << 5;
    BoxFolder folder(config);
    {
        auto box = folder.Open();
        Master m{*box};
        m.EnterExtest();
        m.Prepare(0);
        m.Unlock();
        m.Write(0x5555, 0x0080);
        m.Unlock();
        m.Write(0x5000, 0x0030); // sector 5 is protected
        const std::string live = box->Report();
        EXPECT_NE(live.find("U202 protected sectors 5"), std::string::npos) << live;
        EXPECT_NE(live.find("erase of a protected sector"), std::string::npos) << live;
        box->Close();
    }
    std::string report, error;
    ASSERT_TRUE(Box::ReportFolder(folder.Path(), report, error)) << error;
    EXPECT_NE(report.find("Port writes"), std::string::npos) << report;
    EXPECT_NE(report.find("Violations: 1"), std::string::npos) << report;
    EXPECT_NE(report.find("erase of a protected sector"), std::string::npos) << report;
    // The fault switches survive the round trip through Box.ini.
    auto again = folder.Open();
    EXPECT_EQ(again->GetConfig().faults.chip[0].protectedSectors, uint64_t{1} << 5);
}

TEST(SimBoxFolder, TraceRecordsCableAndBoardNets) {
    Config config;
    config.trace = true;
    BoxFolder folder(config);
    {
        auto box = folder.Open();
        Master m{*box};
        m.EnterExtest();
        m.Prepare(0);
        box->Close();
    }
    const auto bytes = FileBytes(folder.Path() + "/trace.vcd");
    const std::string vcd(bytes.begin(), bytes.end());
    for (const char* name : {" tck ", " tms ", " tdi ", " tdo ", " ntrst ", " a21 ", " d15 ", " oe_n ",
                             " we_n ", " cs_u202_n ", " cs_u203_n ", " latch_sel_n ", " scl ", " sda "})
        EXPECT_NE(vcd.find(name), std::string::npos) << name;
    EXPECT_NE(vcd.find("$timescale 1ns $end"), std::string::npos);
    EXPECT_GT(std::count(vcd.begin(), vcd.end(), '#'), 1000);
}

} // namespace
} // namespace velmora::sim::test
