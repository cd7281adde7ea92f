// The pure models under the target operations: the boundary-scan cell map, the safe image and
// the image operations, the sector map, and the time estimates of the job routines.

#include "board/Bsr.h"
#include "board/Flash.h"
#include "board/JobCommon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <vector>

namespace velmora {
namespace {

std::vector<int> OnesOf(const BsrImage& image) {
    std::vector<int> ones;
    for (int i = 0; i < kBsrLength; ++i)
        if (image[i] != 0)
            ones.push_back(i);
    return ones;
}

TEST(CellMap, EveryCellInsideTheRegisterAndNoneSharedAndEnableBelowValue) {
    std::set<int> seen;
    for (const CellMapEntry& e : kCellMap) {
        EXPECT_LT(e.cell, kBsrLength);
        EXPECT_TRUE(seen.insert(e.cell).second) << "cell " << int(e.cell) << " used twice";
    }
    for (int k = 0; k < kAddressLines; ++k)
        EXPECT_EQ(kAddressCell[k], 98 - 2 * k) << "A" << k;
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(kDataCell[k].input, 99 + 6 * k) << "D" << k;
        EXPECT_EQ(kDataCell[8 + k].input, 102 + 6 * k) << "D" << 8 + k;
    }
    // Every driven pin: enable one below value; data lines: input one below enable.
    for (const DataLineCells& d : kDataCell) {
        EXPECT_EQ(d.enable, d.input + 1);
        EXPECT_EQ(d.value, d.enable + 1);
    }
}

TEST(SafeImage, HoldsExactlyTheFiftyTwoOnesWhateverTheImageHeld) {
    std::vector<int> expected = {25, 28, 29, 32, 33, 48, 49, 51, 52, 53, 54};
    for (int c = 55; c <= 97; c += 2)
        expected.push_back(c);
    for (int c = 147; c <= 156; ++c)
        expected.push_back(c);
    for (int c : {159, 160, 163, 191, 197, 245, 246, 249, 250})
        expected.push_back(c);
    ASSERT_EQ(expected.size(), 52u);

    BsrImage image;
    image.fill(1);
    BsrSafeImage(image);
    EXPECT_EQ(OnesOf(image), expected);
    // The map and the image agree.
    for (const CellMapEntry& e : kCellMap)
        EXPECT_EQ(image[e.cell], e.safe) << "cell " << int(e.cell);
}

TEST(ImageOps, SetAddressTouchesOnlyTheAddressValueCells) {
    struct Case {
        uint32_t address;
        std::vector<int> ones; // address value cells at 1
    };
    const Case cases[] = {
        {0x180000, {58, 60}},                                     // the board latch: A19, A20
        {0x200000, {56}},                                         // one past the chip: A21 only
        {0x000001, {98}},                                         // A0
        {0x400000 | 0x2, {96}},                                   // bits above A21 are ignored
        {0x2AAAAA, {56, 60, 64, 68, 72, 76, 80, 84, 88, 92, 96}}, // odd lines
    };
    for (const Case& c : cases) {
        BsrImage image;
        BsrSafeImage(image);
        BsrSetAddress(image, c.address);
        std::vector<int> ones = c.ones;
        std::vector<int> got;
        for (int k = kAddressLines - 1; k >= 0; --k)
            if (image[kAddressCell[k]])
                got.push_back(kAddressCell[k]);
        std::sort(ones.begin(), ones.end());
        EXPECT_EQ(got, ones) << std::hex << c.address;
        // Enables untouched (still driven), nothing else changed.
        BsrImage safe;
        BsrSafeImage(safe);
        for (int i = 0; i < kBsrLength; ++i) {
            if (std::find(std::begin(kAddressCell), std::end(kAddressCell), i) == std::end(kAddressCell)) {
                EXPECT_EQ(image[i], safe[i]) << "cell " << i;
            }
        }
    }
}

TEST(ImageOps, WalkingOneThroughTheDataLinesRoundTripsThroughTheInputCells) {
    // Drive a walking one and a walking zero, copy each value cell onto its line's input cell
    // (what the pin would capture), and read the word back: a swapped line breaks one of them.
    for (int k = 0; k < 16; ++k) {
        for (uint16_t value : {static_cast<uint16_t>(1u << k), static_cast<uint16_t>(~(1u << k))}) {
            BsrImage image;
            BsrSafeImage(image);
            BsrDriveData(image, value);
            BsrImage captured;
            captured.fill(kNotSampled);
            for (const DataLineCells& d : kDataCell) {
                EXPECT_EQ(image[d.enable], 1);
                captured[d.input] = image[d.value];
            }
            EXPECT_EQ(BsrGetData(captured), value);
        }
    }
}

TEST(ImageOps, GetDataReadsInputCellsOnly) {
    BsrImage captured;
    captured.fill(kNotSampled);
    for (const DataLineCells& d : kDataCell)
        captured[d.input] = 0;
    captured[99] = 1;
    captured[144] = 1;
    EXPECT_EQ(BsrGetData(captured), 0x8001);
    captured[102] = 1; // D8
    EXPECT_EQ(BsrGetData(captured), 0x8101);
}

TEST(ImageOps, ReleaseKeepsValuesAndDriveOverwritesThem) {
    BsrImage image;
    BsrSafeImage(image);
    BsrDriveData(image, 0x1234);
    BsrReleaseData(image);
    BsrImage probe;
    probe.fill(kNotSampled);
    for (const DataLineCells& d : kDataCell) {
        EXPECT_EQ(image[d.enable], 0);
        probe[d.input] = image[d.value];
    }
    EXPECT_EQ(BsrGetData(probe), 0x1234);

    BsrDriveDataLow(image, 0xA5);
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(image[kDataCell[k].enable], k < 8 ? 1 : 0) << "D" << k;
        probe[kDataCell[k].input] = image[kDataCell[k].value];
    }
    EXPECT_EQ(BsrGetData(probe), 0x12A5);
}

TEST(ImageOps, I2cLinesOpenDrainSdaDrivenSclBothWays) {
    BsrImage image;
    BsrSafeImage(image);
    BsrSetI2c(image, 1, 1);
    EXPECT_EQ(image[14], 1);
    EXPECT_EQ(image[15], 1);
    EXPECT_EQ(image[17], 0); // released
    EXPECT_EQ(image[18], 1);
    BsrSetI2c(image, 0, 0);
    EXPECT_EQ(image[14], 1);
    EXPECT_EQ(image[15], 0);
    EXPECT_EQ(image[17], 1); // pulled low
    EXPECT_EQ(image[18], 0);
    BsrReleaseSda(image, 1);
    EXPECT_EQ(image[15], 1);
    EXPECT_EQ(image[17], 0);
    EXPECT_EQ(image[18], 1);

    BsrImage captured;
    captured.fill(kNotSampled);
    captured[16] = 1;
    EXPECT_EQ(BsrGetSda(captured), 1);
    captured[16] = 0;
    EXPECT_EQ(BsrGetSda(captured), 0);
}

TEST(sampleMask, MarksOnlyTheSelectedCellsOfAFullDataScan) {
    struct Case {
        CaptureSelect select;
        uint32_t bits;
        size_t marked;
    };
    const Case cases[] = {
        {CaptureNone, 255, 0},  {CaptureDataBus, 255, 16},
        {CaptureSda, 255, 1},   {CaptureDataBus | CaptureSda, 255, 17},
        {CaptureDataBus, 6, 0}, // instruction scans sample nothing
    };
    for (const Case& c : cases) {
        ScanBuffer request;
        std::memset(request.sampleMask, 0xEE, sizeof request.sampleMask);
        request.bitCount = c.bits;
        BuildSampleMask(request, c.select);
        size_t marked = 0;
        for (uint32_t i = 0; i < c.bits; ++i) {
            if (request.sampleMask[i] == 0)
                continue;
            ++marked;
            bool dataInput = i >= 99 && i <= 146 && (i - 99) % 3 == 0;
            EXPECT_TRUE((i == 16 && HasCapture(c.select, CaptureSda)) ||
                        (dataInput && HasCapture(c.select, CaptureDataBus)))
                << "cell " << i;
        }
        EXPECT_EQ(marked, c.marked);
    }
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

TEST(SectorMap, FortySectorsCoverTheChipWithoutGapsAndInitInfoCopiesThem) {
    uint32_t next = 0;
    for (int i = 0; i < kSectorCount; ++i) {
        const SectorRange& s = kSectorMap[static_cast<size_t>(i)];
        EXPECT_EQ(s.start, next) << "sector " << i;
        const uint32_t size = s.end - s.start + 1;
        EXPECT_EQ(size, i < 8 ? 0x2000u : i < 10 ? 0x8000u : 0x10000u) << "sector " << i;
        next = s.end + 1;
        EXPECT_EQ(SectorOf(s.start), i);
        EXPECT_EQ(SectorOf(s.end), i);
    }
    EXPECT_EQ(next, kFlashSize);
    EXPECT_EQ(SectorOf(kFlashSize), -1);
    EXPECT_EQ(kSectorMap[kLastBootSector].end, 0x1FFFFu); // the bootloader section ends here

    FlashInfo info;
    FlashInitInfo(info);
    EXPECT_EQ(info.SectorStart[9], 0x18000u);
    EXPECT_EQ(info.SectorEnd[9], 0x1FFFFu);
    EXPECT_EQ(info.SectorStart[39], 0x1F0000u);
    EXPECT_EQ(info.SectorEnd[39], 0x1FFFFFu);
    EXPECT_EQ(info.BootWritable | info.FirmwareWritable | info.ManufacturerId | info.DeviceId, 0u);
    for (int i = 0; i < kSectorCount; ++i)
        EXPECT_EQ(info.SectorProtected[i], 1) << "unknown until read: protected";
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

TEST(TimeEstimates, StayRightWhereA32BitProductWouldWrap) {
    struct Case {
        const char* name;
        bool eeprom;
        uint32_t remBytes, elapsedMs, total, expected;
    };
    const Case cases[] = {
        // Flash: whole seconds first, then bytes left over bytes done.
        {"flash, first second", false, 0x1FFFFE, 999, 0x200000, 1},
        {"flash, halfway after 100 s", false, 0x100000, 100000, 0x200000, 101},
        // 0x100000 x 5000 s does not fit in 32 bits.
        {"flash, halfway after 5000 s", false, 0x100000, 5000000, 0x200000, 5001},
        // EEPROM: milliseconds first; 0x2000 x 600000 ms does not fit in 32 bits.
        {"eeprom, halfway after 10 min", true, 0x2000, 600000, 0x4000, 601},
        {"eeprom, first byte", true, 0x3FFF, 30, 0x4000, 0x3FFF * 30 / 1000 + 1},
    };
    for (const Case& c : cases) {
        const uint32_t got = c.eeprom ? detail::EepromRemSec(c.remBytes, c.elapsedMs, c.total, 0)
                                      : detail::FlashRemSec(c.remBytes, c.elapsedMs, c.total);
        EXPECT_EQ(got, c.expected) << c.name;
    }
    // Nothing done yet: no estimate to make, the current one stands.
    EXPECT_EQ(detail::EepromRemSec(0x4000, 500, 0x4000, 7), 7u);
}

} // namespace
} // namespace velmora
