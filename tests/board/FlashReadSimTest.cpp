// The flash read job end to end against the simulated box: the file holds exactly the chip's
// bytes, one exchange per word, and the box saw no broken hardware rule.

#include "SimRig.h"
#include "board/Flash.h"
#include "board/JobRoutines.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::FlashImage;
using test::Pattern;
using test::SimRig;
using test::SimRigOptions;

struct ReadCase {
    const char* name;
    uint8_t ic;
    uint32_t start, len;
};

void RunReadCase(const ReadCase& c) {
    SCOPED_TRACE(c.name);
    SimRigOptions options;
    options.u202 = Pattern(1);
    options.u203 = Pattern(2);
    SimRig box(options);
    const std::string name = box.dir.File("read.bin");
    test::WriteBytes(name, std::vector<uint8_t>(0x10, 0x55)); // an existing file is truncated
    Job& job = box.rig->SetJob(DirRead, c.ic, c.start, c.len, name);
    job.RemSec = 99;

    FlashReadJob(box.Ctx(), 0);

    EXPECT_TRUE(box.rig->window.boxes.empty()) << box.rig->window.BoxTexts()[0];
    EXPECT_EQ(job.JobStatus, StatusFinished);
    EXPECT_EQ(job.RemBytes, 0u);
    EXPECT_EQ(job.RemSec, 0u);
    const FlashImage& chip = c.ic == IcFlashU202 ? options.u202 : options.u203;
    EXPECT_EQ(test::ReadBytes(name), test::FlashBytes(chip, c.start, c.len));
    // One exchange per word plus the two that prime the capture pipeline; no latch write.
    EXPECT_EQ(box.DrUpdatesSinceStart(), c.len / 2 + 2);
    EXPECT_EQ(box.Now().latchWrites, box.startCounters.latchWrites);
    box.ExpectNoViolations();
}

TEST(FlashReadJobSim, FileHoldsExactlyTheChipBytesHighByteFirst) {
    const ReadCase cases[] = {
        {"two bytes", IcFlashU202, 0x1234, 2},
        {"up to the end of the chip", IcFlashU203, 0x1FE000, 0x2000},
        {"unaligned start, U202", IcFlashU202, 0x7FE, 0x1004},
    };
    for (const ReadCase& c : cases)
        RunReadCase(c);
}

TEST(FlashReadJobSim, LongWholeChip) {
    RunReadCase({"whole chip", IcFlashU203, 0, 0x200000});
}

TEST(FlashReadJobSim, RowRefreshAndDrainsOnlyAtMultiplesOf800Hex) {
    struct Case {
        uint32_t start, len;
        int drains;
    };
    // 0x7FE..0x1802 holds 0x800, 0x1000 and 0x1800; 0x802..0xFFE holds none.
    for (const Case& c : {Case{0x7FE, 0x1004, 3}, Case{0x802, 0x7FC, 0}}) {
        SimRig box;
        std::vector<uint32_t> remSecAtDrain;
        box.rig->window.onDrain = [&] { remSecAtDrain.push_back(box.rig->JobZero().RemSec); };
        box.rig->SetJob(DirRead, IcFlashU202, c.start, c.len, box.dir.File("r.bin"));
        const long cellsBefore = box.rig->window.cellWrites;
        box.rig->ticks.source = nullptr; // a clock that stands still: no whole second elapses
        FlashReadJob(box.Ctx(), 0);
        EXPECT_EQ(box.rig->window.drains, c.drains) << std::hex << c.start;
        for (uint32_t remSec : remSecAtDrain)
            EXPECT_EQ(remSec, 1u); // within the first second the estimate is 1
        // Row texts: running, each refresh, the final one and the closing redraw of all rows.
        EXPECT_EQ(box.rig->window.cellWrites - cellsBefore, 7L * (c.drains + 3));
        EXPECT_EQ(box.rig->JobZero().JobStatus, StatusFinished);
    }
}

TEST(FlashReadJobSim, EstimateUsesWholeSecondsElapsed) {
    SimRig box;
    // Every reading of the clock advances it by 300 ms: t0, then one reading per word.
    box.rig->ticks.source = nullptr;
    box.rig->ticks.manual.SetStepPerReading(300);
    std::vector<std::pair<uint32_t, uint32_t>> seen; // (RemBytes, RemSec) at each drain
    box.rig->window.onDrain = [&] {
        seen.emplace_back(box.rig->JobZero().RemBytes, box.rig->JobZero().RemSec);
    };
    box.rig->SetJob(DirRead, IcFlashU202, 0, 0x1000, box.dir.File("r.bin"));
    FlashReadJob(box.Ctx(), 0);
    ASSERT_EQ(seen.size(), 2u); // at 0 and at 0x800
    // At 0x800: 0x400 words done, 0x400 readings of 300 ms = 307 whole seconds.
    EXPECT_EQ(seen[1].first, 0x800u);
    EXPECT_EQ(seen[1].second, 0x800u * 307 / 0x800 + 1);
    EXPECT_EQ(box.rig->JobZero().RemSec, 0u);
}

TEST(FlashReadJobSim, WalkingOnesAndZerosThroughAddressAndDataLines) {
    // Each address line alone (word address bit j is carried on A(j+1)) finds its own word, and
    // a walking one and a walking zero come back on the data lines unchanged.
    SimRigOptions options;
    options.u202 = test::BlankFlash();
    for (int j = 0; j < 20; ++j)
        options.u202[1u << j] = static_cast<uint16_t>(0x1000 + j);
    options.u202[0] = 0x0FFF;
    for (int k = 0; k < 16; ++k) {
        options.u202[0x300 + k] = static_cast<uint16_t>(1u << k);
        options.u202[0x310 + k] = static_cast<uint16_t>(~(1u << k));
    }
    SimRig box(options);
    BsrImage image;
    FlashWritePrepare(box.Ctx(), image, FlashIc::U202);
    EXPECT_EQ(BusReadWord(box.Ctx(), image, 0), 0x0FFF);
    for (int j = 0; j < 20; ++j)
        EXPECT_EQ(BusReadWord(box.Ctx(), image, 1u << j), 0x1000 + j) << "word address bit " << j;

    const std::string name = box.dir.File("walk.bin");
    box.rig->SetJob(DirRead, IcFlashU202, 0x600, 0x40, name);
    FlashReadJob(box.Ctx(), 0);
    EXPECT_EQ(test::ReadBytes(name), test::FlashBytes(options.u202, 0x600, 0x40));
    box.ExpectNoViolations();
}

TEST(FlashReadJobSim, ReadsWithTheLatchAsAnEarlierJobLeftIt) {
    // Reading never writes the latch, even after an EEPROM job set it to 0x32.
    SimRigOptions options;
    options.u203 = Pattern(7);
    SimRig box(options);
    BoardLatchWrite(box.Ctx(), 0x32);
    const std::string name = box.dir.File("r.bin");
    box.rig->SetJob(DirRead, IcFlashU203, 0x100, 0x20, name);
    FlashReadJob(box.Ctx(), 0);
    EXPECT_EQ(box.Box().LatchValue(), 0x32);
    EXPECT_EQ(test::ReadBytes(name), test::FlashBytes(options.u203, 0x100, 0x20));
}

} // namespace
} // namespace velmora
