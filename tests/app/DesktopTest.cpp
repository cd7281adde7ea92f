// The main window as the desktop programs open it: a close that would lose a changed job list
// asks first, a close asked for during a run waits for its end, the run's progress in the
// window title and behind the running job's Status cell, and the window's keys.

#include "MainRig.h"

#include "core/Format.h"
#include "platform/dialog/DialogTemplate.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmora {
namespace {

using namespace res;
using test::MakeJob;

constexpr const char* kAskText = "The joblist has changes that have not been saved.\n\n"
                                 "OK closes VelmoraTool and the changes are lost. Cancel goes back to the "
                                 "joblist, so that you can save it with \"Save Joblist\" first.";

struct DesktopRig : test::MainRig {
    DesktopRig() { desktop = true; }
    std::vector<Job> TwoJobs() {
        return {MakeJob(1, 3, 0, 0x20, dir.File("ee.bin")), MakeJob(1, 1, 0, 0x1000, dir.File("u202.bin"))};
    }
    void Save(const std::string& name) {
        ui.Responder().QueueFileName(name);
        ASSERT_TRUE(user.Click(IDC_SAVEJOBLIST));
    }
    void Load(const std::string& name) {
        ui.Responder().QueueFileName(name);
        ASSERT_TRUE(user.Click(IDC_LOADJOBLIST));
    }
    // How many times the window asked before closing.
    int Asked() {
        int n = 0;
        for (const auto& b : ui.Responder().boxes)
            n += b.request.text == kAskText;
        return n;
    }
};

struct DesktopFixture : ::testing::Test, DesktopRig {};

TEST(DesktopClose, AsksOnlyWhenTheStoredFieldsDifferFromTheLastLoadOrSave) {
    struct Case {
        const char* what;
        std::function<void(DesktopRig&)> since;
        bool asks;
    };
    const Case cases[] = {
        {"nothing", [](DesktopRig&) {}, false},
        {"jobs added", [](DesktopRig& r) { r.SetJobs(r.TwoJobs()); }, true},
        {"saved", [](DesktopRig& r) { r.SetJobs(r.TwoJobs()), r.Save("list"); }, false},
        {"saved, then a start address changed",
         [](DesktopRig& r) { r.SetJobs(r.TwoJobs()), r.Save("list"), r.state.jobList.Jobs[1].Start = 0x100; },
         true},
        {"saved, then a file name changed",
         [](DesktopRig& r) {
             r.SetJobs(r.TwoJobs()), r.Save("list"), r.state.jobList.Jobs[0].Filename[0] = 'x';
         },
         true},
        {"saved, then the direction changed and changed back",
         [](DesktopRig& r) {
             r.SetJobs(r.TwoJobs()), r.Save("list");
             r.state.jobList.Jobs[0].Dir = 2;
             r.state.jobList.Jobs[0].Dir = 1;
         },
         false},
        {"saved, changed, then a save that could not write",
         [](DesktopRig& r) {
             r.SetJobs(r.TwoJobs()), r.Save("list");
             r.state.jobList.Jobs[1].Len = 0x2000;
             r.Save("/proc/velmora-list");
         },
         true},
        {"changed, then the save dialog cancelled",
         [](DesktopRig& r) {
             r.SetJobs(r.TwoJobs());
             r.ui.Responder().QueueFileCancel();
             r.user.Click(IDC_SAVEJOBLIST);
         },
         true},
        {"loaded",
         [](DesktopRig& r) { r.SetJobs(r.TwoJobs()), r.Save("list"), r.SetJobs({}), r.Load("list.jl"); },
         false},
        {"loaded, then a job removed",
         [](DesktopRig& r) {
             r.SetJobs(r.TwoJobs()), r.Save("list"), r.Load("list.jl");
             r.user.SelectRow(IDC_JOBLIST, 0);
             r.user.Click(IDC_REMOVEJOB);
         },
         true},
        {"saved, then a load that failed",
         [](DesktopRig& r) { r.SetJobs(r.TwoJobs()), r.Save("list"), r.Load("nothing"); }, false},
        {"saved, then run (statuses and bytes left change, the stored fields do not)",
         [](DesktopRig& r) {
             r.SetJobs(r.TwoJobs()), r.Save("list");
             r.user.Click(IDC_EXECUTEJOBLIST);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DesktopRig r;
        r.ReadyToRun();
        r.OpenMain();
        c.since(r);
        EXPECT_EQ(r.main->JobListUnsaved(), c.asks);
        r.ui.Responder().QueueBoxAnswer(MsgResult::Cancel);
        r.user.PressEscape();
        EXPECT_EQ(r.Asked(), c.asks ? 1 : 0);
        EXPECT_EQ(r.MainOpen(), c.asks) << "Cancel keeps the window open";
        if (r.MainOpen()) {
            r.ui.Responder().QueueBoxAnswer(MsgResult::Ok);
            r.user.PressEscape();
            EXPECT_FALSE(r.MainOpen()) << "OK closes it";
        }
    }
}

TEST_F(DesktopFixture, EveryWayOfClosingAsksWithItsOwnBox) {
    ReadyToRun();
    OpenMain();
    SetJobs(TwoJobs());
    const std::vector<std::pair<const char*, std::function<void()>>> closes = {
        {"Escape", [&] { user.PressEscape(); }},
        {"the close box", [&] { user.CloseBox(); }},
        {"Enter on a selected row",
         [&] {
             user.SelectRow(IDC_JOBLIST, 0);
             user.Focus(IDC_JOBLIST);
             user.PressEnter();
         }},
    };
    for (const auto& [how, close] : closes) {
        SCOPED_TRACE(how);
        ui.Responder().QueueBoxAnswer(MsgResult::Cancel);
        close();
        EXPECT_TRUE(MainOpen());
        const auto& box = LastBox().request;
        EXPECT_EQ(box.text, kAskText);
        EXPECT_EQ(box.caption, "VelmoraTool");
        EXPECT_EQ(box.buttons, MsgButtons::OkCancel);
        EXPECT_EQ(box.icon, MsgIcon::Warning);
        EXPECT_EQ(LastBox().ownerTemplate, IDD_VELMORATOOL_DIALOG);
    }
    EXPECT_EQ(state.jobList.Count, 2);
    EXPECT_EQ(Asked(), 3);
}

TEST_F(DesktopFixture, TheCommandLineWindowNeverAsks) {
    desktop = false;
    ReadyToRun();
    OpenMain();
    SetJobs(TwoJobs());
    user.PressEscape();
    EXPECT_FALSE(MainOpen());
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

TEST(DesktopClose, ACloseDuringARunAsksAfterDoneWhenTheListIsUnsaved) {
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "saved list" : "unsaved list");
        DesktopRig r;
        r.ReadyToRun();
        r.OpenMain();
        r.SetJobs(r.TwoJobs());
        if (saved)
            r.Save("list");
        bool openAfterEscape = false;
        r.ui.Post(
            [&] {
                r.user.PressEscape();
                openAfterEscape = r.MainOpen();
            },
            [&] { return r.JobRunning(1); });
        r.ui.Responder().QueueBoxAnswer(MsgResult::Ok);     // the reminder
        r.ui.Responder().QueueBoxAnswer(MsgResult::Ok);     // "done"
        r.ui.Responder().QueueBoxAnswer(MsgResult::Cancel); // the question, when it comes
        ASSERT_TRUE(r.user.Click(IDC_EXECUTEJOBLIST));
        EXPECT_TRUE(openAfterEscape);
        EXPECT_EQ(r.state.jobList.Jobs[1].JobStatus, StatusFinished) << "the run was not cut short";
        std::vector<std::string> boxes = r.Boxes();
        ASSERT_GE(boxes.size(), 2u);
        EXPECT_EQ(boxes[1], "done");
        if (saved) {
            EXPECT_EQ(boxes.size(), 2u);
            EXPECT_FALSE(r.MainOpen()) << "closed at once after done";
        } else {
            ASSERT_EQ(boxes.size(), 3u);
            EXPECT_EQ(boxes[2], kAskText);
            EXPECT_TRUE(r.MainOpen()) << "Cancel at the question keeps the window";
            EXPECT_EQ(r.state.IsExecuting, 0);
            // A later close is an ordinary one.
            r.ui.Responder().QueueBoxAnswer(MsgResult::Ok);
            r.user.PressEscape();
            EXPECT_FALSE(r.MainOpen());
        }
    }
}

// The per cent in a caption "N% - VelmoraTool", or -1.
int CaptionPercent(const std::string& caption) {
    const std::string tail = "% - VelmoraTool";
    if (caption.size() <= tail.size() ||
        caption.compare(caption.size() - tail.size(), tail.size(), tail) != 0)
        return -1;
    const std::string digits = caption.substr(0, caption.size() - tail.size());
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoi(digits);
}

TEST_F(DesktopFixture, TheTitleShowsTheWholeRunsPerCentNeverGoingDown) {
    ReadyToRun();
    OpenMain();
    const std::string missing = dir.File("missing.bin");
    // A job that is aborted at once counts as done: the per cent jumps, and never goes back.
    SetJobs({MakeJob(1, 3, 0, 0x40, dir.File("ee.bin")), MakeJob(2, 1, 0, 0x20000, missing),
             MakeJob(1, 1, 0, 0x4000, dir.File("u202.bin")), MakeJob(1, 3, 0x40, 0x40, dir.File("ee2.bin"))});
    std::vector<int> barsSeen;
    std::vector<std::string> statusTexts;
    ui.Post(
        [&] {
            barsSeen.push_back(MainWindow().CellProgress(IDC_JOBLIST, 2, 7));
            statusTexts.push_back(Row(2)[7]);
            for (int row : {0, 1, 3})
                EXPECT_EQ(MainWindow().CellProgress(IDC_JOBLIST, row, 7), -1) << row;
            for (int column = 0; column < 7; ++column)
                EXPECT_EQ(MainWindow().CellProgress(IDC_JOBLIST, 2, column), -1) << column;
        },
        [&] { return JobRunning(2) && MainWindow().CellProgress(IDC_JOBLIST, 2, 7) >= 500; });
    MainWindow().captionHistory.clear();
    ASSERT_TRUE(user.Click(IDC_EXECUTEJOBLIST));

    const std::vector<std::string>& titles = MainWindow().captionHistory;
    ASSERT_GE(titles.size(), 4u);
    EXPECT_EQ(titles.back(), "VelmoraTool") << "the plain title once the run is over";
    std::vector<int> percents;
    for (size_t i = 0; i + 1 < titles.size(); ++i) {
        const int p = CaptionPercent(titles[i]);
        ASSERT_GE(p, 0) << titles[i];
        if (!percents.empty()) {
            EXPECT_GT(p, percents.back()) << "a title is set only when the per cent grows";
        }
        percents.push_back(p);
    }
    ASSERT_FALSE(percents.empty());
    EXPECT_LE(percents.front(), 25);
    EXPECT_GE(percents.back(), 75);
    EXPECT_LE(percents.back(), 100);
    // The aborted second job and half of the third make at least (1 + 1 + 0.5) / 4 = 62%.
    EXPECT_TRUE(std::find_if(percents.begin(), percents.end(), [](int p) { return p >= 50 && p < 75; }) !=
                percents.end());

    ASSERT_EQ(barsSeen.size(), 1u) << "the running job's bar grew to half";
    EXPECT_LT(barsSeen[0], 1000);
    EXPECT_EQ(statusTexts[0], "running") << "the cell's text stays as it is";
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(MainWindow().CellProgress(IDC_JOBLIST, row, 7), -1) << "no bar after the run, row " << row;
    EXPECT_EQ(Row(1)[7], "aborted");
}

TEST_F(DesktopFixture, KeysDoWhatTheirButtonsDo) {
    ReadyToRun();
    OpenMain();
    SetJobs(TwoJobs());
    // Delete acts on the job list only.
    user.Focus(IDC_ABOUT);
    EXPECT_FALSE(user.PressKey(dlg::kVkDelete));
    EXPECT_EQ(state.jobList.Count, 2);
    user.Focus(IDC_JOBLIST);
    EXPECT_TRUE(user.PressKey(dlg::kVkDelete));
    EXPECT_EQ(Boxes().back(), "Select a jobnumber first.") << "the same message as Remove Job";
    user.SelectRow(IDC_JOBLIST, 1);
    EXPECT_TRUE(user.PressKey(dlg::kVkDelete));
    ASSERT_EQ(state.jobList.Count, 1);
    EXPECT_EQ(state.jobList.Jobs[0].Ic, 3);

    ui.Responder().QueueFileName("keys");
    EXPECT_TRUE(user.PressKey('S', true));
    ASSERT_EQ(ui.Responder().fileDialogs.size(), 1u);
    EXPECT_EQ(ui.Responder().fileDialogs[0].request.title, "Save joblist as");
    EXPECT_FALSE(main->JobListUnsaved());
    SetJobs({});
    ui.Responder().QueueFileName("keys.jl");
    EXPECT_TRUE(user.PressKey('O', true));
    ASSERT_EQ(ui.Responder().fileDialogs.size(), 2u);
    EXPECT_EQ(ui.Responder().fileDialogs[1].request.title, "Open joblist");
    EXPECT_EQ(state.jobList.Count, 1);
    EXPECT_FALSE(user.PressKey('S')) << "without Ctrl";
    EXPECT_FALSE(user.PressKey('Q', true));

    // None of them while a run goes on.
    ui.Post(
        [&] {
            user.Focus(IDC_JOBLIST);
            user.SelectRow(IDC_JOBLIST, 0);
            user.PressKey(dlg::kVkDelete);
            user.PressKey('S', true);
            user.PressKey('O', true);
        },
        [&] { return JobRunning(0); });
    ASSERT_TRUE(user.Click(IDC_EXECUTEJOBLIST));
    EXPECT_EQ(state.jobList.Count, 1);
    EXPECT_EQ(ui.Responder().fileDialogs.size(), 2u);
}

} // namespace
} // namespace velmora
