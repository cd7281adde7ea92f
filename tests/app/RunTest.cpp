// Runs of the job list from the main window, on the simulated box: the whole path from the
// "Execute Joblist" click through the driver, the cable test, EXTEST and the job routines to
// "done", its early stops, and what the window allows while a run goes on.

#include "MainRig.h"

#include "board/Flash.h"
#include "board/JobRoutines.h"
#include "core/Format.h"
#include "platform/Ini.h"
#include "platform/StopSignals.h"

#include <algorithm>
#include <csignal>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace res;
using test::MakeJob;
using test::ReadAll;
using test::WriteAll;

// The seconds of a "Runtime: %d seconds" text, or -1 when the text has another form.
long RuntimeSeconds(const std::string& text) {
    const std::string head = "Runtime: ", tail = " seconds";
    if (text.size() <= head.size() + tail.size() || text.compare(0, head.size(), head) != 0 ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
        return -1;
    const std::string digits = text.substr(head.size(), text.size() - head.size() - tail.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stol(digits);
}

constexpr const char* kReminder =
    "Don't forget to deactivate the reset of the flash(es) as described in the manual.\n"
    "Not required if you read from or write to the I2C-EEPROM.";

struct RunFixture : ::testing::Test, test::MainRig {
    // Clicks "Execute Joblist" and returns when the run is over.
    void Execute() { ASSERT_TRUE(user.Click(IDC_EXECUTEJOBLIST)); }
    void Close() {
        if (MainOpen())
            user.PressEscape();
        ASSERT_FALSE(MainOpen());
    }
    void ExpectCleanBox() {
        EXPECT_EQ(probe.violationsAtClose, 0u) << probe.violationReport;
        // The last TAP reset took the CPU out of EXTEST and left the TAP resting.
        EXPECT_NE(probe.instructionAtClose, 0);
        EXPECT_EQ(probe.tapAtClose, sim::TapState::SelectDrScan);
    }
    void ExpectUnlocked() {
        for (int id : kEditingButtons)
            EXPECT_TRUE(MainWindow().IsEnabled(id)) << id;
        EXPECT_EQ(state.IsExecuting, 0);
    }
    // The firmware image that a write job brings in: the box's own chip with a few changed words.
    std::vector<uint8_t> ChangedImage(const char* chipFile, uint32_t start, uint32_t len) {
        std::vector<uint8_t> chip = ReadAll(BoxFile(chipFile));
        std::vector<uint8_t> image(chip.begin() + start, chip.begin() + start + len);
        for (uint32_t offset : {0x100u, 0x2002u, len - 2})
            image[offset] = static_cast<uint8_t>(image[offset] ^ 0x5A);
        return image;
    }
    void AddThroughEditor(std::function<void()> fill) {
        ui.Then([&, fill] {
            fill();
            user.PressEnter();
        });
        user.Click(IDC_ADDJOB);
    }
    int StatusIndex(const std::string& text) {
        const auto& h = StatusHistory();
        auto it = std::find(h.begin(), h.end(), text);
        return it == h.end() ? -1 : static_cast<int>(it - h.begin());
    }
};

TEST_F(RunFixture, LongBackUpBothFlashChipsAndTheEepromThenWriteAFirmwareImage) {
    ReadyToRun();
    const std::vector<uint8_t> u202 = ReadAll(BoxFile("U202.bin"));
    const std::vector<uint8_t> u203 = ReadAll(BoxFile("U203.bin"));
    const std::vector<uint8_t> eeprom = ReadAll(BoxFile("EEPROM.bin"));
    const std::vector<uint8_t> firmware = ChangedImage("U202.bin", 0x20000, 0x1E0000);
    WriteAll(dir.File("fw.bin"), firmware);
    OpenMain();

    AddThroughEditor([&] { user.Type(IDC_RF_FILE, dir.File("u202.bin")); });
    AddThroughEditor([&] {
        user.Click(IDC_RF_U203);
        user.Type(IDC_RF_FILE, dir.File("u203.bin"));
    });
    AddThroughEditor([&] {
        user.Click(IDC_KIND_READEEPROM);
        user.Type(IDC_RE_FILE, dir.File("ee.bin"));
    });
    AddThroughEditor([&] {
        user.Click(IDC_KIND_WRITEFLASH);
        user.Click(IDC_WF_FIRMWARE);
        user.Type(IDC_WF_FILE, dir.File("fw.bin"));
    });
    ASSERT_EQ(state.jobList.Count, 4);
    Execute();

    ASSERT_EQ(Boxes(), (std::vector<std::string>{kReminder, "done"}));
    const auto& boxes = ui.Responder().boxes;
    EXPECT_EQ(boxes[0].request.caption, "VelmoraTool");
    EXPECT_EQ(boxes[0].request.buttons, MsgButtons::OkCancel);
    EXPECT_EQ(boxes[0].request.icon, MsgIcon::None);
    EXPECT_EQ(boxes[1].request.icon, MsgIcon::Information);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(state.jobList.Jobs[i].JobStatus, StatusFinished) << i;
        EXPECT_EQ(Row(i)[7], "finished");
        EXPECT_EQ(Row(i)[6], "");
    }
    EXPECT_EQ(Row(0)[5], "0");
    EXPECT_EQ(ReadAll(dir.File("u202.bin")), u202);
    EXPECT_EQ(ReadAll(dir.File("u203.bin")), u203);
    EXPECT_EQ(ReadAll(dir.File("ee.bin")), eeprom);

    // The run's own status texts, in order, around the job routines' ones.
    int loading = StatusIndex("Loading kernel driver for portaccess");
    int testing = StatusIndex("Testing JTAG connection to velmora");
    int executing = StatusIndex("Executing Joblist");
    EXPECT_GE(loading, 0);
    EXPECT_LT(loading, testing);
    EXPECT_LT(testing, executing);
    EXPECT_GE(StatusIndex("Compare done"), executing);
    EXPECT_GT(RuntimeSeconds(Status()), 0) << Status();
    ExpectUnlocked();
    EXPECT_EQ(state.DriverLoaded, 1);
    EXPECT_GT(ui.Drains(), 1000);

    Close();
    ExpectCleanBox();
    const std::vector<uint8_t> written = ReadAll(BoxFile("U202.bin"));
    EXPECT_TRUE(std::equal(u202.begin(), u202.begin() + 0x20000, written.begin())); // the boot loader is kept
    EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), written.begin() + 0x20000));
}

// The same path on small ranges, so that the sanitizer pass covers a whole run too.
TEST_F(RunFixture, AShortRunReadsAndWritesEveryKindOfMemory) {
    ReadyToRun();
    const std::vector<uint8_t> u202 = ReadAll(BoxFile("U202.bin"));
    const std::vector<uint8_t> eeprom = ReadAll(BoxFile("EEPROM.bin"));
    const std::vector<uint8_t> boot = ChangedImage("U203.bin", 0, 0x20000);
    WriteAll(dir.File("boot.bin"), boot);
    std::vector<uint8_t> eeImage(0x40, 0xA5);
    WriteAll(dir.File("eew.bin"), eeImage);
    OpenMain();
    SetJobs({MakeJob(1, 1, 0x100, 0x1000, dir.File("part.bin")),
             MakeJob(1, 3, 0x10, 0x40, dir.File("ee.bin")), MakeJob(2, 2, 0, 0x20000, dir.File("boot.bin")),
             MakeJob(2, 3, 0x80, 0x40, dir.File("eew.bin"))});
    Execute();
    ASSERT_EQ(Boxes(), (std::vector<std::string>{kReminder, "done"}));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(state.jobList.Jobs[i].JobStatus, StatusFinished) << i;
    EXPECT_EQ(ReadAll(dir.File("part.bin")),
              std::vector<uint8_t>(u202.begin() + 0x100, u202.begin() + 0x1100));
    EXPECT_EQ(ReadAll(dir.File("ee.bin")),
              std::vector<uint8_t>(eeprom.begin() + 0x10, eeprom.begin() + 0x50));
    EXPECT_GE(RuntimeSeconds(Status()), 0) << Status();
    ExpectUnlocked();
    Close();
    ExpectCleanBox();
    const std::vector<uint8_t> u203 = ReadAll(BoxFile("U203.bin"));
    EXPECT_TRUE(std::equal(boot.begin(), boot.end(), u203.begin()));
    const std::vector<uint8_t> ee = ReadAll(BoxFile("EEPROM.bin"));
    EXPECT_TRUE(std::equal(eeImage.begin(), eeImage.end(), ee.begin() + 0x80));
}

TEST_F(RunFixture, CancelAtTheReminderRunsNothing) {
    ReadyToRun();
    OpenMain();
    Job earlier = MakeJob(1, 3, 0, 0x4000, dir.File("ee.bin"));
    earlier.JobStatus = StatusAborted;
    earlier.RemSec = 50;
    earlier.RemBytes = 7;
    SetJobs({earlier, MakeJob(1, 3, 0, 0x100, dir.File("ee2.bin"))});
    ui.Responder().QueueBoxAnswer(MsgResult::Cancel);
    Execute();
    EXPECT_EQ(Boxes(), std::vector<std::string>{kReminder});
    EXPECT_EQ(Status(), "Executing Joblist");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(state.jobList.Jobs[i].JobStatus, StatusTodo);
        EXPECT_EQ(state.jobList.Jobs[i].RemBytes, state.jobList.Jobs[i].Len);
    }
    // An earlier estimate stays on show until a routine writes a new one.
    EXPECT_EQ(Row(0),
              (std::vector<std::string>{"1", "read", "I2C EEPROM", "0", "4000", "4000", "50 sec.", "todo"}));
    EXPECT_FALSE(dir.Exists("ee.bin"));
    ExpectUnlocked();
    Close();
    ExpectCleanBox();
}

TEST_F(RunFixture, PreconditionsAreCheckedInOrderBeforeTheDriverIsTouched) {
    struct Case {
        const char* name;
        const char* address;
        const char* model;
        std::vector<Job> jobs;
        const char* message;
        MessageId id = MessageId::None; // the boxes velmora acts on (its fix hints)
    };
    const Job good = MakeJob(1, 3, 0, 0x4000, "ee.bin");
    const Case cases[] = {
        {"empty list before the port", "0", "", {}, "Joblist is empty"},
        {"no port", "0", "9F04", {good}, "Configure the parallelport first", MessageId::PortNotConfigured},
        {"lower-case model code",
         "378",
         "9f04",
         {good},
         "Configure the velmoratype first",
         MessageId::ModelNotConfirmed},
        {"no model code", "378", "", {good}, "Configure the velmoratype first", MessageId::ModelNotConfirmed},
        {"direction first",
         "378",
         "9F04",
         {MakeJob(0, 9, 0, 0, "x")},
         "Error in jobnumber 1: Direction \"0\" is invalid."},
        {"only the first bad job",
         "378",
         "9F04",
         {good, MakeJob(1, 1, 3, 2, "x"), MakeJob(7, 1, 0, 2, "y")},
         "Error in jobnumber 2: Startaddress \"3\" hex. is invalid."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::MainRig rig;
        rig.CreateBox();
        rig.Settings(c.address, c.model);
        rig.OpenMain();
        std::vector<Job> jobs = c.jobs;
        for (Job& j : jobs)
            j.JobStatus = StatusFinished;
        rig.SetJobs(jobs);
        rig.main->SetStatusText("before");
        rig.user.Click(IDC_EXECUTEJOBLIST);
        EXPECT_EQ(rig.Boxes(), std::vector<std::string>{c.message});
        EXPECT_EQ(rig.ui.Responder().BoxIds(), std::vector<MessageId>{c.id});
        EXPECT_EQ(rig.LastBox().request.caption, "VelmoraTool");
        EXPECT_EQ(rig.LastBox().request.icon, MsgIcon::None);
        EXPECT_EQ(rig.Status(), "before");
        EXPECT_EQ(rig.probe.opens, 0);
        for (int i = 0; i < rig.state.jobList.Count; ++i)
            EXPECT_EQ(rig.state.jobList.Jobs[i].JobStatus, StatusFinished);
    }
}

TEST_F(RunFixture, ADriverThatCannotBeLoadedStopsTheRunAndTheNextTryLoadsIt) {
    Settings("378", "9F04"); // no box folder yet
    OpenMain();
    SetJobs({MakeJob(1, 3, 0, 0x10, dir.File("ee.bin"))});
    Execute();
    const auto& boxes = ui.Responder().boxes;
    ASSERT_GE(boxes.size(), 2u);
    // The back end's own box (no owner) comes first, then the driver messages of the main window.
    EXPECT_FALSE(boxes[0].hasOwner);
    const std::vector<std::string> texts = Boxes();
    auto it = std::find(texts.begin(), texts.end(), "Can not load VelmoraToolKernelDriver (VTKD)");
    ASSERT_NE(it, texts.end());
    const auto& failure = boxes[static_cast<size_t>(it - texts.begin())];
    EXPECT_EQ(failure.request.caption, "VelmoraTool");
    EXPECT_EQ(failure.request.icon, MsgIcon::Error);
    EXPECT_EQ(boxes.back().request.caption, "GetLastError returned");
    EXPECT_EQ(Status(), "Loading kernel driver for portaccess");
    EXPECT_EQ(state.DriverLoaded, 0);
    EXPECT_EQ(state.jobList.Jobs[0].JobStatus, StatusTodo);

    CreateBox();
    ui.Responder().ClearRecords();
    Execute();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{kReminder, "done"}));
    EXPECT_EQ(probe.opens, 2);
}

TEST_F(RunFixture, ACableTestFailureStopsTheRunButABrokenResetLineDoesNot) {
    sim::Config noCable = FastBox();
    noCable.faults.noCable = true;
    ReadyToRun(noCable);
    OpenMain();
    Job job = MakeJob(1, 3, 0, 0x10, dir.File("ee.bin"));
    job.JobStatus = StatusFinished;
    SetJobs({job});
    Execute();
    ASSERT_EQ(Boxes(), std::vector<std::string>{"JTAG test (Passthrutest) was NOT successful"});
    EXPECT_EQ(LastBox().request.id, MessageId::RunPassthruFailed);
    EXPECT_EQ(LastBox().request.caption, "VelmoraTool");
    EXPECT_EQ(LastBox().request.icon, MsgIcon::Warning);
    EXPECT_EQ(Status(), "");
    EXPECT_EQ(state.jobList.Jobs[0].JobStatus, StatusFinished);
    EXPECT_EQ(state.DriverLoaded, 1);
    Close();

    test::MainRig rig;
    sim::Config noReset = FastBox();
    noReset.faults.ntrstNotWired = true;
    rig.ReadyToRun(noReset);
    rig.OpenMain();
    rig.SetJobs({MakeJob(1, 3, 0, 0x10, rig.dir.File("ee.bin"))});
    rig.user.Click(IDC_EXECUTEJOBLIST);
    EXPECT_EQ(rig.Boxes(), (std::vector<std::string>{kReminder, "done"}));
    EXPECT_EQ(rig.state.jobList.Jobs[0].JobStatus, StatusFinished);
}

TEST_F(RunFixture, ASecondRunKeepsTheDriverOpen) {
    ReadyToRun();
    OpenMain();
    SetJobs({MakeJob(1, 3, 0, 0x20, dir.File("ee.bin"))});
    Execute();
    Execute();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{kReminder, "done", kReminder, "done"}));
    EXPECT_EQ(probe.opens, 1);
    Close();
    EXPECT_EQ(probe.closes, 1);
    EXPECT_EQ(state.DriverLoaded, 0);
    ExpectCleanBox();
}

TEST_F(RunFixture, AChangedPortAddressReleasesTheOldPortAndTheNextRunOpensTheNewOne) {
    ReadyToRun();
    OpenMain();
    SetJobs({MakeJob(1, 3, 0, 0x20, dir.File("ee.bin"))});
    Execute(); // leaves the box in EXTEST on 378
    ui.Then([&] {
        user.Click(IDC_PORT_3BC);
        user.PressEnter();
    });
    user.Click(IDC_PARALLELPORT);
    // The box on the old port got its pins back before the port was closed.
    EXPECT_EQ(state.DriverLoaded, 0);
    EXPECT_EQ(probe.closes, 1);
    ExpectCleanBox();
    ui.Then([&] {
        user.Click(IDC_PORT_378);
        user.PressEnter();
    });
    user.Click(IDC_PARALLELPORT);
    EXPECT_EQ(probe.closes, 1); // nothing was open to release
    Execute();
    EXPECT_EQ(probe.opens, 2);
    EXPECT_EQ(state.jobList.Jobs[0].JobStatus, StatusFinished);
    Close();
    ExpectCleanBox();
}

TEST_F(RunFixture, TheAboutBoxOpenedDuringARunHoldsTheJobUntilItCloses) {
    ReadyToRun();
    OpenMain();
    SetJobs({MakeJob(1, 1, 0, 0x10000, dir.File("part.bin"))});
    uint64_t timeAtOpen = 0, timeBeforeClose = 0;
    uint32_t bytesAtOpen = 0, bytesBeforeClose = 0;
    bool lockedWhileOpen = true;
    ui.Post([&] { user.Click(IDC_ABOUT); },
            [&] { return JobRunning(0) && state.jobList.Jobs[0].RemBytes < state.jobList.Jobs[0].Len; });
    ui.Then([&] {
        timeAtOpen = probe.box->NowNs();
        bytesAtOpen = state.jobList.Jobs[0].RemBytes;
        for (int id : kEditingButtons)
            lockedWhileOpen = lockedWhileOpen && !MainWindow().IsEnabled(id);
        EXPECT_EQ(ui.Top()->Template().id, IDD_ABOUTBOX);
    });
    ui.Then([&] {
        timeBeforeClose = probe.box->NowNs();
        bytesBeforeClose = state.jobList.Jobs[0].RemBytes;
        user.PressEscape();
    });
    Execute();
    EXPECT_EQ(ui.OpenCount(IDD_ABOUTBOX), 1);
    EXPECT_TRUE(lockedWhileOpen);
    EXPECT_GT(bytesAtOpen, 0u);
    EXPECT_LT(bytesAtOpen, 0x10000u);
    EXPECT_EQ(timeBeforeClose, timeAtOpen); // no port access while the box was open
    EXPECT_EQ(bytesBeforeClose, bytesAtOpen);
    EXPECT_EQ(state.jobList.Jobs[0].JobStatus, StatusFinished);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{kReminder, "done"}));
    EXPECT_EQ(ui.Stalls(), 0);
}

TEST_F(RunFixture, AFailingJobIsAbortedAndTheNextStillRuns) {
    ReadyToRun();
    OpenMain();
    const std::string missing = dir.File("missing.bin");
    SetJobs({MakeJob(1, 3, 0, 0x20, dir.File("a.bin")), MakeJob(2, 1, 0, 0x20000, missing),
             MakeJob(1, 3, 0x100, 0x20, dir.File("b.bin"))});
    Execute();
    EXPECT_EQ(Boxes(),
              (std::vector<std::string>{kReminder, "Error opening sourcefile \"" + missing + "\".", "done"}));
    EXPECT_EQ(state.jobList.Jobs[0].JobStatus, StatusFinished);
    EXPECT_EQ(state.jobList.Jobs[1].JobStatus, StatusAborted);
    EXPECT_EQ(state.jobList.Jobs[2].JobStatus, StatusFinished);
    EXPECT_EQ(Row(1)[7], "aborted");
    EXPECT_TRUE(dir.Exists("b.bin"));
    ExpectUnlocked();
}

#ifndef _WIN32
// A logout sends SIGTERM: a flash write goes on to its end, then the box is released and the
// program ends by that signal before the next job; the box's files tell what the ended program did.
TEST_F(RunFixture, ASigtermDuringAFlashWriteLetsItEndThenReleasesTheBoxAndEndsBySigterm) {
    ReadyToRun();
    const std::vector<uint8_t> boot = ChangedImage("U202.bin", 0, 0x20000);
    WriteAll(dir.File("boot.bin"), boot);
    OpenMain();
    SetJobs({MakeJob(2, 1, 0, 0x20000, dir.File("boot.bin")), MakeJob(1, 3, 0, 0x20, dir.File("ee.bin"))});
    ui.Post([] { SimulateStopSignal(SIGTERM); },
            [&] { return JobRunning(0) && state.jobList.Jobs[0].RemBytes < state.jobList.Jobs[0].Len; });
    EXPECT_EXIT(Execute(), ::testing::KilledBySignal(SIGTERM), "");
    const std::vector<uint8_t> u202 = ReadAll(BoxFile("U202.bin"));
    EXPECT_TRUE(std::equal(boot.begin(), boot.end(), u202.begin()));
    EXPECT_FALSE(dir.Exists("ee.bin"));
    EXPECT_FALSE(dir.Exists("ee.bin.partial"));
    // The box was closed: its session figures were written, with no rule broken.
    EXPECT_EQ(ReadProfileString("Violations", "Count", "none", 64, BoxFile("Box.ini")), "0");
}

// A second SIGTERM stops the write at once: the program says on its error output which sectors it
// leaves erased (no box could wait for the user while the session ends).
TEST_F(RunFixture, ASecondSigtermStopsTheWriteAndNamesTheSectorsLeftErased) {
    ReadyToRun();
    const std::vector<uint8_t> boot = ChangedImage("U202.bin", 0, 0x20000); // sectors 0, 1 and 9 differ
    WriteAll(dir.File("boot.bin"), boot);
    OpenMain();
    SetJobs({MakeJob(2, 1, 0, 0x20000, dir.File("boot.bin"))});
    // Programming has started (the remaining bytes are those to program): both signals at once.
    ui.Post(
        [] {
            SimulateStopSignal(SIGTERM);
            SimulateStopSignal(SIGTERM);
        },
        [&] { return JobRunning(0) && state.jobList.Jobs[0].RemBytes < state.jobList.Jobs[0].Len; });
    EXPECT_EXIT(
        Execute(), ::testing::KilledBySignal(SIGTERM),
        "VelmoraTool: Sectors? [0-9, and to]+ of flash U202 \\([0-9A-F, and to]+ hex\\.\\) (is|are) erased "
        "and not completely programmed\\. Run the write again before the box is switched off or restarted");
    // The box was released: its session figures were written, with no rule broken.
    EXPECT_EQ(ReadProfileString("Violations", "Count", "none", 64, BoxFile("Box.ini")), "0");
}
#endif
TEST_F(RunFixture, AFlashWriteThatDidNotTakeIsAbortedAndSaysWhatItLeftErased) {
    // The chip stays busy with each word longer than the write's sequence waits: words are dropped.
    sim::Config config = FastBox();
    config.timing.programUs = 8000;
    ReadyToRun(config);
    const std::vector<uint8_t> boot = ChangedImage("U203.bin", 0, 0x20000);
    WriteAll(dir.File("boot.bin"), boot);
    OpenMain();
    SetJobs({MakeJob(2, 2, 0, 0x20000, dir.File("boot.bin")), MakeJob(1, 3, 0, 0x20, dir.File("ee.bin"))});
    Execute();
    // The read-back shows its own activity; the job is aborted and the run goes on.
    const std::vector<std::string>& status = StatusHistory();
    EXPECT_NE(std::find(status.begin(), status.end(), "Verifying flash U203 against file (address: 0)."),
              status.end());
    EXPECT_EQ(state.jobList.Jobs[0].JobStatus, StatusAborted);
    EXPECT_EQ(Row(0)[7], "aborted");
    EXPECT_EQ(state.jobList.Jobs[1].JobStatus, StatusFinished);
    const std::vector<std::string> boxes = Boxes();
    Close();

    // The job's box names the first differing word, their count and the sectors left unfinished:
    // those that do not hold the file.
    const std::vector<uint8_t> chip = ReadAll(BoxFile("U203.bin"));
    uint32_t differing = 0, first = 0;
    uint64_t sectors = 0;
    for (uint32_t a = 0; a < 0x20000; a += 2)
        if (chip[a] != boot[a] || chip[a + 1] != boot[a + 1]) {
            if (differing++ == 0)
                first = a;
            sectors |= 1ull << SectorOf(a);
        }
    ASSERT_GT(differing, 0u);
    EXPECT_EQ(boxes,
              (std::vector<std::string>{kReminder,
                                        StrPrintf("Error: Flash U203 does not hold what was written.\r\n"
                                                  "First differing address: %X hex.\r\nDiffering words: %u"
                                                  "\r\n\r\n",
                                                  first, differing) +
                                            SectorsLeftErasedText(1, sectors),
                                        "done"}));
}

TEST_F(RunFixture, NothingChangesTheListWhileARunGoesOn) {
    ReadyToRun();
    OpenMain();
    SetJobs({MakeJob(1, 1, 0, 0x8000, dir.File("part.bin")), MakeJob(1, 3, 0, 0x10, dir.File("ee.bin"))});
    bool checked = false;
    ui.Post(
        [&] {
            checked = true;
            for (int id : kEditingButtons)
                EXPECT_FALSE(user.Click(id)) << id; // disabled
            for (int id :
                 {IDC_EXECUTEJOBLIST, IDC_REMOVEJOB, IDC_ADDJOB, IDC_PARALLELPORT, IDC_VELMORATYPE,
                  IDC_TESTJTAG, IDC_LOADJOBLIST, IDC_SAVEJOBLIST, ID_JOB_ADD, ID_JOB_MODIFY, ID_JOB_REMOVE})
                main->DispatchCommand(id); // as if a command still arrived
            user.SelectRow(IDC_JOBLIST, 1);
            ui.Responder().QueueMenuChoice(ID_JOB_REMOVE);
            user.RightClick(IDC_JOBLIST, 1, 0);
            user.DoubleClick(IDC_JOBLIST, 0, 0);
            EXPECT_TRUE(MainWindow().IsEnabled(IDC_ABOUT));
        },
        [&] { return JobRunning(0); });
    Execute();
    ASSERT_TRUE(checked);
    const auto& menu = ui.Responder().menus.back();
    for (const auto& item : menu.menu.items)
        EXPECT_TRUE(item.grayed) << item.text;
    EXPECT_TRUE(menu.refused);
    EXPECT_EQ(state.jobList.Count, 2);
    for (int id : {IDD_JOB_DIALOG, IDD_PORT_DIALOG, IDD_MODEL_DIALOG})
        EXPECT_EQ(ui.OpenCount(id), 0) << id;
    EXPECT_TRUE(ui.Responder().fileDialogs.empty());
    EXPECT_EQ(Boxes(), (std::vector<std::string>{kReminder, "done"}));
    EXPECT_EQ(state.jobList.Jobs[1].JobStatus, StatusFinished);
}

TEST_F(RunFixture, ACloseDuringARunTakesEffectWhenTheRunHasEnded) {
    ReadyToRun();
    OpenMain();
    SetJobs({MakeJob(1, 1, 0, 0x4000, dir.File("part.bin")), MakeJob(1, 3, 0, 0x10, dir.File("ee.bin"))});
    bool openAfterEscape = false;
    ui.Post(
        [&] {
            user.PressEscape();
            openAfterEscape = MainOpen();
        },
        [&] { return JobRunning(0); });
    Execute();
    EXPECT_TRUE(openAfterEscape);
    EXPECT_FALSE(MainOpen()); // closed once the click's handler returned
    EXPECT_EQ(Boxes(), (std::vector<std::string>{kReminder, "done"}));
    EXPECT_EQ(state.jobList.Jobs[0].JobStatus, StatusFinished);
    EXPECT_EQ(state.jobList.Jobs[1].JobStatus, StatusFinished);
    // Then the destruction steps: TAP reset, driver closed, flag cleared.
    EXPECT_EQ(probe.closes, 1);
    EXPECT_EQ(state.DriverLoaded, 0);
    ExpectCleanBox();
}

TEST_F(RunFixture, RunTimeIsZeroBelowOneSecondAndWhenTheCounterWraps) {
    ReadyToRun();
    OpenMain();
    SetJobs({MakeJob(1, 3, 0, 0x10, dir.File("ee.bin"))});
    clock.source = [] { return 5000u; };
    Execute();
    EXPECT_EQ(Status(), "Runtime: 0 seconds");
    uint32_t now = 0xFFFFF800u; // the run's first reading is just below the wrap, the last one past it
    clock.source = [&] { return now += 1000; };
    Execute();
    EXPECT_EQ(Status(), "Runtime: 0 seconds");
    uint32_t later = 1000;
    clock.source = [&] { return later += 700; };
    Execute();
    EXPECT_GT(RuntimeSeconds(Status()), 0) << Status();
}

// A chip that did not answer (here the reset jumper left in place) gives an image of one word:
// the job finishes as ever, then an information box says what the image probably is and why; the
// next job runs after it. The EEPROM is not behind the jumper and reads as ever.
TEST_F(RunFixture, AnImageOfAChipThatDidNotAnswerIsWarnedAboutAfterItsJob) {
    sim::Config config = FastBox();
    config.faults.flashResetJumper = true;
    ReadyToRun(config);
    OpenMain();
    SetJobs(
        {MakeJob(1, 2, 0x20000, 0x800, dir.File("fw.bin")), MakeJob(1, 3, 0x100, 0x20, dir.File("ee.bin"))});
    std::vector<uint8_t> statusesAtWarning;
    ui.Responder().onBox = [&](const headless::BoxRecord& box) -> std::optional<MsgResult> {
        if (box.request.icon == MsgIcon::Information && box.request.text != "done")
            statusesAtWarning = {state.jobList.Jobs[0].JobStatus, state.jobList.Jobs[1].JobStatus};
        return std::nullopt;
    };
    Execute();

    const std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], kReminder);
    EXPECT_EQ(boxes[1],
              "Every word read from flash U203 at 20000..207FF hex. is FFFF hex., as if the chip were erased "
              "or did not answer. The image was saved in \"" +
                  dir.File("fw.bin") +
                  "\", but it is probably not the chip's contents.\r\nLikely causes: the flash reset jumper "
                  "is still set, the cable is loose or not connected to the box, or the box has no power. "
                  "Check them and read again; if the chip really is erased there, the image is right.");
    EXPECT_EQ(ui.Responder().boxes[1].request.icon, MsgIcon::Information);
    EXPECT_EQ(ui.Responder().boxes[1].request.caption, "VelmoraTool");
    EXPECT_TRUE(ui.Responder().boxes[1].hasOwner);
    EXPECT_EQ(boxes[2], "done");
    EXPECT_EQ(statusesAtWarning, (std::vector<uint8_t>{StatusFinished, StatusTodo}));
    EXPECT_EQ(state.jobList.Jobs[0].JobStatus, StatusFinished);
    EXPECT_EQ(state.jobList.Jobs[1].JobStatus, StatusFinished);
    EXPECT_EQ(ReadAll(dir.File("fw.bin")), std::vector<uint8_t>(0x800, 0xFF));
    Close();
    ExpectCleanBox();
}

// A job's file that is one of the simulated box's own is refused before anything is created or
// read, and the box's image keeps the chip.
TEST_F(RunFixture, AJobOnTheSimulatedBoxsOwnImageIsAbortedAndTheImageKept) {
    ReadyToRun();
    const std::vector<uint8_t> chip = ReadAll(BoxFile("U202.bin"));
    OpenMain();
    SetJobs({MakeJob(1, 1, 0, 0x100, BoxFile("U202.bin")), MakeJob(1, 3, 0x100, 0x20, dir.File("ee.bin"))});
    Execute();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{
                           kReminder,
                           "Error creating destinationfile \"" + BoxFile("U202.bin") +
                               "\".\r\nIt is the image of flash U202 of the simulated box in " + boxFolder +
                               ", which the box uses while it runs. Choose another "
                               "file.",
                           "done"}));
    EXPECT_EQ(state.jobList.Jobs[0].JobStatus, StatusAborted);
    EXPECT_EQ(state.jobList.Jobs[1].JobStatus, StatusFinished);
    Close();
    EXPECT_EQ(ReadAll(BoxFile("U202.bin")), chip);
    ExpectCleanBox();
}

} // namespace
} // namespace velmora
