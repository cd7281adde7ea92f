// The whole desktop program VelmoraTool.exe on the Win32 back end over a simulated box, driven
// through the real windows: a job added in the job editor, a run of the job list with the About
// box opened in the middle of it (the run waits until it closes), the end of the run and of the
// program; a backup through an FTDI adapter (the stand-in ftd2xx.dll beside this program).
// Screenshots of the real program come from here.

#include "UiScript.h"

#include "app/win32/Win32Program.h"
#include "platform/Utf8.h"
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
              PathOf(folderPrefix + std::to_string(GetCurrentProcessId()) + "-" +
                     std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        std::filesystem::create_directories(dir);
        oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        std::ofstream(dir / "VelmoraTool.ini") << "[LPT]\r\nAddress=378\r\n[VELMORA]\r\nModelcode=9F04\r\n";
        box = NameOf(dir / "box");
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

    std::string folderPrefix = "velmora-program-";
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
    script
        .When(
            "main window", [&] { return main() != nullptr; },
            [&] {
                title = WindowText(On(IDD_VELMORATOOL_DIALOG).Handle());
                focusAtStart = On(IDD_VELMORATOOL_DIALOG).GetFocus();
                debugVisible = On(IDD_VELMORATOOL_DIALOG).IsVisible(IDC_DEBUG);
                SaveScreenshot("win32-main");
                Click(On(IDD_VELMORATOOL_DIALOG).Control(IDC_ADDJOB));
            })
        .When(
            "job editor", [&] { return Dialog(IDD_JOB_DIALOG) != nullptr; },
            [&] {
                editorTitle = WindowText(On(IDD_JOB_DIALOG).Handle());
                Click(On(IDD_JOB_DIALOG).Control(IDC_RF_BOOTLOADER));
            })
        .Then("file field", [&] { Click(On(IDD_JOB_DIALOG).Control(IDC_RF_FILE)); })
        .When(
            "file field focused", [&] { return On(IDD_JOB_DIALOG).GetFocus() == IDC_RF_FILE; },
            [&] { TypeText(image); })
        .Then("job editor filled",
              [&] {
                  SaveScreenshot("win32-job-editor-filled");
                  PressKey(VK_RETURN);
              })
        .When(
            "job in the list",
            [&] { return !Dialog(IDD_JOB_DIALOG) && On(IDD_VELMORATOOL_DIALOG).RowCount(IDC_JOBLIST) == 1; },
            [&] { Click(On(IDD_VELMORATOOL_DIALOG).Control(IDC_EXECUTEJOBLIST)); })
        .When(
            "reminder", [&] { return Box() != nullptr; },
            [&] {
                boxes.push_back(ReadMessageBox(Box()).text);
                SaveScreenshot("win32-reminder");
                Click(GetDlgItem(Box(), IDOK));
            })
        // In the middle of the run (the editing buttons are locked): the About button still
        // works, and the job does not go on while the About box is open.
        .When(
            "running",
            [&] {
                return !Box() && main() && !On(IDD_VELMORATOOL_DIALOG).IsEnabled(IDC_EXECUTEJOBLIST) &&
                       !On(IDD_VELMORATOOL_DIALOG).GetCell(IDC_JOBLIST, 0, 5).empty() &&
                       On(IDD_VELMORATOOL_DIALOG).GetCell(IDC_JOBLIST, 0, 5) != "20000";
            },
            [&] {
                SaveScreenshot("win32-running");
                titleDuringRun = WindowText(On(IDD_VELMORATOOL_DIALOG).Handle());
                remainingAtAbout = On(IDD_VELMORATOOL_DIALOG).GetCell(IDC_JOBLIST, 0, 5);
                Click(On(IDD_VELMORATOOL_DIALOG).Control(IDC_ABOUT));
            })
        .When(
            "about box", [&] { return Dialog(IDD_ABOUTBOX) != nullptr; },
            [&] {
                aboutText = On(IDD_ABOUTBOX).GetText(IDC_ABOUTTEXT);
                lockedDuringAbout = !On(IDD_VELMORATOOL_DIALOG).IsEnabled(IDC_ADDJOB);
                SaveScreenshot("win32-about-during-run");
            });
    // Several ticks of the About box's own loop: a job that went on would change its row.
    for (int i = 0; i < 5; ++i)
        script.Then("about box open", [] {});
    script
        .Then("close about",
              [&] {
                  remainingAfterTicks = On(IDD_VELMORATOOL_DIALOG).GetCell(IDC_JOBLIST, 0, 5);
                  PressKey(VK_ESCAPE);
              })
        .When(
            "done", [&] { return Box() != nullptr; },
            [&] {
                boxes.push_back(ReadMessageBox(Box()).text);
                Click(GetDlgItem(Box(), IDOK));
            })
        .When(
            "after the run",
            [&] { return !Box() && main() && On(IDD_VELMORATOOL_DIALOG).IsEnabled(IDC_EXECUTEJOBLIST); },
            [&] {
                statusAtEnd = On(IDD_VELMORATOOL_DIALOG).GetText(IDC_STATUSLINE);
                SaveScreenshot("win32-after-run");
                PostMessageW(On(IDD_VELMORATOOL_DIALOG).Handle(), WM_SYSCOMMAND, SC_CLOSE,
                             0); // the close box
            })
        .When(
            "the unsaved list", [&] { return Box() != nullptr; },
            [&] {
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
    EXPECT_THAT(titleDuringRun, HasSubstr("% - VelmoraTool [simulated box: " + box + "]"))
        << "the run's per cent";
    EXPECT_THAT(closeQuestion, HasSubstr("not been saved"));
    const std::vector<char> chip = ReadAll(std::filesystem::path(box) / "U202.bin");
    const std::vector<char> backup = ReadAll(image);
    ASSERT_EQ(backup.size(), 0x20000u);
    EXPECT_TRUE(std::equal(backup.begin(), backup.end(), chip.begin())) << "the backup holds the boot loader";
}

// The program in a working folder named with é, ü, ß, 日本 and an emoji: the job editor takes an
// image name in those letters, "Save Joblist" writes the list under such a name, "Load Joblist"
// reads it back, and the run backs up into the image under exactly the typed name.
const std::string kLetters = "\xC3\xA9 \xC3\xBC \xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";

class Win32ProgramNamesTest : public Win32ProgramTest {
protected:
    Win32ProgramNamesTest() { folderPrefix = "velmora-Zo" + kLetters + "-"; }
    static HWND FileDialog(const std::string& title) {
        HWND w = FindThreadWindow(L"#32770", title);
        return w && !GetDlgItem(w, IDYES) ? w : nullptr;
    }
    static void ChooseName(HWND fileDialog, const std::string& name) {
        HWND field = GetDlgItem(fileDialog, 0x47C); // cmb13, the file name
        if (!field)
            field = GetDlgItem(fileDialog, 0x480); // edt1 in older dialogs
        SetWindowTextW(field, Wide(name).c_str());
        Click(GetDlgItem(fileDialog, IDOK));
    }
};

TEST_F(Win32ProgramNamesTest, AListSavedAndLoadedUnderAnyNameRunsIntoTheTypedImageName) {
    const std::string image = "boot-" + kLetters + ".bin", list = "liste-" + kLetters;
    auto main = [&] { return Dialog(IDD_VELMORATOOL_DIALOG); };
    std::vector<std::string> boxes;
    UiScript script;
    script
        .When(
            "main window", [&] { return main() != nullptr; },
            [&] { Click(On(IDD_VELMORATOOL_DIALOG).Control(IDC_ADDJOB)); })
        .When(
            "job editor", [&] { return Dialog(IDD_JOB_DIALOG) != nullptr; },
            [&] { Click(On(IDD_JOB_DIALOG).Control(IDC_RF_BOOTLOADER)); })
        .Then("file field", [&] { Click(On(IDD_JOB_DIALOG).Control(IDC_RF_FILE)); })
        .When(
            "file field focused", [&] { return On(IDD_JOB_DIALOG).GetFocus() == IDC_RF_FILE; },
            [&] { TypeText(image); })
        .Then("job editor filled", [&] { PressKey(VK_RETURN); })
        .When(
            "job in the list",
            [&] { return !Dialog(IDD_JOB_DIALOG) && On(IDD_VELMORATOOL_DIALOG).RowCount(IDC_JOBLIST) == 1; },
            [&] { Click(On(IDD_VELMORATOOL_DIALOG).Control(IDC_SAVEJOBLIST)); })
        .When(
            "save dialog", [&] { return FileDialog("Save joblist as") != nullptr; },
            [&] { ChooseName(FileDialog("Save joblist as"), list); })
        .When(
            "saved", [&] { return !FileDialog("Save joblist as") && !Box() && main(); },
            [&] { Click(On(IDD_VELMORATOOL_DIALOG).Control(IDC_LOADJOBLIST)); })
        .When(
            "open dialog", [&] { return FileDialog("Open joblist") != nullptr; },
            [&] { ChooseName(FileDialog("Open joblist"), list + ".jl"); })
        // A list that does not load says "The content of the file is invalid" here.
        .When(
            "loaded", [&] { return !FileDialog("Open joblist") && main(); },
            [&] {
                if (Box()) {
                    boxes.push_back(ReadMessageBox(Box()).text);
                    Click(GetDlgItem(Box(), IDOK));
                }
            })
        .When(
            "no box", [&] { return !Box() && main(); },
            [&] { Click(On(IDD_VELMORATOOL_DIALOG).Control(IDC_EXECUTEJOBLIST)); })
        .When(
            "reminder", [&] { return Box() != nullptr; },
            [&] {
                boxes.push_back(ReadMessageBox(Box()).text);
                Click(GetDlgItem(Box(), IDOK));
            })
        .When(
            "done", [&] { return Box() == nullptr; }, [] {})
        .When(
            "done box", [&] { return Box() != nullptr; },
            [&] {
                boxes.push_back(ReadMessageBox(Box()).text);
                Click(GetDlgItem(Box(), IDOK));
            })
        .When(
            "after the run",
            [&] { return !Box() && main() && On(IDD_VELMORATOOL_DIALOG).IsEnabled(IDC_EXECUTEJOBLIST); },
            [&] { PostMessageW(On(IDD_VELMORATOOL_DIALOG).Handle(), WM_SYSCOMMAND, SC_CLOSE, 0); });

    Win32ProgramOptions options;
    options.simFolder = box;
    EXPECT_EQ(RunWin32Program(ui, options, "VelmoraTool"), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    ASSERT_EQ(boxes.size(), 2u) << ::testing::PrintToString(boxes);
    EXPECT_THAT(boxes[0], HasSubstr("Don't forget to deactivate the reset of the flash"));
    EXPECT_EQ(boxes[1], "done");
    const std::vector<char> saved = ReadAll(dir / PathOf(list + ".jl"));
    EXPECT_THAT(std::string(saved.begin(), saved.end()), HasSubstr("Filename=" + image + "\r\n"))
        << "the list is written in UTF-8";
    const std::vector<char> chip = ReadAll(PathOf(box) / "U202.bin");
    const std::vector<char> backup = ReadAll(dir / PathOf(image));
    ASSERT_EQ(backup.size(), 0x20000u) << "the image is under the typed name";
    EXPECT_TRUE(std::equal(backup.begin(), backup.end(), chip.begin()));
}

// VelmoraTool.exe with --port-access ftdi reaches the box through ftd2xx.dll (the stand-in of the
// tests, beside this program, on the MPSSE engine model and the simulated box): a backup of the
// boot loader made in the real windows holds the chip's bytes, the title names no simulated box,
// and the choice is remembered for the next start.
TEST_F(Win32ProgramTest, ABackupThroughAnFtdiAdapterHoldsTheChipsBytes) {
    ASSERT_EQ(_putenv_s("VELMORA_D2XX_BOX", box.c_str()), 0);
    const std::string image = (dir / "boot.bin").string();
    std::string title;
    std::vector<std::string> boxes;
    auto main = [&] { return Dialog(IDD_VELMORATOOL_DIALOG); };
    // A message box: without a simulated box the main window has the same caption.
    auto messageBox = [&]() -> HWND {
        const Win32DialogWindow* window = ui.FindByTemplate(IDD_VELMORATOOL_DIALOG);
        const HWND mainWindow = window != nullptr ? window->Handle() : nullptr;
        for (HWND w : ThreadWindows())
            if (w != mainWindow && ClassOf(w) == "#32770" && WindowText(w) == "VelmoraTool" &&
                IsWindowVisible(w))
                return w;
        return nullptr;
    };
    UiScript script;
    script
        .When(
            "main window", [&] { return main() != nullptr; },
            [&] {
                title = WindowText(On(IDD_VELMORATOOL_DIALOG).Handle());
                Click(On(IDD_VELMORATOOL_DIALOG).Control(IDC_ADDJOB));
            })
        .When(
            "job editor", [&] { return Dialog(IDD_JOB_DIALOG) != nullptr; },
            [&] { Click(On(IDD_JOB_DIALOG).Control(IDC_RF_BOOTLOADER)); })
        .Then("file field", [&] { Click(On(IDD_JOB_DIALOG).Control(IDC_RF_FILE)); })
        .When(
            "file field focused", [&] { return On(IDD_JOB_DIALOG).GetFocus() == IDC_RF_FILE; },
            [&] { TypeText(image); })
        .Then("job editor filled", [&] { PressKey(VK_RETURN); })
        .When(
            "job in the list",
            [&] { return !Dialog(IDD_JOB_DIALOG) && On(IDD_VELMORATOOL_DIALOG).RowCount(IDC_JOBLIST) == 1; },
            [&] { Click(On(IDD_VELMORATOOL_DIALOG).Control(IDC_EXECUTEJOBLIST)); })
        .When(
            "reminder", [&] { return messageBox() != nullptr; },
            [&] {
                boxes.push_back(ReadMessageBox(messageBox()).text);
                Click(GetDlgItem(messageBox(), IDOK));
            })
        .When(
            "done", [&] { return messageBox() != nullptr; },
            [&] {
                boxes.push_back(ReadMessageBox(messageBox()).text);
                Click(GetDlgItem(messageBox(), IDOK));
            })
        .When(
            "after the run",
            [&] {
                return !messageBox() && main() && On(IDD_VELMORATOOL_DIALOG).IsEnabled(IDC_EXECUTEJOBLIST);
            },
            [&] { PostMessageW(On(IDD_VELMORATOOL_DIALOG).Handle(), WM_SYSCOMMAND, SC_CLOSE, 0); })
        .When(
            "the unsaved list", [&] { return messageBox() != nullptr; },
            [&] { Click(GetDlgItem(messageBox(), IDOK)); });

    Win32ProgramOptions options;
    std::string error;
    ASSERT_TRUE(ParseWin32ProgramArgs({"--port-access", "ftdi,khz=6000"}, options, error)) << error;
    EXPECT_EQ(RunWin32Program(ui, options, "VelmoraTool"), 0);
    _putenv_s("VELMORA_D2XX_BOX", "");
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_EQ(title, "VelmoraTool");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_THAT(boxes[0], HasSubstr("Don't forget to deactivate the reset of the flash"));
    EXPECT_EQ(boxes[1], "done");
    const std::vector<char> chip = ReadAll(std::filesystem::path(box) / "U202.bin");
    const std::vector<char> backup = ReadAll(image);
    ASSERT_EQ(backup.size(), 0x20000u);
    EXPECT_TRUE(std::equal(backup.begin(), backup.end(), chip.begin())) << "the backup holds the boot loader";
    const std::vector<char> ini = ReadAll(dir / "VelmoraTool.ini");
    EXPECT_THAT(std::string(ini.begin(), ini.end()), HasSubstr("[WINDOWS]\r\nPortAccess=ftdi,khz=6000\r\n"));
}

TEST(Win32ProgramArgsTest, CommandLine) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        const char* sim;
        bool help;
        const char* portAccess = nullptr; // the value that would be remembered
    };
    const Case cases[] = {
        {{}, true, nullptr, false},
        {{"--sim", "C:\\box"}, true, "C:\\box", false},
        {{"--sim=D:\\b2"}, true, "D:\\b2", false},
        {{"/?"}, true, nullptr, true},
        {{"--sim"}, false, nullptr, false},
        {{"--bogus"}, false, nullptr, false},
        {{"--port-access", "ftdi:0403:6014,board=c232hm"},
         true,
         nullptr,
         false,
         "ftdi:0403:6014,board=c232hm"},
        {{"--port-access=Parallel"}, true, nullptr, false, "parallel"},
        {{"--port-access", "ftdi", "--port-access", "parallel"}, true, nullptr, false, "parallel"},
        {{"--port-access", "ppdev"}, false, nullptr, false},
        {{"--port-access", "ftdi,khz=0"}, false, nullptr, false},
        {{"--port-access"}, false, nullptr, false},
        {{"--sim", "box", "--port-access", "ftdi"}, false, nullptr, false},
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
        EXPECT_EQ(o.portAccess.has_value(), c.portAccess != nullptr);
        if (c.portAccess) {
            EXPECT_EQ(BackendChoiceText(*o.portAccess), c.portAccess);
        }
    }
}

// The choice a plain start takes from VelmoraTool.ini: the Windows section's own, never the one
// the Linux programs keep in the same file; a value that is not valid falls back to the parallel
// port, with a warning that names it.
TEST(Win32ProgramArgsTest, RememberedPortAccess) {
    struct Case {
        const char* ini;
        BackendKind kind;
        const char* path;
        const char* warning; // empty: none
    };
    const Case cases[] = {
        {"", BackendKind::Driver, "", ""},
        {"[WINDOWS]\r\nPortAccess=ftdi,channel=B\r\n", BackendKind::Ftdi, "ftdi,channel=B", ""},
        {"[WINDOWS]\r\nPortAccess=parallel\r\n", BackendKind::Driver, "", ""},
        {"[LINUX]\r\nPortAccess=ftdi\r\n", BackendKind::Driver, "", ""},
        {"[LINUX]\r\nPortAccess=direct\r\n[WINDOWS]\r\nPortAccess=ftdi\r\n", BackendKind::Ftdi, "ftdi", ""},
        {"[WINDOWS]\r\nPortAccess=ppdev\r\n", BackendKind::Driver, "",
         "settings.ini is not valid; the parallel port is used. \"ppdev\" is not a port access"},
    };
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velmora-choice-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(dir);
    const std::string settings = (dir / "settings.ini").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        std::ofstream(settings, std::ios::binary | std::ios::trunc) << c.ini;
        std::string warning;
        const BackendChoice choice = ResolveBackendChoice(std::nullopt, settings, warning);
        EXPECT_EQ(choice.kind, c.kind);
        EXPECT_EQ(choice.path, c.path);
        if (*c.warning)
            EXPECT_THAT(warning, HasSubstr(c.warning));
        else
            EXPECT_EQ(warning, "");
        // A choice of the command line wins over the file.
        EXPECT_EQ(ResolveBackendChoice(BackendChoice{}, settings, warning).kind, BackendKind::Driver);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace
} // namespace velmora::win32ui::testing
