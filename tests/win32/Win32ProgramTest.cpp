// The whole desktop program VelmoraTool.exe on the Win32 back end over a simulated box, driven
// through the real windows: a job added in the job editor, a run of the job list with the About
// box opened in the middle of it (the run waits until it closes), the end of the run and of the
// program. Screenshots of the real program come from here.

#include "UiScript.h"

#include "app/win32/Win32Program.h"
#include "resources/DialogTemplates.h"
#include "resources/ResourceIds.h"
#include "sim/SimBox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace velmora::win32ui::testing {
namespace {

using namespace velmora::res;
using ::testing::HasSubstr;

std::vector<char> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Win32ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("velmora-program-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        std::filesystem::create_directories(dir);
        oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        std::ofstream("VelmoraTool.ini") << "[LPT]\r\nAddress=378\r\n[VELMORA]\r\nModelcode=9F04\r\n";
        box = (dir / "box").string();
        std::string error;
        ASSERT_TRUE(sim::Box::Create(box, error)) << error;
    }
    void TearDown() override {
        std::filesystem::current_path(oldCwd);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    Win32DialogWindow* Dialog(int templateId) const {
        Win32DialogWindow* w = ui.FindByTemplate(templateId);
        return w && w->Handle() && IsWindowVisible(w->Handle()) ? w : nullptr;
    }
    // The dialog of a template that a step's condition has found on screen.
    Win32DialogWindow& On(int templateId) const {
        Win32DialogWindow* w = ui.FindByTemplate(templateId);
        if (!w)
            std::abort(); // a step acted on a dialog its condition did not wait for
        return *w;
    }
    // The program's message box on screen (its caption is the application's title), if any.
    static HWND Box() { return FindThreadWindow(L"#32770", "VelmoraTool"); }

    std::filesystem::path dir, oldCwd;
    std::string box;
    Win32Backend ui;
};

TEST_F(Win32ProgramTest, ARunOnASimulatedBoxWaitsForTheAboutBoxOpenedDuringIt) {
    const std::string image = (dir / "boot.bin").string();
    std::string title, editorTitle, aboutText;
    std::string remainingAtAbout, remainingAfterTicks, statusAtEnd, titleDuringRun, closeQuestion;
    std::vector<std::string> boxes;
    int focusAtStart = 0;
    bool debugVisible = true, lockedDuringAbout = false;
    auto main = [&] { return Dialog(IDD_VELMORATOOL_DIALOG); };
    UiScript script;
    script.When("main window", [&] { return main() != nullptr; }, [&] {
              title = WindowText(On(IDD_VELMORATOOL_DIALOG).Handle());
              focusAtStart = On(IDD_VELMORATOOL_DIALOG).GetFocus();
              debugVisible = On(IDD_VELMORATOOL_DIALOG).IsVisible(IDC_DEBUG);
              SaveScreenshot("win32-main");
              Click(On(IDD_VELMORATOOL_DIALOG).Control(IDC_ADDJOB));
          })
        .When("job editor", [&] { return Dialog(IDD_JOB_DIALOG) != nullptr; }, [&] {
            editorTitle = WindowText(On(IDD_JOB_DIALOG).Handle());
            Click(On(IDD_JOB_DIALOG).Control(IDC_RF_BOOTLOADER));
        })
        .Then("file field", [&] { Click(On(IDD_JOB_DIALOG).Control(IDC_RF_FILE)); })
        .When("file field focused", [&] { return On(IDD_JOB_DIALOG).GetFocus() == IDC_RF_FILE; }, [&] {
            TypeText(image);
        })
        .Then("job editor filled", [&] {
            SaveScreenshot("win32-job-editor-filled");
            PressKey(VK_RETURN);
        })
        .When("job in the list", [&] { return !Dialog(IDD_JOB_DIALOG) && On(IDD_VELMORATOOL_DIALOG).RowCount(IDC_JOBLIST) == 1; },
              [&] { Click(On(IDD_VELMORATOOL_DIALOG).Control(IDC_EXECUTEJOBLIST)); })
        .When("reminder", [&] { return Box() != nullptr; }, [&] {
            boxes.push_back(ReadMessageBox(Box()).text);
            SaveScreenshot("win32-reminder");
            Click(GetDlgItem(Box(), IDOK));
        })
        // In the middle of the run (the editing buttons are locked): the About button still
        // works, and the job does not go on while the About box is open.
        .When("running",
              [&] {
                  return !Box() && main() && !On(IDD_VELMORATOOL_DIALOG).IsEnabled(IDC_EXECUTEJOBLIST) &&
                         !On(IDD_VELMORATOOL_DIALOG).GetCell(IDC_JOBLIST, 0, 5).empty() && On(IDD_VELMORATOOL_DIALOG).GetCell(IDC_JOBLIST, 0, 5) != "20000";
              },
              [&] {
                  SaveScreenshot("win32-running");
                  titleDuringRun = WindowText(On(IDD_VELMORATOOL_DIALOG).Handle());
                  remainingAtAbout = On(IDD_VELMORATOOL_DIALOG).GetCell(IDC_JOBLIST, 0, 5);
                  Click(On(IDD_VELMORATOOL_DIALOG).Control(IDC_ABOUT));
              })
        .When("about box", [&] { return Dialog(IDD_ABOUTBOX) != nullptr; }, [&] {
            aboutText = On(IDD_ABOUTBOX).GetText(IDC_ABOUTTEXT);
            lockedDuringAbout = !On(IDD_VELMORATOOL_DIALOG).IsEnabled(IDC_ADDJOB);
            SaveScreenshot("win32-about-during-run");
        });
    // Several ticks of the About box's own loop: a job that went on would change its row.
    for (int i = 0; i < 5; ++i)
        script.Then("about box open", [] {});
    script.Then("close about", [&] {
              remainingAfterTicks = On(IDD_VELMORATOOL_DIALOG).GetCell(IDC_JOBLIST, 0, 5);
              PressKey(VK_ESCAPE);
          })
        .When("done", [&] { return Box() != nullptr; }, [&] {
            boxes.push_back(ReadMessageBox(Box()).text);
            Click(GetDlgItem(Box(), IDOK));
        })
        .When("after the run", [&] { return !Box() && main() && On(IDD_VELMORATOOL_DIALOG).IsEnabled(IDC_EXECUTEJOBLIST); }, [&] {
            statusAtEnd = On(IDD_VELMORATOOL_DIALOG).GetText(IDC_STATUSLINE);
            SaveScreenshot("win32-after-run");
            PostMessageW(On(IDD_VELMORATOOL_DIALOG).Handle(), WM_SYSCOMMAND, SC_CLOSE, 0); // the close box
        })
        .When("the unsaved list", [&] { return Box() != nullptr; }, [&] {
            closeQuestion = ReadMessageBox(Box()).text;
            Click(GetDlgItem(Box(), IDOK)); // OK closes and ends the program
        });

    Win32ProgramOptions options;
    options.simFolder = box;
    EXPECT_EQ(RunWin32Program(ui, options, "VelmoraTool"), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_EQ(title, "VelmoraTool [simulated box: " + box + "]");
    EXPECT_EQ(focusAtStart, IDC_PARALLELPORT);
    EXPECT_FALSE(debugVisible);
    EXPECT_EQ(editorTitle, "Add Job");
    EXPECT_THAT(aboutText, HasSubstr("version 1.00 (2003-01-12)"));
    EXPECT_TRUE(lockedDuringAbout);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_THAT(boxes[0], HasSubstr("Don't forget to deactivate the reset of the flash"));
    EXPECT_EQ(boxes[1], "done");
    EXPECT_FALSE(remainingAtAbout.empty());
    EXPECT_EQ(remainingAfterTicks, remainingAtAbout) << "the job waited while the About box was open";
    EXPECT_THAT(statusAtEnd, HasSubstr("Runtime"));
    EXPECT_THAT(titleDuringRun, HasSubstr("% - VelmoraTool [simulated box: " + box + "]")) << "the run's per cent";
    EXPECT_THAT(closeQuestion, HasSubstr("not been saved"));
    const std::vector<char> chip = ReadAll(std::filesystem::path(box) / "U202.bin");
    const std::vector<char> backup = ReadAll(image);
    ASSERT_EQ(backup.size(), 0x20000u);
    EXPECT_TRUE(std::equal(backup.begin(), backup.end(), chip.begin())) << "the backup holds the boot loader";
}

TEST(Win32ProgramArgsTest, CommandLine) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        const char* sim;
        bool help;
    };
    const Case cases[] = {
        {{}, true, nullptr, false},
        {{"--sim", "C:\\box"}, true, "C:\\box", false},
        {{"--sim=D:\\b2"}, true, "D:\\b2", false},
        {{"/?"}, true, nullptr, true},
        {{"--sim"}, false, nullptr, false},
        {{"--bogus"}, false, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Win32ProgramOptions o;
        std::string error;
        const bool ok = ParseWin32ProgramArgs(c.args, o, error);
        EXPECT_EQ(ok, c.ok) << error;
        if (!ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(o.simFolder.has_value(), c.sim != nullptr);
        if (c.sim) {
            EXPECT_EQ(*o.simFolder, c.sim);
        }
        EXPECT_EQ(o.help, c.help);
    }
}

} // namespace
} // namespace velmora::win32ui::testing
