// Whole job runs through the FTDI back end on the MPSSE engine model, its lines wired to a
// simulated box, against the same runs through the simulated-box back end: the same image files,
// the same chip contents, the same bus cycles in the same order, no rule broken.

#include "FtdiRig.h"
#include "board/JobRoutines.h"
#include "driver/FatalExit.h"
#include "driver/SimBackend.h"
#include "jtag/Exchange.h"
#include "jtag/JtagTest.h"
#include "platform/TickCounter.h"
#include "run/JobRun.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

class NoJobWindow : public IJobWindow {
public:
    void EnableControl(int, bool) override {}
    int JobListSelectionMark() const override { return -1; }
    bool EditJob(Job&, const std::string&) override { return false; }
    bool GetFileName(const dlg::FileDialogRequest&, std::string&) override { return false; }
};

struct JobSpec {
    uint8_t dir;
    uint8_t ic;
    uint32_t start;
    uint32_t len;
    const char* file;
};

std::vector<char> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A bus cycle without its time: back ends differ in port accesses per scan, not in cycles.
struct Cycle {
    sim::CycleKind kind;
    sim::CycleTarget target;
    uint32_t address;
    uint16_t data;
    bool operator==(const Cycle&) const = default;
};

struct RunResult {
    std::vector<uint8_t> statuses;
    std::vector<std::string> boxes;
    std::vector<Cycle> cycles;
    uint64_t dropped = 0;
    uint64_t violations = 0;
    std::string report;
    std::map<std::string, std::vector<char>> files; // job files and chip images
};

class FtdiSimRun : public ::testing::Test {
protected:
    void SetUp() override {
        // A file to write: U203's bootloader section with one word changed near its top, so the
        // compare finds one sector to erase and program.
        std::string error;
        ASSERT_TRUE(sim::Box::Create(original.File("box"), QuickBoxConfig(), error)) << error;
        boot = ReadAll(original.File("box") + "/U203.bin");
        boot.resize(0x20000);
        boot[0x1F000] = static_cast<char>(boot[0x1F000] ^ 0x5A);
        eeprom.resize(0x40);
        for (size_t i = 0; i < eeprom.size(); ++i)
            eeprom[i] = static_cast<char>(i * 37 + 11);
    }

    void Inputs(const std::string& folder) {
        std::ofstream(folder + "/boot.bin", std::ios::binary)
            .write(boot.data(), static_cast<std::streamsize>(boot.size()));
        std::ofstream(folder + "/eeprom_in.bin", std::ios::binary)
            .write(eeprom.data(), static_cast<std::streamsize>(eeprom.size()));
    }

    // Runs `jobs` with "Execute Joblist" on `driver`; `box` is read before the driver closes.
    RunResult Run(const std::string& folder, AppState& state, CPortDriver& driver, RecordingWindow& window,
                  const std::function<sim::Box*()>& box, const std::vector<JobSpec>& jobs) {
        state.PortAddress = 0x378;
        state.ModelCode = "9F04";
        ManualTickCounter ticks;
        ticks.SetStepPerReading(1);
        TargetContext target{state, driver, window, window, window, window, ticks};
        JtagCable cable(state, driver, window);
        NoJobWindow jobWindow;
        JobRunContext ctx{target, cable, jobWindow};
        for (const JobSpec& entry : jobs) {
            Job& job = state.jobList.Jobs[state.jobList.Count++];
            job.Dir = entry.dir;
            job.Ic = entry.ic;
            job.Start = entry.start;
            job.Len = entry.len;
            job.RemBytes = entry.len;
            std::strncpy(job.Filename, (folder + "/" + entry.file).c_str(), sizeof job.Filename - 1);
        }
        ExecuteJobList(ctx);
        RunResult r;
        for (int i = 0; i < state.jobList.Count; ++i)
            r.statuses.push_back(state.jobList.Jobs[i].JobStatus);
        r.boxes = window.BoxTexts();
        sim::Box* b = box();
        for (const sim::BusCycle& c : b->CycleLog())
            r.cycles.push_back(Cycle{c.kind, c.target, c.address, c.data});
        r.dropped = b->CyclesDropped();
        r.violations = b->ViolationCount();
        r.report = b->Report();
        driver.Close();
        for (const JobSpec& entry : jobs)
            if (entry.dir == DirRead)
                r.files[entry.file] = ReadAll(folder + "/" + entry.file);
        return r;
    }

    RunResult RunSim(const std::vector<JobSpec>& jobs) {
        std::string error;
        EXPECT_TRUE(sim::Box::Create(simDir.File("box"), QuickBoxConfig(), error)) << error;
        Inputs(simDir.Path());
        AppState state;
        RecordingWindow window;
        CPortDriver driver(window);
        auto backend = std::make_unique<SimBackend>(simDir.File("box"));
        SimBackend* sim = backend.get();
        driver.SetBackend(std::move(backend));
        RunResult r = Run(
            simDir.Path(), state, driver, window, [sim] { return sim->Box(); }, jobs);
        for (const char* image : {"U202.bin", "U203.bin", "EEPROM.bin"})
            r.files[image] = ReadAll(simDir.File("box") + "/" + image);
        return r;
    }

    RunResult RunFtdi(FtdiRig& rig, const std::vector<JobSpec>& jobs) {
        Inputs(rig.dir.Path());
        RunResult r = Run(
            rig.dir.Path(), rig.state, rig.driver, rig.window, [&rig] { return rig.box.get(); }, jobs);
        rig.box->Close();
        for (const char* image : {"U202.bin", "U203.bin", "EEPROM.bin"})
            r.files[image] = ReadAll(rig.dir.File("box") + "/" + image);
        rig.box.reset();
        return r;
    }

    static void ExpectSame(const RunResult& ftdi, const RunResult& sim, size_t jobs) {
        EXPECT_EQ(ftdi.statuses, std::vector<uint8_t>(jobs, StatusFinished));
        EXPECT_EQ(ftdi.statuses, sim.statuses);
        EXPECT_EQ(ftdi.boxes, sim.boxes);
        EXPECT_EQ(ftdi.violations, 0u) << ftdi.report;
        EXPECT_EQ(ftdi.dropped, 0u);
        EXPECT_EQ(ftdi.cycles.size(), sim.cycles.size());
        EXPECT_TRUE(ftdi.cycles == sim.cycles) << "the bus cycles differ";
        for (const auto& [name, bytes] : sim.files)
            EXPECT_TRUE(ftdi.files.count(name) && ftdi.files.at(name) == bytes) << name << " differs";
    }

    TempFolder original, simDir;
    std::vector<char> boot, eeprom;
};

TEST_F(FtdiSimRun, ReadsAndAnEepromWriteGiveTheSameFilesAndCycles) {
    const std::vector<JobSpec> jobs = {
        {DirRead, IcFlashU202, 0x1000, 0x1800, "u202.bin"},
        {DirWrite, IcEeprom, 0x70, 0x40, "eeprom_in.bin"}, // across a page boundary
        {DirRead, IcEeprom, 0x40, 0x100, "eeprom.bin"},
    };
    const RunResult sim = RunSim(jobs);
    FtdiRig rig("ftdi", FtdiChip::Ft232H);
    const RunResult ftdi = RunFtdi(rig, jobs);
    ExpectSame(ftdi, sim, jobs.size());
    EXPECT_GT(rig.backend->Traffic().roundTrips, 0u);
}

TEST_F(FtdiSimRun, LongFlashWriteGivesTheSameChipAndCycles) {
    const std::vector<JobSpec> jobs = {
        {DirWrite, IcFlashU203, 0, 0x20000, "boot.bin"},
        {DirRead, IcFlashU203, 0x1E000, 0x2000, "u203.bin"},
    };
    const RunResult sim = RunSim(jobs);
    FtdiRig rig("ftdi,khz=6000", FtdiChip::Ft2232H);
    const RunResult ftdi = RunFtdi(rig, jobs);
    ExpectSame(ftdi, sim, jobs.size());
    EXPECT_NE(ftdi.files.at("U203.bin"), ReadAll(original.File("box") + "/U203.bin"))
        << "the write changed the chip";
}

// Queued and unqueued runs make the same box traffic where no decision depends on a capture
// (here every compare runs to a status point), and queuing amortises the round trips.
TEST_F(FtdiSimRun, LongQueuedAndUnqueuedRunsGiveTheSameTraffic) {
    const std::vector<JobSpec> jobs = {
        {DirRead, IcFlashU202, 0x1000, 0x4000, "u202.bin"},
        {DirWrite, IcEeprom, 0x70, 0x40, "eeprom_in.bin"},
        {DirRead, IcEeprom, 0x40, 0x100, "eeprom.bin"},
        {DirWrite, IcFlashU203, 0, 0x20000, "boot.bin"},
    };
    FtdiRig queuedRig("ftdi", FtdiChip::Ft232H);
    FtdiRig plainRig("ftdi", FtdiChip::Ft232H);
    plainRig.backend->SetQueueing(false);
    const RunResult plain = RunFtdi(plainRig, jobs);
    const RunResult queued = RunFtdi(queuedRig, jobs);
    ExpectSame(queued, plain, jobs.size());
    // The reports without their first line, the box's folder: port accesses, cycles, erases alike.
    EXPECT_EQ(queued.report.substr(queued.report.find('\n')), plain.report.substr(plain.report.find('\n')));
    EXPECT_LT(queuedRig.backend->Traffic().roundTrips * 20, plainRig.backend->Traffic().roundTrips);
}

// A flash read alone: at most one round trip per hundred words.
TEST_F(FtdiSimRun, AFlashReadSharesEachRoundTripAmongManyWords) {
    for (FtdiChip chip : {FtdiChip::Ft232H, FtdiChip::Ft2232H}) {
        FtdiRig rig("ftdi", chip);
        JtagCable cable(rig.state, rig.driver, rig.window);
        ASSERT_EQ(TestJtagConnection(cable), JtagTestResult::Passed);
        ManualTickCounter ticks;
        TargetContext target{rig.state, rig.driver, rig.window, rig.window, rig.window, rig.window, ticks};
        Job& job = rig.state.jobList.Jobs[rig.state.jobList.Count++];
        job.Dir = DirRead;
        job.Ic = IcFlashU202;
        job.Len = job.RemBytes = 0x20000;
        std::strncpy(job.Filename, rig.dir.File("u202.bin").c_str(), sizeof job.Filename - 1);
        BsrImage image, captured;
        BsrSafeImage(image);
        JtagEnterExtest(target, image, captured, CaptureNone);
        const uint64_t before = rig.backend->Traffic().roundTrips;
        FlashReadJob(target, 0);
        EXPECT_EQ(job.JobStatus, StatusFinished);
        EXPECT_LE((rig.backend->Traffic().roundTrips - before) * 100, 0x20000u / 2) << FtdiChipName(chip);
    }
}

// The adapter unplugged in the middle of a read: the back end's box says what happened to the
// USB device, then the failed scan's own boxes, the exit hook, exit code 1; never "finished".
void RunUnpluggedRead() {
    FtdiRig rig;
    rig.window.onMessage = [](const MessageBoxRequest& r) {
        std::fprintf(stderr, "[box %s|%.40s]\n", r.caption.c_str(), r.text.c_str());
    };
    SetFatalExitHook([] { std::fprintf(stderr, "[hook]\n"); });
    rig.state.ModelCode = "9F04";
    ManualTickCounter ticks;
    TargetContext target{rig.state, rig.driver, rig.window, rig.window, rig.window, rig.window, ticks};
    JtagCable cable(rig.state, rig.driver, rig.window);
    if (TestJtagConnection(cable) != JtagTestResult::Passed)
        std::_Exit(2);
    Job& job = rig.state.jobList.Jobs[rig.state.jobList.Count++];
    job.Dir = DirRead;
    job.Ic = IcFlashU202;
    job.Start = 0;
    job.Len = 0x10000;
    job.RemBytes = job.Len;
    std::strncpy(job.Filename, rig.dir.File("u202.bin").c_str(), sizeof job.Filename - 1);
    BsrImage image, captured;
    BsrSafeImage(image);
    JtagEnterExtest(target, image, captured, CaptureNone);
    rig.engine->unplugAfterBytes = rig.engine->Counters().bytesIn + 100000;
    FlashReadJob(target, 0);
    std::fprintf(stderr, "[returned]\n");
    std::_Exit(0);
}

TEST(FtdiUnplugged, MidJobIsAFailedScan) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ChildTempFolders childFolders; // the child's rig and box
    EXPECT_EXIT(RunUnpluggedRead(), ::testing::ExitedWithCode(1),
                "\\[box Error\\|The FTDI adapter FT2232H 0403:6010 \\(bus \\]\n"
                "\\[box DEBUG\\|2BufferLen: 255\\]\n.*"
                "\\[box \\|JtagDrFast \\(Kernel\\) returned ERROR\\]\n"
                "\\[box \\|JtagDrFast returned ERROR\\]\n"
                "\\[hook\\]\n$");
}

} // namespace
} // namespace velmora::test
