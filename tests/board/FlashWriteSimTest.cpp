// The flash write job end to end against the simulated box: only the sectors that differ (or
// whose file data is all 0xFF) are erased, only words other than 0xFFFF are programmed, the chip
// ends equal to the file, the exact command words reach the bus, and no hardware rule breaks.

#include "SimRig.h"
#include "board/Flash.h"
#include "board/JobRoutines.h"
#include "core/Format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace velmora {
namespace {

using test::FlashImage;
using test::Pattern;
using test::SimRig;
using test::SimRigOptions;

uint32_t FirstWord(int sector) {
    return kSectorMap[static_cast<size_t>(sector)].start / 2;
}
uint32_t LastWord(int sector) {
    return kSectorMap[static_cast<size_t>(sector)].end / 2;
}

// A write case: the chip starts with `chip`, the file is `file` over the range. Sectors of the
// range whose file data is all 0xFF are erased without compare; `identical` is compared to its
// end and left alone; `firstDiffers` differs in its first word; `lastDiffers` only in its last.
struct WriteCase {
    uint32_t start, len;
    int identical = -1, firstDiffers, lastDiffers;
    FlashImage chip, file;
    std::set<int> erased;
    uint64_t wordsToProgram = 0;
    std::vector<uint32_t> programmedWords; // in order
};

WriteCase MakeCase(uint32_t start, uint32_t len, int identical, int firstDiffers, int lastDiffers) {
    WriteCase c{start, len, identical, firstDiffers, lastDiffers, Pattern(3), Pattern(3), {}, 0, {}};
    const int F = SectorOf(start), L = SectorOf(start + len - 1);
    // Every other sector: all 0xFF in the file (half of them already blank on the chip).
    for (int i = F; i <= L; ++i) {
        if (i == identical || i == firstDiffers || i == lastDiffers)
            continue;
        if (i % 2 == 0)
            std::fill(c.chip.begin() + FirstWord(i), c.chip.begin() + LastWord(i) + 1, 0xFFFF);
        std::fill(c.file.begin() + FirstWord(i), c.file.begin() + LastWord(i) + 1, 0xFFFF);
        c.erased.insert(i);
    }
    // The two sectors to program hold mostly 0xFFFF: a few words, among them the two half-blank
    // forms 0xFF00 and 0x00FF, which are programmed like any other word.
    for (int s : {firstDiffers, lastDiffers}) {
        std::fill(c.file.begin() + FirstWord(s), c.file.begin() + LastWord(s) + 1, 0xFFFF);
        const uint32_t base = FirstWord(s);
        c.file[base + 0] = 0x1234;
        c.file[base + 5] = 0xFF00;
        c.file[base + 6] = 0x00FF;
        c.file[base + 0x81] = 0x0000;
        c.file[LastWord(s)] = 0xA55A;
        c.erased.insert(s);
    }
    // The chip agrees with the last-differs sector everywhere but its last word.
    std::copy(c.file.begin() + FirstWord(lastDiffers), c.file.begin() + LastWord(lastDiffers),
              c.chip.begin() + FirstWord(lastDiffers));
    c.chip[LastWord(lastDiffers)] = 0x5AA5;
    c.chip[FirstWord(firstDiffers)] = 0x4321;
    for (int i = F; i <= L; ++i)
        if (i == firstDiffers || i == lastDiffers)
            for (uint32_t w = FirstWord(i); w <= LastWord(i); ++w)
                if (c.file[w] != 0xFFFF)
                    c.programmedWords.push_back(w);
    c.wordsToProgram = c.programmedWords.size();
    return c;
}

std::vector<uint8_t> FileBytes(const WriteCase& c) {
    return test::FlashBytes(c.file, c.start, c.len);
}

std::vector<sim::BusCycle> WritesTo(const sim::Box& box, sim::CycleTarget target) {
    std::vector<sim::BusCycle> writes;
    for (const sim::BusCycle& cycle : box.CycleLog())
        if (cycle.kind == sim::CycleKind::Write && cycle.target == target)
            writes.push_back(cycle);
    return writes;
}

// The read-back's status texts: one per 0x800 bytes of every erased sector, in address order.
std::vector<std::string> ReadBackTexts(const WriteCase& c) {
    std::vector<std::string> texts;
    for (int s : c.erased)
        for (uint32_t a = kSectorMap[static_cast<size_t>(s)].start;
             a <= kSectorMap[static_cast<size_t>(s)].end; a += 0x800)
            texts.push_back(StrPrintf("Verifying flash U203 against file (address: %X).", a));
    return texts;
}

// The read-back's exchanges: the bus released once, one wait for the last programmed word (two
// exchanges; the fast chip has long finished it), then each run of consecutive erased sectors
// read as one range (two exchanges to prime the capture pipeline, one per word).
uint64_t ReadBackExchanges(const WriteCase& c) {
    uint64_t exchanges = 1 + 2;
    for (int s : c.erased)
        exchanges +=
            (kSectorMap[static_cast<size_t>(s)].end - kSectorMap[static_cast<size_t>(s)].start + 1) / 2 +
            (c.erased.count(s - 1) ? 0 : 2);
    return exchanges;
}

// Runs the case with or without the read-back; `exchanges` receives the exchanges the job made.
void RunWriteCase(const WriteCase& c, int firstPercent, int lastPercent, bool verify = true,
                  uint64_t* exchanges = nullptr) {
    SimRigOptions options;
    options.u203 = c.chip;
    options.config.cycleLogLimit = 0x200000; // every write cycle, with the read-back's reads in between
    SimRig box(options);
    const std::string name = box.dir.File("image.bin");
    test::WriteBytes(name, FileBytes(c));
    box.Box().ClearCycleLog();
    Job& job = box.rig->SetJob(DirWrite, IcFlashU203, c.start, c.len, name);
    box.Ctx().verifyFlashWrites = verify;
    const uint64_t exchangesBefore = box.DrUpdatesSinceStart();

    FlashWriteJob(box.Ctx(), 0);
    if (exchanges)
        *exchanges = box.DrUpdatesSinceStart() - exchangesBefore;

    ASSERT_TRUE(box.rig->window.boxes.empty()) << box.rig->window.BoxTexts()[0];
    EXPECT_EQ(job.JobStatus, StatusFinished);
    EXPECT_EQ(job.RemBytes, 0u);
    EXPECT_EQ(job.RemSec, 0u);
    const sim::ChipCounters& chip = box.Now().chip[1];
    for (int i = 0; i < kSectorCount; ++i)
        EXPECT_EQ(chip.erasesPerSector[static_cast<size_t>(i)], c.erased.count(i) ? 1u : 0u)
            << "sector " << i;
    EXPECT_EQ(chip.wordsProgrammed, c.wordsToProgram);
    EXPECT_EQ(box.Now().chip[0].eraseCommands + box.Now().chip[0].programCommands, 0u); // U202 untouched
    // In the range the chip now equals the file; outside it nothing changed.
    const FlashImage after = box.ChipImage(sim::SimChip::U203);
    for (uint32_t w = 0; w < 0x100000; ++w) {
        const bool inRange = w * 2 >= c.start && w * 2 < c.start + c.len;
        ASSERT_EQ(after[w], inRange ? c.file[w] : c.chip[w]) << std::hex << "word " << w;
    }
    box.ExpectNoViolations();

    EXPECT_EQ(box.Ctx().sectorsLeftErased, (std::array<uint64_t, 2>{}));

    // The status line: compare positions, "Compare done", erase percentages, empty while
    // programming; then the read-back's positions, and empty at the end.
    const auto& status = box.rig->window.statusHistory;
    auto percent = [](int p) { return "Erasing sectors (" + std::to_string(p) + "%)"; };
    const auto firstErase = std::find_if(status.begin(), status.end(),
                                         [](const std::string& s) { return s.rfind("Erasing", 0) == 0; });
    ASSERT_NE(firstErase, status.end());
    EXPECT_EQ(*(firstErase - 1), "Compare done");
    EXPECT_EQ(*firstErase, percent(firstPercent));
    const auto programming = std::find(firstErase, status.end(), "");
    ASSERT_NE(programming, status.end());
    EXPECT_EQ(*(programming - 1), percent(lastPercent));
    std::vector<std::string> readBack = verify ? ReadBackTexts(c) : std::vector<std::string>{};
    if (verify)
        readBack.push_back("");
    EXPECT_EQ(std::vector<std::string>(programming + 1, status.end()), readBack);

    // The command words, cycle by cycle: identification, back to read mode, one erase sequence
    // per erased sector, one program sequence per word.
    using W = std::pair<uint32_t, uint16_t>;
    std::vector<W> expected = {{0x5555, 0xAAAA}, {0xAAAA, 0x5555}, {0x5555, 0x0090}, {0x0000, 0x00F0}};
    for (int s : c.erased) {
        for (W w :
             {W{0x5555, 0xAAAA}, W{0xAAAA, 0x5555}, W{0x5555, 0x8080}, W{0x5555, 0xAAAA}, W{0xAAAA, 0x5555}})
            expected.push_back(w);
        expected.push_back({FirstWord(s), 0x0030});
    }
    for (uint32_t w : c.programmedWords) {
        for (W u : {W{0x5555, 0xAAAA}, W{0xAAAA, 0x5555}, W{0x5555, 0x00A0}})
            expected.push_back(u);
        expected.push_back({w, c.file[w]});
    }
    std::vector<W> seen;
    for (const sim::BusCycle& cycle : WritesTo(box.Box(), sim::CycleTarget::U203))
        seen.push_back({cycle.address, cycle.data});
    EXPECT_EQ(box.Box().CyclesDropped(), 0u);
    EXPECT_EQ(seen, expected);

    // Trace lines of the sector decisions.
    const auto& trace = box.rig->traceLines;
    auto has = [&](const std::string& line) {
        return std::find(trace.begin(), trace.end(), line) != trace.end();
    };
    const int blank = *std::find_if(c.erased.begin(), c.erased.end(),
                                    [&](int s) { return s != c.firstDiffers && s != c.lastDiffers; });
    EXPECT_TRUE(has("Sector:" + std::to_string(blank) + " Write only FFFF\n"));
    EXPECT_TRUE(has("Sector:" + std::to_string(c.lastDiffers) + " Write not only FFFF\n"));
    EXPECT_TRUE(has(StrPrintf("PreCompare sector %d diff at address:%X Flashdata:5AA5 Filedata:A55A\n",
                              c.lastDiffers, LastWord(c.lastDiffers) * 2)));
    EXPECT_TRUE(has("Compare done\n"));
    EXPECT_TRUE(has("Sector " + std::to_string(c.firstDiffers) + " erased\n"));
    // A blank sector is skipped by the program phase, a differing one is programmed.
    auto decision = [&](int sector) {
        auto it = std::find(trace.begin(), trace.end(), "Programming sector " + std::to_string(sector));
        return it != trace.end() && it + 1 != trace.end() ? *(it + 1) : std::string();
    };
    EXPECT_EQ(decision(blank), ": No\n");
    EXPECT_EQ(decision(c.firstDiffers), ": Yes\n");
    if (c.identical >= 0) {
        // The identical sector is compared to its end, reporting its position every 0x1000.
        const uint32_t start = kSectorMap[static_cast<size_t>(c.identical)].start;
        EXPECT_NE(std::find(status.begin(), status.end(),
                            StrPrintf("Determine differences between flash and file (address: %X).",
                                      start + 0x1000)),
                  status.end());
        EXPECT_EQ(decision(c.identical), ": No\n");
    }
}

TEST(FlashWriteJobSim, BootloaderSectionErasesAndProgramsOnlyWhatDiffers) {
    // The read-back adds its own exchanges and nothing else: the bus cycles of the compare,
    // erase and program phases are those of a write without it.
    const WriteCase c = MakeCase(0, 0x20000, /*identical*/ 1, /*first*/ 2, /*last*/ 3);
    uint64_t verified = 0, unverified = 0;
    RunWriteCase(c, 10, 100, true, &verified);
    RunWriteCase(c, 10, 100, false, &unverified);
    EXPECT_EQ(verified - unverified, ReadBackExchanges(c));
}

TEST(FlashWriteJobSim, FirmwareSection) {
    RunWriteCase(MakeCase(0x20000, 0x1E0000, -1, 10, 39), 3, 100);
}

TEST(FlashWriteJobSim, WholeChipMostlyBlank) {
    // Without the read-back: the firmware case reads back up to the chip's end already.
    RunWriteCase(MakeCase(0, 0x200000, 1, 9, 20), 2, 100, false);
}

TEST(FlashWriteJobSim, FileIdenticalToTheChipErasesAndProgramsNothing) {
    // Every sector holds something, so none is all 0xFF and each is compared to its end.
    SimRigOptions options;
    options.u202 = test::BlankFlash();
    for (int i = 0; i <= kLastBootSector; ++i)
        options.u202[FirstWord(i) + 3] = static_cast<uint16_t>(0x0100 + i);
    SimRig box(options);
    const std::string name = box.dir.File("same.bin");
    test::WriteBytes(name, test::FlashBytes(options.u202, 0, 0x20000));
    Job& job = box.rig->SetJob(DirWrite, IcFlashU202, 0, 0x20000, name);
    job.RemSec = 55;
    std::vector<uint32_t> remSec;
    box.rig->window.onDrain = [&] { remSec.push_back(box.rig->JobZero().RemSec); };

    FlashWriteJob(box.Ctx(), 0);

    EXPECT_TRUE(box.rig->window.boxes.empty());
    EXPECT_EQ(job.JobStatus, StatusFinished);
    EXPECT_EQ(box.Now().chip[0].eraseCommands, 0u);
    EXPECT_EQ(box.Now().chip[0].wordsProgrammed, 0u);
    EXPECT_EQ(job.RemBytes, 0u);                                     // nothing to program
    EXPECT_EQ(remSec, std::vector<uint32_t>(0x20000 / 0x1000, 55u)); // a drain per 0x1000 compared
    EXPECT_EQ(job.RemSec, 0u);
    EXPECT_EQ(box.rig->window.statusHistory.back(), "");
    box.ExpectNoViolations();
}

TEST(FlashReadInfoSim, ReadsCodesAndProtectionAndLeavesTheChipInReadMode) {
    SimRigOptions options;
    options.config.faults.chip[1].protectedSectors = (1ull << 3) | (1ull << 25);
    options.u203 = Pattern(4);
    SimRig box(options);
    FlashInfo info;
    FlashInitInfo(info);
    const uint64_t before = box.DrUpdatesSinceStart();
    FlashReadInfo(box.Ctx(), info, FlashIc::U203);
    EXPECT_EQ(box.DrUpdatesSinceStart() - before, 149u);
    EXPECT_EQ(info.ManufacturerId, 0x001F);
    EXPECT_EQ(info.DeviceId, 0x00C0);
    for (int i = 0; i < kSectorCount; ++i)
        EXPECT_EQ(info.SectorProtected[i] != 0, i == 3 || i == 25) << "sector " << i;
    EXPECT_EQ(info.BootWritable, 0u);
    EXPECT_EQ(info.FirmwareWritable, 0u);
    EXPECT_EQ(box.Box().LatchValue(), 0xB2);
    EXPECT_EQ(box.Now().chip[1].idEntries, 1u);
    EXPECT_EQ(box.Now().chip[1].resets, 1u);
    box.ExpectNoViolations();
    // Back in read mode: word 0 and 1 are data again, not the codes.
    const std::string name = box.dir.File("r.bin");
    box.rig->SetJob(DirRead, IcFlashU203, 0, 4, name);
    FlashReadJob(box.Ctx(), 0);
    EXPECT_EQ(test::ReadBytes(name), test::FlashBytes(options.u203, 0, 4));
}

TEST(FlashWriteJobSim, ProtectionRefusesOnlyTheRangesThatReachIntoIt) {
    struct Case {
        const char* name;
        int protectedSector;
        uint32_t start, len;
        std::string message; // empty = the job goes ahead and finishes
    };
    const Case cases[] = {
        {"boot protected, boot job", 9, 0, 0x20000,
         "Error: Your flash (Bootloadersection) is write protected."},
        {"boot protected, firmware job", 9, 0x20000, 0x1E0000, ""},
        {"firmware protected, whole chip", 10, 0, 0x200000,
         "Error: Your flash (Firmwaresection) is write protected."},
        {"firmware protected, boot job", 10, 0, 0x20000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRigOptions options;
        options.config.faults.chip[0].protectedSectors = 1ull << c.protectedSector;
        options.u202 = Pattern(9);
        SimRig box(options);
        const std::string name = box.dir.File("ff.bin");
        test::WriteBytes(name, std::vector<uint8_t>(c.len, 0xFF)); // erase only, nothing to program
        Job& job = box.rig->SetJob(DirWrite, IcFlashU202, c.start, c.len, name);
        box.Ctx().verifyFlashWrites = false; // the read-back of the blank sectors adds nothing here
        FlashWriteJob(box.Ctx(), 0);
        if (c.message.empty()) {
            EXPECT_TRUE(box.rig->window.boxes.empty());
            EXPECT_EQ(job.JobStatus, StatusFinished);
            EXPECT_EQ(box.Now().chip[0].eraseCommands, 30u * (c.start != 0) + 10u * (c.start == 0));
        } else {
            EXPECT_EQ(box.rig->window.BoxTexts(), (std::vector<std::string>{c.message}));
            EXPECT_EQ(job.JobStatus, StatusAborted);
            EXPECT_EQ(box.Now().chip[0].eraseCommands, 0u);
            EXPECT_EQ(box.ChipImage(sim::SimChip::U202), options.u202);
        }
        box.ExpectNoViolations();
    }
}

TEST(FlashWriteJobSim, IdentificationFailuresFromTheBox) {
    struct Case {
        const char* name;
        std::function<void(sim::Faults&)> fault;
        std::string message;
    };
    const Case cases[] = {
        {"manufacturer FF1F shows in full", [](sim::Faults& f) { f.chip[1].manufacturerId = 0xFF1F; },
         "Error: Your flash manufacturer ID (FF1F hex.) is not supported."},
        {"other device", [](sim::Faults& f) { f.chip[1].deviceId = 0x00C1; },
         "Error: Your flash device ID (C1 hex.) is not supported."},
        // Both chips held in reset float the bus high: every word reads 0xFFFF.
        {"flash reset jumper fitted", [](sim::Faults& f) { f.flashResetJumper = true; },
         "Error: Your flash manufacturer ID (FFFF hex.) is not supported."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRigOptions options;
        c.fault(options.config.faults);
        SimRig box(options);
        const std::string name = box.dir.File("ff.bin");
        test::WriteBytes(name, std::vector<uint8_t>(0x20000, 0xFF));
        FlashImage before = box.ChipImage(sim::SimChip::U203);
        Job& job = box.rig->SetJob(DirWrite, IcFlashU203, 0, 0x20000, name);
        FlashWriteJob(box.Ctx(), 0);
        EXPECT_EQ(box.rig->window.BoxTexts(), (std::vector<std::string>{c.message}));
        EXPECT_EQ(job.JobStatus, StatusAborted);
        EXPECT_EQ(box.ChipImage(sim::SimChip::U203), before);
        box.ExpectNoViolations();
    }
}

// Sector 2 never finishes erasing. The clock follows the box; each port access takes 20 us so
// that the 15 s time-out costs a few hundred polls.
struct TimeoutOutcome {
    int polls = -1;
    uint64_t loopNs = 0;
};

TimeoutOutcome RunStuckErase(uint32_t clockStart) {
    SimRigOptions options;
    options.config.timing.accessNs = 20000;
    options.config.faults.chip[0].stuckEraseSector = 2;
    options.clockStart = clockStart;
    options.u202 = Pattern(5);
    SimRig box(options);
    const std::string name = box.dir.File("ff.bin");
    test::WriteBytes(name, std::vector<uint8_t>(0x20000, 0xFF));
    Job& job = box.rig->SetJob(DirWrite, IcFlashU202, 0, 0x20000, name);
    const uint64_t t0 = box.Box().NowNs();
    FlashWriteJob(box.Ctx(), 0);
    TimeoutOutcome out;
    out.loopNs = box.Box().NowNs() - t0;

    // Sectors 0 and 1 were to be blank and are; the stuck one holds neither its old data nor the file's.
    EXPECT_EQ(
        box.rig->window.BoxTexts(),
        (std::vector<std::string>{"Error: Timeout while erasing sector 2.\n\r\n"
                                  "Sector 2 of flash U202 (4000 to 5FFF hex.) is erased and not completely "
                                  "programmed. Run the write again before the box is switched off or "
                                  "restarted: a box with an erased bootloader or firmware does not start."}));
    EXPECT_EQ(job.JobStatus, StatusAborted);
    const sim::ChipCounters& chip = box.Now().chip[0];
    EXPECT_EQ(chip.erasesPerSector[0], 1u);
    EXPECT_EQ(chip.erasesPerSector[1], 1u);
    for (int i = 3; i <= 9; ++i)
        EXPECT_EQ(chip.erasesPerSector[static_cast<size_t>(i)], 0u) << "sector " << i;
    EXPECT_EQ(chip.eraseCommands, 3u);
    EXPECT_EQ(chip.programCommands, 0u);
    const FlashImage after = box.ChipImage(sim::SimChip::U202);
    EXPECT_TRUE(std::equal(after.begin() + FirstWord(3), after.begin() + LastWord(9) + 1,
                           options.u202.begin() + FirstWord(3)))
        << "later sectors unchanged";

    const auto& trace = box.rig->traceLines;
    for (const std::string& line : trace)
        if (line.rfind("Status:", 0) == 0)
            std::sscanf(line.c_str(), "Status:%*x  Count:%d", &out.polls);
    EXPECT_NE(std::find(trace.begin(), trace.end(), "Error: Timeout while erasing sector 2.\n"), trace.end());
    return out;
}

TEST(FlashWriteJobSim, EraseTimeoutAfterFifteenSecondsEvenAcrossTheTickWrap) {
    // The job spends the 15 s of box time on the stuck sector, plus a little for the rest
    // (identification and two quick erases, at 20 us per port access).
    const TimeoutOutcome plain = RunStuckErase(0);
    EXPECT_GE(plain.loopNs, 15000000000ull);
    EXPECT_LT(plain.loopNs, 20000000000ull);
    EXPECT_GT(plain.polls, 100);
    // Started 7 s before the 32-bit counter wraps: the same wait, neither cut short nor endless.
    const TimeoutOutcome wrapped = RunStuckErase(0xFFFFFFFFu - 7000);
    EXPECT_NEAR(wrapped.polls, plain.polls, 1);
    EXPECT_GE(wrapped.loopNs, 15000000000ull);
}

// Words the chip does not hold as the file has them, over the range from `start`.
struct ChipDifference {
    uint32_t count = 0;
    uint32_t first = 0;   // byte address
    uint64_t sectors = 0; // bit i: sector i holds one
};
ChipDifference Differences(const FlashImage& chip, const FlashImage& file, uint32_t start, uint32_t len) {
    ChipDifference d;
    for (uint32_t a = start; a < start + len; a += 2)
        if (chip[a / 2] != file[a / 2]) {
            if (d.count++ == 0)
                d.first = a;
            d.sectors |= 1ull << SectorOf(a);
        }
    return d;
}

TEST(FlashWriteJobSim, AChipTooSlowToProgramIsFoundByTheReadBack) {
    // Each word keeps the chip busy for longer than the next word's cycles take to arrive (twelve
    // exchanges, about 6 ms here): the chip ignores what comes while it is busy, and words are
    // dropped. Without the read-back the job would say "finished".
    for (const bool verify : {true, false}) {
        SCOPED_TRACE(verify ? "read back" : "not read back");
        SimRigOptions options;
        options.config.timing.programUs = 8000;
        options.u202 = Pattern(21);
        SimRig box(options);
        // Data in sectors 0 and 1; the blank sectors after them are erased and read back too.
        FlashImage file = Pattern(22);
        std::fill(file.begin() + FirstWord(2), file.begin() + LastWord(9) + 1, 0xFFFF);
        const std::string name = box.dir.File("boot.bin");
        test::WriteBytes(name, test::FlashBytes(file, 0, 0x20000));
        Job& job = box.rig->SetJob(DirWrite, IcFlashU202, 0, 0x20000, name);
        box.Ctx().verifyFlashWrites = verify;

        FlashWriteJob(box.Ctx(), 0);

        const ChipDifference d = Differences(box.ChipImage(sim::SimChip::U202), file, 0, 0x20000);
        ASSERT_GT(d.count, 0x400u) << "words were dropped";
        EXPECT_EQ(d.sectors, 0x3u);
        if (verify) {
            EXPECT_EQ(job.JobStatus, StatusAborted);
            EXPECT_EQ(
                box.rig->window.BoxTexts(),
                (std::vector<std::string>{
                    StrPrintf(
                        "Error: Flash U202 does not hold what was written.\r\nFirst differing address: %X "
                        "hex.\r\nDiffering words: %u\r\n\r\n",
                        d.first, d.count) +
                    SectorsLeftErasedText(0, d.sectors)}));
            EXPECT_EQ(box.Ctx().sectorsLeftErased, (std::array<uint64_t, 2>{d.sectors, 0}));
            EXPECT_EQ(job.RemBytes, 0u); // every erased sector was read to its end
        } else {
            EXPECT_TRUE(box.rig->window.boxes.empty());
            EXPECT_EQ(job.JobStatus, StatusFinished);
        }
        // The chip refused the cycles that came while it was busy; no other rule was broken.
        EXPECT_GT(box.Box().ViolationCount(), 0u);
        for (const sim::Violation& v : box.Box().Violations())
            EXPECT_EQ(v.kind, sim::ViolationKind::WriteWhileBusy) << v.detail;
    }
}

// Forked where it stands (Windows would run the whole test again in a child that never cleans up).
#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
// A port that fails during the read-back ends the program as every failed exchange does, and its
// last box says that every sector was programmed: the chip holds the new data, only unchecked.
TEST(FlashWriteJobSim, APortFailureDuringTheReadBackSaysThatProgrammingHadFinished) {
    SimRigOptions options;
    options.u202 = Pattern(41);
    SimRig box(options);
    FlashImage file = Pattern(42);
    const std::string name = box.dir.File("boot.bin");
    test::WriteBytes(name, test::FlashBytes(file, 0, 0x20000));
    box.rig->SetJob(DirWrite, IcFlashU202, 0, 0x20000, name);
    box.rig->window.onMessage = [](const MessageBoxRequest& r) {
        std::fprintf(stderr, "[box %s]\n", r.text.c_str());
    };
    // The port goes away at the read-back's second progress point.
    int verifyingDrains = 0;
    box.rig->window.onDrain = [&] {
        if (box.rig->window.status.rfind("Verifying flash U202", 0) == 0 && ++verifyingDrains == 2)
            box.backend->Close();
    };
    // Forked where it stands: the box folder is made and removed here, outside the child.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            FlashWriteJob(box.Ctx(), 0);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1),
        ::testing::EndsWith(
            "[box JtagDrFast returned ERROR\r\n\r\nFlash U202 was completely programmed; only the "
            "read-back that checks it against the file was cut short. The chip holds the new data, but "
            "unchecked: run the write again to have it compared with the file.]\n"));
    GTEST_FLAG_SET(death_test_style, style);
}
#endif

TEST(FlashWriteJobSim, AStopWhileProgrammingLeavesTheUnfinishedSectorsMarked) {
    // The command-line tool stops a job by unwinding from a drain of the message queue.
    struct Stop {};
    SimRigOptions options;
    options.u202 = Pattern(31);
    SimRig box(options);
    // Every sector differs; 0 to 5 hold data, 6 to 9 are to be blank.
    FlashImage file = Pattern(32);
    std::fill(file.begin() + FirstWord(6), file.begin() + LastWord(9) + 1, 0xFFFF);
    const std::string name = box.dir.File("boot.bin");
    test::WriteBytes(name, test::FlashBytes(file, 0, 0x20000));
    box.rig->SetJob(DirWrite, IcFlashU202, 0, 0x20000, name);
    int drainsInSector4 = 0;
    box.rig->window.onDrain = [&] {
        const auto& trace = box.rig->traceLines;
        if (std::find(trace.begin(), trace.end(), "SecNr:4 SecStart:8000 SecEnd:9FFF\n") != trace.end() &&
            ++drainsInSector4 == 3)
            throw Stop{};
    };
    EXPECT_THROW(FlashWriteJob(box.Ctx(), 0), Stop);

    // Sectors 0 to 3 are programmed, 4 in part, 5 to 9 erased: 6 to 9 are done (blank is what
    // the file holds there), 4 and 5 are not.
    const FlashImage chip = box.ChipImage(sim::SimChip::U202);
    EXPECT_EQ(Differences(chip, file, 0, 0x8000).count, 0u);
    EXPECT_TRUE(std::all_of(chip.begin() + FirstWord(5), chip.begin() + LastWord(9) + 1,
                            [](uint16_t w) { return w == 0xFFFF; }));
    EXPECT_NE(Differences(chip, file, 0x8000, 0x2000).count, 0u);
    const uint64_t unfinished = 0x30; // sectors 4 and 5
    EXPECT_EQ(box.Ctx().sectorsLeftErased, (std::array<uint64_t, 2>{unfinished, 0}));
    EXPECT_EQ(SectorsLeftErasedReport(box.Ctx()), SectorsLeftErasedText(0, unfinished));
    box.ExpectNoViolations();

    // The write run again programs them and verifies; nothing is left erased.
    box.rig->window.onDrain = {};
    Job& again = box.rig->SetJob(DirWrite, IcFlashU202, 0, 0x20000, name);
    FlashWriteJob(box.Ctx(), 0);
    EXPECT_EQ(again.JobStatus, StatusFinished);
    EXPECT_TRUE(box.rig->window.boxes.empty());
    EXPECT_EQ(box.Ctx().sectorsLeftErased, (std::array<uint64_t, 2>{}));
    EXPECT_EQ(Differences(box.ChipImage(sim::SimChip::U202), file, 0, 0x20000).count, 0u);
    box.ExpectNoViolations();
}

TEST(SectorsLeftErased, TextNamesTheSectorsWithTheirAddresses) {
    const std::string advice =
        "Run the write again before the box is switched off or restarted: a box with an "
        "erased bootloader or firmware does not start.";
    struct Case {
        int chip;
        uint64_t sectors;
        std::string text;
    };
    const Case cases[] = {
        {0, 0, ""},
        {0, 1ull << 5,
         "Sector 5 of flash U202 (A000 to BFFF hex.) is erased and not completely programmed. " + advice},
        {1, 0x7ull | 1ull << 8 | 1ull << 39,
         "Sectors 0 to 2, 8 and 39 of flash U203 (0 to 5FFF, 10000 to 17FFF and 1F0000 to 1FFFFF hex.) are "
         "erased "
         "and not completely programmed. " +
             advice},
        {1, 0x3ull << 9,
         "Sectors 9 to 10 of flash U203 (18000 to 2FFFF hex.) are erased and not completely "
         "programmed. " +
             advice},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SectorsLeftErasedText(c.chip, c.sectors), c.text) << std::hex << c.sectors;
}

} // namespace
} // namespace velmora
