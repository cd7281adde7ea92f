// The whole desktop program on the Qt back end over a simulated box, driven through real input
// events: a job added in the job editor, a run of the job list with the About box opened in the
// middle of it (the run waits until it closes), the end of the run and of the program.

#include "QtUser.h"

#include "app/qt/QtProgram.h"
#include "resources/DialogTemplates.h"
#include "sim/SimBox.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace velmora::qtui::testing {
namespace {

using namespace velmora::res;
using ::testing::HasSubstr;

std::vector<char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class QtProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.path().toStdString());
        std::ofstream("VelmoraTool.ini") << "[LPT]\nAddress=378\n[VELMORA]\nModelcode=9F04\n";
        std::string error;
        ASSERT_TRUE(sim::Box::Create(box, error)) << error;
    }
    void TearDown() override { std::filesystem::current_path(oldCwd); }

    QTemporaryDir dir;
    std::filesystem::path oldCwd;
    std::string box = dir.filePath("box").toStdString();
    QtBackend ui;
    QtUser user{ui};
};

TEST_F(QtProgramTest, ARunOnASimulatedBoxWaitsForTheAboutBoxOpenedDuringIt) {
    const std::string image = dir.filePath("boot.bin").toStdString();
    std::string title, aboutText;
    std::string remainingAtAbout, remainingAfterWait, statusAtEnd, titleDuringRun, titleAtEnd,
        statusCellDuringRun;
    int barDuringRun = -1;
    std::vector<std::string> boxes;

    user.OnDialog(IDD_VELMORATOOL_DIALOG, [&](QtDialogWindow& w) {
        title = w.Widget()->windowTitle().toStdString();
        EXPECT_EQ(w.GetFocus(), IDC_PARALLELPORT);
        EXPECT_FALSE(w.IsVisible(IDC_DEBUG));
        EXPECT_EQ(w.GetText(IDC_STATUSLINE), "");
        QtUser::Click(w, IDC_ADDJOB);
    });
    user.OnDialog(IDD_JOB_DIALOG, [&](QtDialogWindow& w) {
        EXPECT_EQ(w.Widget()->windowTitle(), "Add Job");
        QtUser::Click(w, IDC_RF_BOOTLOADER);
        QtUser::Type(w, IDC_RF_FILE, QString::fromStdString(image));
        QtUser::Key(w, Qt::Key_Return);
    });
    user.OnDialog(IDD_VELMORATOOL_DIALOG, [&](QtDialogWindow& w) {
        EXPECT_EQ(w.RowCount(IDC_JOBLIST), 1);
        QtUser::Click(w, IDC_EXECUTEJOBLIST);
    });
    user.OnMessageBox([&](QMessageBox& b) { // the reminder about the flash reset jumper
        boxes.push_back(b.text().toStdString());
        QtUser::ClickButton(b, QMessageBox::Ok);
    });
    // In the middle of the run (the editing buttons are locked): the About button still works,
    // and the job does not go on while the About box is open.
    auto mainWindow = [&] { return ui.FindByTemplate(IDD_VELMORATOOL_DIALOG); };
    user.Then(
        [&] {
            remainingAtAbout = mainWindow()->GetCell(IDC_JOBLIST, 0, 5);
            QtUser::Click(*mainWindow(), IDC_ABOUT);
        },
        [&] {
            return mainWindow() && !mainWindow()->IsEnabled(IDC_EXECUTEJOBLIST) && ui.Top() == mainWindow();
        });
    user.OnDialog(IDD_ABOUTBOX, [&](QtDialogWindow& w) {
        aboutText = w.GetText(IDC_ABOUTTEXT);
        EXPECT_FALSE(mainWindow()->IsEnabled(IDC_ADDJOB));
        QTest::qWait(300);
        remainingAfterWait = mainWindow()->GetCell(IDC_JOBLIST, 0, 5);
        titleDuringRun = mainWindow()->Widget()->windowTitle().toStdString();
        barDuringRun = mainWindow()->CellProgress(IDC_JOBLIST, 0, 7);
        statusCellDuringRun = mainWindow()->GetCell(IDC_JOBLIST, 0, 7);
        QtUser::Key(w.Widget(), Qt::Key_Escape);
    });
    user.OnMessageBox([&](QMessageBox& b) {
        boxes.push_back(b.text().toStdString());
        QtUser::ClickButton(b, QMessageBox::Ok);
    });
    user.OnDialog(IDD_VELMORATOOL_DIALOG, [&](QtDialogWindow& w) {
        EXPECT_TRUE(w.IsEnabled(IDC_EXECUTEJOBLIST));
        statusAtEnd = w.GetText(IDC_STATUSLINE);
        titleAtEnd = w.Widget()->windowTitle().toStdString();
        QtUser::Key(w.Widget(), Qt::Key_Escape);
    });
    // The job was never saved: the program asks before it ends; Cancel stays, OK ends it.
    user.OnMessageBox([&](QMessageBox& b) {
        boxes.push_back(b.text().toStdString());
        QtUser::ClickButton(b, QMessageBox::Cancel);
    });
    user.OnDialog(IDD_VELMORATOOL_DIALOG,
                  [&](QtDialogWindow& w) { QtUser::Key(w.Widget(), Qt::Key_Escape); });
    user.OnMessageBox([&](QMessageBox& b) { QtUser::ClickButton(b, QMessageBox::Ok); });

    QtProgramOptions options;
    options.simFolder = box;
    EXPECT_EQ(RunQtProgram(ui, options, "VelmoraTool"), 0);

    EXPECT_EQ(title, "VelmoraTool [simulated box: " + box + "]");
    EXPECT_THAT(aboutText, HasSubstr("version 1.00 (2003-01-12)"));
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_THAT(boxes[0], HasSubstr("Don't forget to deactivate the reset of the flash"));
    EXPECT_EQ(boxes[1], "done");
    EXPECT_THAT(boxes[2], HasSubstr("The joblist has changes that have not been saved."));
    EXPECT_FALSE(remainingAtAbout.empty());
    EXPECT_EQ(remainingAfterWait, remainingAtAbout) << "the job waited while the About box was open";
    EXPECT_THAT(statusAtEnd, HasSubstr("Runtime"));
    // The run's per cent in front of the title, the simulated box still named; a bar behind the
    // running job's Status text, which reads as ever.
    EXPECT_THAT(titleDuringRun, ::testing::MatchesRegex("[0-9]+% - VelmoraTool \\[simulated box: .*\\]"));
    EXPECT_EQ(titleAtEnd, title);
    EXPECT_GE(barDuringRun, 0);
    EXPECT_LT(barDuringRun, 1000);
    EXPECT_EQ(statusCellDuringRun, "running");
    const std::vector<char> chip = ReadAll(box + "/U202.bin");
    const std::vector<char> backup = ReadAll(image);
    ASSERT_EQ(backup.size(), 0x20000u);
    EXPECT_TRUE(std::equal(backup.begin(), backup.end(), chip.begin())) << "the backup holds the boot loader";
}

// A chip that did not answer (the flash reset jumper left in place) reads as one repeated word:
// the job finishes, and an information box says so before the run goes on to "done".
TEST_F(QtProgramTest, AnImageOfOneRepeatedWordIsWarnedAboutInAnInformationBox) {
    const std::string jumperBox = dir.filePath("jumper").toStdString();
    sim::Config config;
    config.faults.flashResetJumper = true;
    std::string error;
    ASSERT_TRUE(sim::Box::Create(jumperBox, config, error)) << error;
    const std::string image = dir.filePath("part.bin").toStdString();
    std::vector<std::pair<std::string, QMessageBox::Icon>> boxes;
    auto answer = [&](QMessageBox& b) {
        boxes.emplace_back(b.text().toStdString(), b.icon());
        QtUser::ClickButton(b, QMessageBox::Ok);
    };

    user.OnDialog(IDD_VELMORATOOL_DIALOG, [&](QtDialogWindow& w) { QtUser::Click(w, IDC_ADDJOB); });
    user.OnDialog(IDD_JOB_DIALOG, [&](QtDialogWindow& w) {
        QtUser::Click(w, IDC_RF_CUSTOM);
        QtUser::Type(w, IDC_RF_START, "1000");
        QtUser::Type(w, IDC_RF_LENGTH, "800");
        QtUser::Type(w, IDC_RF_FILE, QString::fromStdString(image));
        QtUser::Key(w, Qt::Key_Return);
    });
    user.OnDialog(IDD_VELMORATOOL_DIALOG, [&](QtDialogWindow& w) { QtUser::Click(w, IDC_EXECUTEJOBLIST); });
    user.OnMessageBox(answer); // the reminder
    user.OnMessageBox(answer); // the warning
    user.OnMessageBox(answer); // done
    user.OnDialog(IDD_VELMORATOOL_DIALOG, [&](QtDialogWindow& w) {
        EXPECT_EQ(w.GetCell(IDC_JOBLIST, 0, 7), "finished");
        QtUser::Key(w.Widget(), Qt::Key_Escape);
    });
    user.OnMessageBox([&](QMessageBox& b) { QtUser::ClickButton(b, QMessageBox::Ok); }); // unsaved list

    QtProgramOptions options;
    options.simFolder = jumperBox;
    EXPECT_EQ(RunQtProgram(ui, options, "VelmoraTool"), 0);

    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_THAT(boxes[1].first, HasSubstr("Every word read from flash U202 at 1000..17FF hex. is FFFF hex."));
    EXPECT_THAT(boxes[1].first, HasSubstr("Likely causes: the flash reset jumper is still set"));
    EXPECT_EQ(boxes[1].second, QMessageBox::Information);
    EXPECT_EQ(boxes[2].first, "done");
    EXPECT_EQ(ReadAll(image), std::vector<char>(0x800, static_cast<char>(0xFF)));
}

TEST(QtProgramArgsTest, CommandLine) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        const char* sim;
        bool portAccess;
        bool home;
    };
    const Case cases[] = {
        {{}, true, nullptr, false, false},
        {{"--sim", "/tmp/box"}, true, "/tmp/box", false, false},
        {{"--sim=/tmp/b2", "--home-folder"}, true, "/tmp/b2", false, true},
        {{"--port-access", "direct"}, true, nullptr, true, false},
        {{"--sim"}, false, nullptr, false, false},
        {{"--sim="}, false, nullptr, false, false},
        {{"--sim", "x", "--port-access=ppdev"}, false, nullptr, false, false},
        {{"--bogus"}, false, nullptr, false, false},
    };
    for (const Case& c : cases) {
        QtProgramOptions o;
        std::string error;
        bool ok = ParseQtProgramArgs(c.args, o, error);
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(ok, c.ok) << error;
        if (!ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(o.simFolder.has_value(), c.sim != nullptr);
        if (c.sim) {
            EXPECT_EQ(*o.simFolder, c.sim);
        }
        EXPECT_EQ(o.portAccess.has_value(), c.portAccess);
        EXPECT_EQ(o.homeFolder, c.home);
    }
}

} // namespace
} // namespace velmora::qtui::testing
