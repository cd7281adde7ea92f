// Exchanges, bus cycles, the latch write, chip selection and the I2C master, checked scan by scan
// against a back end that records every request. The end-to-end behaviour against the simulated
// box is in the *SimTest files; here the contract is the exact sequence of images.

#include "ScanFake.h"
#include "TargetRig.h"
#include "board/BusCycles.h"
#include "board/Flash.h"
#include "board/I2c.h"
#include "board/JobRoutines.h"
#include "driver/FatalExit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace velmora {
namespace {

using test::RecordedScan;
using test::ScanFake;
using test::TargetRig;

struct FakeRig {
    ScanFake* fake;
    TargetRig rig;
    explicit FakeRig(uint32_t port = 0x378) : fake(new ScanFake), rig(std::unique_ptr<ICable>(fake), port) {}
};

BsrImage Safe() {
    BsrImage image;
    BsrSafeImage(image);
    return image;
}

// The cells in which `image` differs from the safe image, with their values.
std::map<int, int> DiffFromSafe(const BsrImage& image) {
    BsrImage safe = Safe();
    std::map<int, int> diff;
    for (int i = 0; i < kBsrLength; ++i)
        if (image[i] != safe[i])
            diff[i] = image[i];
    return diff;
}

uint32_t AddressOf(const BsrImage& image) {
    uint32_t a = 0;
    for (int k = 0; k < kAddressLines; ++k)
        a |= static_cast<uint32_t>(image[kAddressCell[k]]) << k;
    return a;
}

// The data word an image drives, or -1 when any data line is released.
int DrivenDataOf(const BsrImage& image) {
    int w = 0;
    for (int k = 0; k < kDataLines; ++k) {
        if (!image[kDataCell[k].enable])
            return -1;
        w |= image[kDataCell[k].value] << k;
    }
    return w;
}

TEST(JtagDrFast, SendsTheWholeImageWithThePortAndReturnsOnlyTheSampledCells) {
    FakeRig setup(0x278);
    setup.fake->capture = [](int cell) { return static_cast<uint8_t>(cell == 99 || cell == 16 ? 1 : 0); };
    BsrImage image = Safe();
    BsrSetAddress(image, 0x1234);
    BsrImage captured;
    captured.fill(5);

    JtagDrFast(setup.rig.ctx, image, captured, CaptureSda);
    ASSERT_EQ(setup.fake->scans.size(), 1u);
    const RecordedScan& scan = setup.fake->scans[0];
    EXPECT_FALSE(scan.ir);
    EXPECT_EQ(scan.bits, 255u);
    EXPECT_EQ(scan.port, 0x278u);
    EXPECT_EQ(scan.tdi, image);
    for (int i = 0; i < kBsrLength; ++i)
        EXPECT_EQ(captured[i], i == 16 ? 1 : kNotSampled) << "cell " << i;

    JtagDrFast(setup.rig.ctx, image, captured, CaptureDataBus);
    EXPECT_EQ(BsrGetData(captured), 0x0001);
    EXPECT_EQ(captured[16], kNotSampled);
    EXPECT_TRUE(setup.rig.window.boxes.empty());
}

TEST(JtagEnterExtest, PreloadsTheImageUnderSamplePreloadThenSwitchesToExtest) {
    FakeRig setup;
    BsrImage image = Safe();
    BsrImage captured;
    JtagEnterExtest(setup.rig.ctx, image, captured, CaptureNone);
    const auto& s = setup.fake->scans;
    ASSERT_EQ(s.size(), 4u);
    EXPECT_TRUE(s[0].ir);
    EXPECT_EQ(s[0].bits, 6u);
    EXPECT_EQ(std::vector<int>(s[0].tdi.begin(), s[0].tdi.begin() + 6), (std::vector<int>{0, 1, 0, 0, 0, 0}));
    EXPECT_FALSE(s[1].ir);
    EXPECT_EQ(s[1].tdi, image);
    EXPECT_TRUE(s[2].ir);
    EXPECT_EQ(std::vector<int>(s[2].tdi.begin(), s[2].tdi.begin() + 6), (std::vector<int>(6, 0)));
    EXPECT_FALSE(s[3].ir);
    EXPECT_EQ(s[3].tdi, image);
    for (const RecordedScan& scan : s)
        EXPECT_EQ(std::count(scan.mask.begin(), scan.mask.end(), 1), 0);
    EXPECT_EQ(std::count(captured.begin(), captured.end(), kNotSampled), kBsrLength);
}

TEST(BoardLatchWrite, StrobesTheValueAtTheLatchAddressWithNoChipSelected) {
    FakeRig setup;
    BoardLatchWrite(setup.rig.ctx, 0x72);
    const auto& s = setup.fake->scans;
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].tdi, Safe());
    // 0x72 on D0..D7 (D1, D4, D5, D6), latch select low, A19 and A20, WE low.
    std::map<int, int> strobe = {{159, 0}, {60, 1}, {58, 1}, {150, 0}};
    for (int k = 0; k < 8; ++k) {
        strobe[kDataCell[k].enable] = 1;
        if ((0x72 >> k) & 1)
            strobe[kDataCell[k].value] = 1;
    }
    EXPECT_EQ(DiffFromSafe(s[1].tdi), strobe);
    strobe.erase(150);
    EXPECT_EQ(DiffFromSafe(s[2].tdi), strobe);
    EXPECT_EQ(s[3].tdi, Safe());
    for (const RecordedScan& scan : s) {
        EXPECT_EQ(scan.tdi[kCellOe], 1);
        EXPECT_EQ(scan.tdi[kCellU202Select], 1);
        EXPECT_EQ(scan.tdi[kCellU203Select], 1);
    }
}

TEST(BusCycles, WriteHoldsAddressAndDataAroundOneWeLowExchange) {
    FakeRig setup;
    BsrImage image = Safe();
    image[kCellU202Select] = 0;
    image[kCellOe] = 0;
    BusWriteWord(setup.rig.ctx, image, 0x5555, 0xAAAA);
    const auto& s = setup.fake->scans;
    ASSERT_EQ(s.size(), 3u);
    const int we[] = {1, 0, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(AddressOf(s[i].tdi), 0xAAAAu) << i; // byte address 2w
        EXPECT_EQ(DrivenDataOf(s[i].tdi), 0xAAAA) << i;
        EXPECT_EQ(s[i].tdi[kCellOe], 1) << i;
        EXPECT_EQ(s[i].tdi[kCellWe], we[i]) << i;
        EXPECT_EQ(s[i].tdi[kCellU202Select], 0) << i;
        EXPECT_EQ(std::count(s[i].mask.begin(), s[i].mask.end(), 1), 0);
    }
    EXPECT_EQ(DrivenDataOf(image), 0xAAAA); // the image still drives them
}

TEST(BusCycles, ReadReleasesTheBusBeforeOeAndReturnsTheThirdCapture) {
    FakeRig setup;
    // Answer each exchange with a different word: only the third one's may come back.
    setup.fake->capture = [&](int cell) {
        const uint16_t words[] = {0x0000, 0x1111, 0xBEEF};
        const uint16_t w = words[setup.fake->scans.size() % 3];
        for (int k = 0; k < kDataLines; ++k)
            if (kDataCell[k].input == cell)
                return static_cast<uint8_t>((w >> k) & 1);
        return static_cast<uint8_t>(0);
    };
    BsrImage image = Safe();
    image[kCellU203Select] = 0;
    BsrDriveData(image, 0x0F0F);
    image[kCellWe] = 0;
    EXPECT_EQ(BusReadWord(setup.rig.ctx, image, 0x1234), 0xBEEF);
    const auto& s = setup.fake->scans;
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(DrivenDataOf(s[0].tdi), -1);
    EXPECT_EQ(s[0].tdi[kCellWe], 1);
    EXPECT_EQ(s[0].tdi[kCellOe], 1); // released before the chip may drive
    EXPECT_EQ(std::count(s[0].mask.begin(), s[0].mask.end(), 1), 0);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(s[i].tdi[kCellOe], 0);
        EXPECT_EQ(AddressOf(s[i].tdi), 0x2468u);
        EXPECT_EQ(std::count(s[i].mask.begin(), s[i].mask.end(), 1), 16);
    }
    EXPECT_EQ(image[kCellOe], 0);
}

TEST(FlashWritePrepare, SelectsTheChipWithItsLatchValueInFiveExchanges) {
    struct Case {
        FlashIc chip;
        int sel202, sel203;
        uint8_t latch;
    };
    for (const Case& c : {Case{FlashIc::U202, 0, 1, 0x72}, Case{FlashIc::U203, 1, 0, 0xB2}}) {
        FakeRig setup;
        BsrImage image;
        image.fill(1);
        FlashWritePrepare(setup.rig.ctx, image, c.chip);
        const auto& s = setup.fake->scans;
        ASSERT_EQ(s.size(), 5u);
        int latch = 0;
        for (int k = 0; k < 8; ++k)
            latch |= s[1].tdi[kDataCell[k].value] << k;
        EXPECT_EQ(latch, c.latch);
        EXPECT_EQ(DiffFromSafe(s[4].tdi), (std::map<int, int>{{c.sel202 ? 154 : 152, 0}}));
        EXPECT_EQ(image, s[4].tdi);
        EXPECT_EQ(setup.rig.traceLines,
                  (std::vector<std::string>{"FlashWritePrepare: " + std::to_string(int(c.chip))}));
    }
}

TEST(FlashWritePrepare, AnyOtherChipNumberIsRefusedWithoutTraffic) {
    FakeRig setup;
    BsrImage image;
    image.fill(0);
    FlashWritePrepare(setup.rig.ctx, image, static_cast<FlashIc>(3));
    EXPECT_TRUE(setup.fake->scans.empty());
    EXPECT_EQ(setup.rig.window.BoxTexts(), (std::vector<std::string>{"Invalid FlashNr"}));
    EXPECT_EQ(image, Safe());
}

// The SDA level an image drives onto the bus (1 = released) and the SCL level.
int SdaOf(const BsrImage& image) {
    return image[kCellSdaEnable] ? 0 : 1;
}
int SclOf(const BsrImage& image) {
    return image[kCellScl];
}

TEST(I2cMaster, ExchangeCountsAndLineLevelsOfEachOperation) {
    struct Case {
        const char* name;
        std::function<void(TargetContext&, BsrImage&)> op;
        size_t exchanges;
        std::vector<int> scl, sda;
    };
    const std::vector<Case> cases = {
        {"start", [](TargetContext& c, BsrImage& i) { I2cStart(c, i); }, 3, {1, 1, 0}, {1, 0, 0}},
        {"stop", [](TargetContext& c, BsrImage& i) { I2cStop(c, i); }, 3, {0, 1, 1}, {0, 0, 1}},
        {"bit 0", [](TargetContext& c, BsrImage& i) { I2cSendBit(c, i, 0); }, 3, {0, 1, 0}, {0, 0, 0}},
        {"bit 1", [](TargetContext& c, BsrImage& i) { I2cSendBit(c, i, 1); }, 3, {0, 1, 0}, {1, 1, 1}},
        {"read bit", [](TargetContext& c, BsrImage& i) { I2cReadBit(c, i); }, 4, {0, 1, 1, 0}, {1, 1, 1, 1}},
        {"send byte", [](TargetContext& c, BsrImage& i) { I2cSendByte(c, i, 0x00); }, 28, {}, {}},
        {"read byte", [](TargetContext& c, BsrImage& i) { I2cReadByte(c, i, I2cAck::NoAck); }, 35, {}, {}},
    };
    for (const Case& c : cases) {
        FakeRig setup;
        BsrImage image = Safe();
        c.op(setup.rig.ctx, image);
        const auto& s = setup.fake->scans;
        EXPECT_EQ(s.size(), c.exchanges) << c.name;
        for (size_t i = 0; i < c.scl.size() && i < s.size(); ++i) {
            EXPECT_EQ(SclOf(s[i].tdi), c.scl[i]) << c.name << " exchange " << i;
            EXPECT_EQ(SdaOf(s[i].tdi), c.sda[i]) << c.name << " exchange " << i;
        }
        for (const RecordedScan& scan : s) {
            EXPECT_EQ(scan.tdi[kCellSclEnable], 1) << c.name;
            // Only the SDA input is sampled, and nothing but the I2C cells leaves the safe image.
            EXPECT_EQ(std::count(scan.mask.begin(), scan.mask.end(), 1), 1) << c.name;
            EXPECT_EQ(scan.mask[kCellSdaInput], 1) << c.name;
            for (const auto& [cell, value] : DiffFromSafe(scan.tdi))
                EXPECT_TRUE(cell == 14 || cell == 15 || cell == 17 || cell == 18)
                    << c.name << " cell " << cell;
        }
    }
}

TEST(I2cMaster, SendByteShiftsMsbFirstAndReportsTheAcknowledge) {
    for (int answer : {0, 1}) {
        FakeRig setup;
        setup.fake->capture = [&](int) { return static_cast<uint8_t>(answer); };
        BsrImage image = Safe();
        const int acked = I2cSendByte(setup.rig.ctx, image, 0xA0) == I2cAck::Ack ? 1 : 0;
        EXPECT_EQ(acked, answer == 0 ? 1 : 0);
        // The SDA level while SCL is high in each of the eight data clocks.
        std::vector<int> bits;
        for (int b = 0; b < 8; ++b)
            bits.push_back(SdaOf(setup.fake->scans[static_cast<size_t>(3 * b + 1)].tdi));
        EXPECT_EQ(bits, (std::vector<int>{1, 0, 1, 0, 0, 0, 0, 0}));
        EXPECT_EQ(SclOf(image), 0);
        EXPECT_EQ(SdaOf(image), 1);
    }
}

TEST(I2cMaster, ReadByteSamplesWhileSclHighAndEndsWithTheChosenAcknowledge) {
    for (int notAck : {0, 1}) {
        FakeRig setup;
        // The slave sends 0xC5: each bit is what the exchange after the SCL-high one captures.
        const uint8_t sent = 0xC5;
        setup.fake->capture = [&](int) {
            size_t n = setup.fake->scans.size(); // index of the exchange being answered
            size_t bit = n / 4, phase = n % 4;
            if (bit >= 8 || phase != 2)
                return static_cast<uint8_t>(1);
            return static_cast<uint8_t>((sent >> (7 - bit)) & 1);
        };
        BsrImage image = Safe();
        EXPECT_EQ(I2cReadByte(setup.rig.ctx, image, notAck ? I2cAck::NoAck : I2cAck::Ack), sent);
        const auto& s = setup.fake->scans;
        ASSERT_EQ(s.size(), 35u);
        for (size_t i = 32; i < 35; ++i)
            EXPECT_EQ(SdaOf(s[i].tdi), notAck) << "ninth clock, exchange " << i;
        EXPECT_EQ(SclOf(image), 0);
        EXPECT_EQ(SdaOf(image), notAck); // an acknowledge keeps SDA low until the next operation
    }
}

// ---- The failure path: messages, the hook, exit code 1, nothing after it. ----

class FatalScan : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // Runs `op` on a rig whose fake fails request `failAt`; every box text goes to stderr so
    // that the death test can match the sequence.
    static void RunFailing(int failAt, const std::function<void(TargetContext&)>& op) {
        FakeRig setup;
        setup.fake->failAt = failAt;
        setup.fake->announceClose = true;
        setup.rig.window.onMessage = [](const MessageBoxRequest& r) {
            std::fprintf(stderr, "[box %s|%s]\n", r.caption.c_str(), r.text.c_str());
        };
        SetFatalExitHook([&setup] {
            std::fprintf(stderr, "[hook]\n");
            setup.rig.driver.Close();
        });
        op(setup.rig.ctx);
        std::fprintf(stderr, "[returned to caller]\n");
        std::_Exit(0);
    }
};

TEST_F(FatalScan, FailedDataScanShowsBothBoxesRunsTheHookAndExitsWithOne) {
    EXPECT_EXIT(RunFailing(0,
                           [](TargetContext& ctx) {
                               BsrImage image = Safe(), captured;
                               JtagDrFast(ctx, image, captured, CaptureNone);
                           }),
                ::testing::ExitedWithCode(1),
                // Matched as text: on Windows GoogleTest's own regular expressions have no '.'
                // that crosses a line break.
                ::testing::AllOf(::testing::HasSubstr("[box DEBUG|2BufferLen: 255]\n"),
                                 ::testing::EndsWith("[box |JtagDrFast (Kernel) returned ERROR]\n"
                                                     "[box |JtagDrFast returned ERROR]\n"
                                                     "[hook]\n"
                                                     "[backend closed]\n")));
}

TEST_F(FatalScan, AFailedScanAfterAnEraseNamesTheSectorsLeftErased) {
    // The program ends at this box: it is the last chance to say what the box is left with.
    EXPECT_EXIT(RunFailing(0,
                           [](TargetContext& ctx) {
                               ctx.sectorsLeftErased[1] = 1ull << 12;
                               BsrImage image = Safe(), captured;
                               JtagDrFast(ctx, image, captured, CaptureNone);
                           }),
                ::testing::ExitedWithCode(1),
                ::testing::EndsWith("[box |JtagDrFast returned ERROR\r\n\r\n" +
                                    SectorsLeftErasedText(1, 1ull << 12) + "]\n[hook]\n[backend closed]\n"));
}

TEST_F(FatalScan, AFailedScanOfTheScanStartNamesItsKind) {
    // The scan start is IR, DR, IR, DR: each failure names the kind of scan that failed.
    struct Case {
        int failAt;
        const char* callerBox;
    };
    for (const Case& c :
         {Case{0, "JtagDrFast \\(IR\\) returned ERROR"}, Case{1, "JtagDrFast returned ERROR"},
          Case{2, "JtagDrFast \\(IR\\) returned ERROR"}, Case{3, "JtagDrFast returned ERROR"}}) {
        EXPECT_EXIT(RunFailing(c.failAt,
                               [](TargetContext& ctx) {
                                   BsrImage image = Safe(), captured;
                                   JtagEnterExtest(ctx, image, captured, CaptureNone);
                               }),
                    ::testing::ExitedWithCode(1),
                    std::string("\\[box \\|JtagDrFast \\(Kernel\\) returned ERROR\\]\n\\[box \\|") +
                        c.callerBox + "\\]\n\\[hook\\]\n\\[backend closed\\]\n$")
            << "failing request " << c.failAt;
    }
}

TEST_F(FatalScan, NoPortMeansTheKernelStepFailsWithoutDebugBoxes) {
    // Port 0 is refused before any request; the rest of the path is the same.
    EXPECT_EXIT(
        {
            FakeRig setup(0);
            setup.rig.window.onMessage = [](const MessageBoxRequest& r) {
                std::fprintf(stderr, "[box %s]\n", r.text.c_str());
            };
            SetFatalExitHook([] { std::fprintf(stderr, "[hook]\n"); });
            BsrImage image = Safe();
            BusWriteWord(setup.rig.ctx, image, 0, 0);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1),
        "^\\[box JtagDrFast \\(Kernel\\) returned ERROR\\]\n\\[box JtagDrFast returned "
        "ERROR\\]\n\\[hook\\]\n$");
}

} // namespace
} // namespace velmora
