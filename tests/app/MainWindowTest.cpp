// The main window on the headless back end: its opening state, its menus and double-click rules,
// the editing commands, the job list file dialogs and its end.

#include "MainRig.h"

#include "app/AboutDlg.h"
#include "app/Application.h"
#include "platform/Ini.h"
#include "resources/Strings.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace res;
using test::MakeJob;

struct MainWindowFixture : ::testing::Test, test::MainRig {
    std::vector<Job> ThreeJobs() {
        return {MakeJob(1, 1, 0, 0x200000, "one.bin"), MakeJob(1, 2, 0, 0x20000, "two.bin"),
                MakeJob(1, 3, 0, 0x4000, "three.bin")};
    }
};

TEST_F(MainWindowFixture, OpensWithItsStartingState) {
    ReadyToRun();
    state.jobList.Count = 5;
    state.IsExecuting = 1;
    state.DriverLoaded = 1;
    state.TrstLevel = 0;
    OpenMain();

    EXPECT_EQ(MainWindow().Caption(), "VelmoraTool");
    EXPECT_EQ(Status(), "");
    EXPECT_FALSE(MainWindow().IsVisible(IDC_DEBUG));
    EXPECT_EQ(user.FocusId(), IDC_PARALLELPORT);
    const auto& columns = Control(IDC_JOBLIST).columns;
    const std::vector<std::pair<std::string, int>> expected = {
        {"Job", 30},    {"Direction", 60},  {"IC", 80},        {"Address", 70},
        {"Length", 70}, {"Bytes rem.", 70}, {"Time rem.", 70}, {"Status", 70}};
    ASSERT_EQ(columns.size(), expected.size());
    for (size_t c = 0; c < columns.size(); ++c) {
        EXPECT_EQ(columns[c].header, expected[c].first);
        EXPECT_EQ(columns[c].width, expected[c].second);
    }
    EXPECT_EQ(main->RowCount(), 0);
    for (int id : {1000, 1001, 1002, 1004, 1005, 1006, 1007, 1008, 1009})
        EXPECT_TRUE(user.Enabled(id)) << id;

    EXPECT_EQ(state.jobList.Count, 0);
    EXPECT_EQ(state.IsExecuting, 0);
    EXPECT_EQ(state.DriverLoaded, 0);
    EXPECT_EQ(state.TrstLevel, 1);
    EXPECT_EQ(state.PortAddress, 0x378u);
    EXPECT_EQ(state.ModelCode, "9F04");
    EXPECT_EQ(state.StartDirectory, dir.Path() + test::TempFolder::kSeparator);
    EXPECT_EQ(state.SettingsPath, dir.File("VelmoraTool.ini"));

    const auto& menu = MainWindow().SystemMenu();
    ASSERT_GE(menu.size(), 2u);
    EXPECT_EQ(menu[menu.size() - 2].command, 0);
    EXPECT_EQ(menu.back().command, 16);
    EXPECT_EQ(menu.back().text, "&About VelmoraTool...");
    EXPECT_EQ(MainWindow().LargeIcon(), IDR_MAINFRAME);
    EXPECT_EQ(MainWindow().SmallIcon(), IDR_MAINFRAME);
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    EXPECT_EQ(probe.opens, 0); // the driver is brought up by the first run or cable test
}

// A settings file that is there but not read says so when the window opens, in a warning box,
// instead of passing silently for "no port".
TEST_F(MainWindowFixture, ASkippedSettingsFileIsSaidWhenTheWindowOpens) {
    const std::string ini = dir.File("VelmoraTool.ini");
    for (const char* why : {"is larger than 1 MB", "is not a regular file"}) {
        SCOPED_TRACE(why);
        std::filesystem::remove_all(ini);
        if (std::string(why) == "is not a regular file")
            std::filesystem::create_directory(ini);
        else
            dir.Write("VelmoraTool.ini", "[LPT]\nAddress=378\n" + std::string((1 << 20) + 1, ';'));
        OpenMain();
        EXPECT_EQ(Boxes(),
                  std::vector<std::string>{"The settings file " + ini + " is not used: it " + why +
                                           ". Until it is removed or replaced by a regular file of at most "
                                           "1 MB, no port and no model code are set, and neither can be "
                                           "stored."});
        EXPECT_EQ(LastBox().request.icon, MsgIcon::Warning);
        EXPECT_EQ(LastBox().request.caption, "VelmoraTool");
        EXPECT_EQ(LastBox().ownerTemplate, IDD_VELMORATOOL_DIALOG);
        EXPECT_EQ(state.PortAddress, 0u);
        EXPECT_TRUE(MainOpen());
        main.reset();
        ui.Responder().ClearRecords();
    }
}

TEST_F(MainWindowFixture, AboutBoxFromTheButtonAndTheSystemMenu) {
    OpenMain();
    int shown = 0;
    auto expectAbout = [&] {
        ++shown;
        EXPECT_EQ(ui.Top()->Template().id, IDD_ABOUTBOX);
        EXPECT_EQ(user.Window().Caption(), "About VelmoraTool");
        EXPECT_EQ(user.Text(IDC_ABOUTTEXT),
                  "VelmoraTool\r\n\r\nversion 1.00 (2003-01-12)\r\n\r\nThis tool is able to "
                  "read/write the flash/I2C-EEPROM\r\ninside the NEC-based PACE2500N.");
        user.PressEscape();
    };
    ui.Then(expectAbout);
    user.Click(IDC_ABOUT);
    ui.Then(expectAbout);
    EXPECT_TRUE(user.SystemMenu(16));
    // Every id 16 to 31 means About; others get the default handling.
    ui.Then(expectAbout);
    ui.RunInput([&] { EXPECT_TRUE(main->DispatchSysCommand(0x1F)); });
    ui.RunInput([&] { EXPECT_FALSE(main->DispatchSysCommand(0x20)); });
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(ui.Stalls(), 0);
    EXPECT_TRUE(MainOpen());
    // The About box closes with its close box too.
    ui.Then([&] { user.CloseBox(); });
    user.Click(IDC_ABOUT);
    EXPECT_EQ(ui.Stalls(), 0);
    EXPECT_EQ(ui.OpenCount(IDD_ABOUTBOX), 4);
}

TEST_F(MainWindowFixture, ContextMenuRules) {
    OpenMain();
    SetJobs(ThreeJobs());
    auto& menus = ui.Responder().menus;

    user.RightClick(IDC_JOBLIST, 1, 0);
    ASSERT_EQ(menus.size(), 1u);
    const dlg::PopupMenu& onRow = menus.back().menu;
    ASSERT_EQ(onRow.items.size(), 3u);
    EXPECT_EQ(onRow.items[0].text, "Modify");
    EXPECT_EQ(onRow.items[0].command, 40002);
    EXPECT_EQ(onRow.items[1].text, "Add");
    EXPECT_EQ(onRow.items[2].text, "Remove");
    for (const auto& item : onRow.items)
        EXPECT_FALSE(item.grayed) << item.text;
    EXPECT_EQ(onRow.defaultCommand, 40002);

    user.RightClick(IDC_JOBLIST, 7, 0); // below the last row
    const dlg::PopupMenu& offRow = menus.back().menu;
    EXPECT_TRUE(offRow.items[0].grayed);
    EXPECT_FALSE(offRow.items[1].grayed);
    EXPECT_TRUE(offRow.items[2].grayed);
    EXPECT_EQ(offRow.defaultCommand, 40002);

    for (int column = 1; column < 8; ++column)
        user.RightClick(IDC_JOBLIST, 1, column);
    EXPECT_EQ(menus.size(), 2u); // no menu outside the "Job" column

    // A grayed entry cannot be chosen; "Remove" on a row removes it; "Add" opens the editor.
    ui.Responder().QueueMenuChoice(ID_JOB_MODIFY);
    user.RightClick(IDC_JOBLIST, -1, 0);
    EXPECT_TRUE(menus.back().refused);
    EXPECT_EQ(ui.OpenCount(IDD_JOB_DIALOG), 0);
    ui.Responder().QueueMenuChoice(ID_JOB_REMOVE);
    user.RightClick(IDC_JOBLIST, 0, 0);
    EXPECT_EQ(state.jobList.Count, 2);
    EXPECT_STREQ(state.jobList.Jobs[0].Filename, "two.bin");
    EXPECT_EQ(Row(0)[0], "1");
    ui.Responder().QueueMenuChoice(ID_JOB_ADD);
    ui.Then([&] {
        EXPECT_EQ(user.Window().Caption(), "Add Job");
        user.PressEscape();
    });
    user.RightClick(IDC_JOBLIST, 0, 0);
    EXPECT_EQ(ui.OpenCount(IDD_JOB_DIALOG), 1);
    EXPECT_EQ(state.jobList.Count, 2);
}

TEST_F(MainWindowFixture, DoubleClickOnTheJobColumnModifiesThatJob) {
    OpenMain();
    SetJobs(ThreeJobs());
    std::string caption, file;
    ui.Then([&] {
        caption = user.Window().Caption();
        file = user.Text(IDC_RF_FILE);
        user.PressEscape();
    });
    user.DoubleClick(IDC_JOBLIST, 1, 0);
    EXPECT_EQ(caption, "Modify Job");
    EXPECT_EQ(file, "two.bin");
    user.DoubleClick(IDC_JOBLIST, 1, 2);
    user.DoubleClick(IDC_JOBLIST, 3, 0); // below the last row
    EXPECT_EQ(ui.OpenCount(IDD_JOB_DIALOG), 1);
    EXPECT_EQ(ui.Stalls(), 0);
}

TEST_F(MainWindowFixture, AddJobFillsAtMost91AndStartsTheJobAsTodo) {
    OpenMain();
    std::vector<Job> jobs(90, MakeJob(1, 3, 0, 0x4000, "e.bin"));
    SetJobs(jobs);
    ui.Then([&] {
        user.Click(IDC_RF_U203);
        user.Click(IDC_RF_FIRMWARE);
        user.Type(IDC_RF_FILE, "fw.bin");
        user.PressEnter();
    });
    user.Click(IDC_ADDJOB);
    ASSERT_EQ(state.jobList.Count, 91);
    const Job& added = state.jobList.Jobs[90];
    EXPECT_EQ(added.RemBytes, 0x1E0000u);
    EXPECT_EQ(added.RemSec, 0u);
    EXPECT_EQ(added.JobStatus, StatusTodo);
    EXPECT_EQ(Row(90), (std::vector<std::string>{"91", "read", "flash U203", "20000", "1E0000", "1E0000", "",
                                                 "todo"}));

    user.Click(IDC_ADDJOB);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"ERROR: Joblist is full"});
    EXPECT_EQ(LastBox().request.caption, "VelmoraTool");
    EXPECT_EQ(ui.OpenCount(IDD_JOB_DIALOG), 1);
    EXPECT_EQ(state.jobList.Count, 91);

    // Cancelling the editor leaves the list and rows alone.
    SetJobs(ThreeJobs());
    ui.Then([&] { user.PressEscape(); });
    user.Click(IDC_ADDJOB);
    EXPECT_EQ(state.jobList.Count, 3);
    EXPECT_EQ(main->RowCount(), 3);
}

TEST_F(MainWindowFixture, RemoveJobMessagesAndRenumbering) {
    OpenMain();
    user.Click(IDC_REMOVEJOB);
    ASSERT_EQ(Boxes(), std::vector<std::string>{"Joblist is already empty."});
    EXPECT_EQ(LastBox().request.caption, "VelmoraTool");
    EXPECT_EQ(LastBox().request.icon, MsgIcon::Warning);

    SetJobs(ThreeJobs());
    user.Click(IDC_REMOVEJOB);
    EXPECT_EQ(Boxes().back(), "Select a jobnumber first.");
    EXPECT_EQ(LastBox().request.icon, MsgIcon::None);
    MainWindow().SetSelectionMark(IDC_JOBLIST, 3);
    user.Click(IDC_REMOVEJOB);
    EXPECT_EQ(Boxes().back(), "Jobnumber is invalid.");
    EXPECT_EQ(state.jobList.Count, 3);

    user.SelectRow(IDC_JOBLIST, 0);
    user.Click(IDC_REMOVEJOB);
    ASSERT_EQ(state.jobList.Count, 2);
    EXPECT_EQ(Row(0)[0], "1");
    EXPECT_EQ(Row(0)[2], "flash U203");
    EXPECT_EQ(Row(1)[0], "2");
    EXPECT_EQ(Row(1)[2], "I2C EEPROM");
    // Deleting the rows cleared the selection mark.
    user.Click(IDC_REMOVEJOB);
    EXPECT_EQ(Boxes().back(), "Select a jobnumber first.");
    user.SelectRow(IDC_JOBLIST, 1);
    user.Click(IDC_REMOVEJOB);
    EXPECT_EQ(state.jobList.Count, 1);
    EXPECT_STREQ(state.jobList.Jobs[0].Filename, "two.bin");
}

TEST_F(MainWindowFixture, ModifyKeepsStatusAndTimeEstimateAndResetsBytes) {
    OpenMain();
    Job done = MakeJob(1, 1, 0, 0x200000, "done.bin");
    done.JobStatus = StatusFinished;
    done.RemSec = 100;
    done.RemBytes = 0;
    SetJobs({done, MakeJob(1, 3, 0, 0x4000, "e.bin")});
    ui.Then([&] {
        user.Click(IDC_RF_BOOTLOADER);
        user.PressEnter();
    });
    user.DoubleClick(IDC_JOBLIST, 0, 0);
    const Job& job = state.jobList.Jobs[0];
    EXPECT_EQ(job.Len, 0x20000u);
    EXPECT_EQ(job.RemBytes, 0x20000u);
    EXPECT_EQ(job.JobStatus, StatusFinished);
    EXPECT_EQ(job.RemSec, 100u);
    EXPECT_EQ(Row(0), (std::vector<std::string>{"1", "read", "flash U202", "0", "20000", "20000", "1m:40s",
                                                "finished"}));

    // Cancel changes nothing; a 100-job list still takes Modify and Remove.
    std::vector<Job> hundred(100, MakeJob(1, 3, 0, 0x4000, "e.bin"));
    SetJobs(hundred);
    ui.Then([&] { user.PressEscape(); });
    user.DoubleClick(IDC_JOBLIST, 99, 0);
    ui.Then([&] {
        user.Click(IDC_RE_CUSTOM);
        user.Type(IDC_RE_START, "10");
        user.Type(IDC_RE_LENGTH, "10");
        user.PressEnter();
    });
    user.DoubleClick(IDC_JOBLIST, 99, 0);
    EXPECT_EQ(state.jobList.Jobs[99].Start, 0x10u);
    user.Click(IDC_ADDJOB);
    EXPECT_EQ(Boxes().back(), "ERROR: Joblist is full");
    user.SelectRow(IDC_JOBLIST, 99);
    user.Click(IDC_REMOVEJOB);
    EXPECT_EQ(state.jobList.Count, 99);
    EXPECT_EQ(ui.Stalls(), 0);
}

TEST_F(MainWindowFixture, SaveAndLoadThroughTheFileDialogs) {
    OpenMain();
    SetJobs(ThreeJobs());
    ui.Responder().QueueFileName("backup");
    user.Click(IDC_SAVEJOBLIST);
    ASSERT_EQ(ui.Responder().fileDialogs.size(), 1u);
    const dlg::FileDialogRequest& save = ui.Responder().fileDialogs[0].request;
    EXPECT_EQ(save.kind, dlg::FileDialogKind::Save);
    EXPECT_EQ(save.title, "Save joblist as");
    EXPECT_EQ(save.filter, "Joblist (*.jl)|*.jl|All Files (*.*)|*.*||");
    EXPECT_EQ(save.defaultExtension, "jl");
    EXPECT_EQ(save.initialFileName, "");
    EXPECT_EQ(save.initialFolder, state.StartDirectory);
    EXPECT_TRUE(save.pathMustExist);
    EXPECT_TRUE(save.overwritePrompt);
    EXPECT_TRUE(save.hideReadOnly);
    EXPECT_FALSE(save.fileMustExist);
    EXPECT_EQ(ReadProfileString("JOBLIST", "JobCount", "", 20, dir.File("backup.jl")), "3");

    state.jobList.Jobs[0].JobStatus = StatusFinished;
    SetJobs({MakeJob(2, 1, 0, 0x200000, "other.bin")});
    ui.Responder().QueueFileName("backup.jl");
    user.Click(IDC_LOADJOBLIST);
    const dlg::FileDialogRequest& open = ui.Responder().fileDialogs[1].request;
    EXPECT_EQ(open.kind, dlg::FileDialogKind::Open);
    EXPECT_EQ(open.title, "Open joblist");
    EXPECT_TRUE(open.pathMustExist);
    EXPECT_FALSE(open.fileMustExist);
    EXPECT_TRUE(open.hideReadOnly);
    ASSERT_EQ(state.jobList.Count, 3);
    EXPECT_EQ(main->RowCount(), 3);
    EXPECT_EQ(Row(2), (std::vector<std::string>{"3", "read", "I2C EEPROM", "0", "4000", "4000", "", "todo"}));

    // A name that does not exist is accepted by the open dialog and refused by the reader.
    ui.Responder().QueueFileName("nothing");
    user.Click(IDC_LOADJOBLIST);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"The content of the file is invalid"});
    EXPECT_EQ(state.jobList.Count, 3);
    // Cancel does nothing.
    user.Click(IDC_LOADJOBLIST);
    user.Click(IDC_SAVEJOBLIST);
    EXPECT_EQ(Boxes().size(), 1u);
}

TEST_F(MainWindowFixture, ASaveThatCannotWriteSaysSo) {
    OpenMain();
    SetJobs(ThreeJobs());
    // The folder exists, so the dialog accepts the name, but nobody can create a file there.
    ui.Responder().QueueFileName("/proc/velmora-list");
    user.Click(IDC_SAVEJOBLIST);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].find("The joblist could not be written to /proc/velmora-list.jl."), 0u)
        << Boxes()[0];
    EXPECT_EQ(LastBox().request.icon, MsgIcon::Warning);
}

TEST_F(MainWindowFixture, EnterClosesTheWindowUnlessAPushButtonHasTheFocus) {
    OpenMain();
    ui.Then([&] { user.PressEscape(); });
    user.Focus(IDC_ABOUT);
    user.PressEnter(); // clicks "About"
    EXPECT_EQ(ui.OpenCount(IDD_ABOUTBOX), 1);
    EXPECT_TRUE(MainOpen());
    user.Focus(IDC_JOBLIST);
    user.PressEnter();
    EXPECT_FALSE(MainOpen());
    EXPECT_EQ(probe.opens, 0);
    EXPECT_EQ(state.DriverLoaded, 0);
}

TEST_F(MainWindowFixture, SettingsButtonsOpenTheirDialogs) {
    OpenMain();
    ui.Then([&] {
        EXPECT_EQ(ui.Top()->Template().id, IDD_PORT_DIALOG);
        user.Click(IDC_PORT_3BC);
        user.PressEnter();
    });
    user.Click(IDC_PARALLELPORT);
    EXPECT_EQ(state.PortAddress, 0x3BCu);
    ui.Then([&] {
        EXPECT_EQ(ui.Top()->Template().id, IDD_MODEL_DIALOG);
        user.Type(IDC_MODELCODE, "9F04");
        user.PressEnter();
    });
    user.Click(IDC_VELMORATYPE);
    EXPECT_EQ(state.ModelCode, "9F04");
    EXPECT_EQ(ReadProfileString("LPT", "Address", "", 20, state.SettingsPath), "3BC");
    user.Click(IDC_DEBUG); // hidden: takes no click, and does nothing anyway
    ui.RunInput([&] { main->DispatchCommand(IDC_DEBUG); });
    EXPECT_EQ(ui.Stalls(), 0);
}

TEST_F(MainWindowFixture, TheApplicationStartRunsTheMainWindowModally) {
    ReadyToRun();
    headless::HeadlessBackend app;
    headless::HeadlessDriver appUser(app);
    AppOptions options;
    options.portBackend = SimulatedBoxBackend(boxFolder);
    options.appTitle = ApplicationTitleFromPath("/usr/bin/VelmoraTool.exe");
    app.Then([&] {
        EXPECT_EQ(app.Top()->Template().id, IDD_VELMORATOOL_DIALOG);
        appUser.Click(IDC_TESTJTAG);
    });
    app.Then([&] { appUser.PressEscape(); });
    EXPECT_EQ(RunVelmoraTool(app, options), 0);
    EXPECT_EQ(app.Stalls(), 0);
    EXPECT_EQ(app.WindowCount(), 0u);
    ASSERT_FALSE(app.Responder().boxes.empty());
    EXPECT_EQ(app.Responder().boxes.back().request.caption, "VelmoraTool"); // the cable test's verdict
    EXPECT_EQ(ApplicationTitleFromPath("C:\\Tools\\Velmora.exe"), "Velmora");
    EXPECT_EQ(ApplicationTitleFromPath("velmora"), "velmora");
}

} // namespace
} // namespace velmora
