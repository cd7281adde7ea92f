// The desktop program on an FTDI adapter, as a user reaches it: VelmoraTool.ini remembers
// PortAccess=ftdi... from an earlier start, the program opens the FTDI back end through its own
// choice of back end, and the adapter is the MPSSE engine model wired to a simulated box. A
// user tests the cable, loads a job list with every kind of job and runs it; the same list run
// on the simulated-box back end must give the same boxes, files and chip contents. A USB
// failure in the middle of a job ends the program on the fatal path.

#include "QtUser.h"

#include "app/qt/QtProgram.h"
#include "driver_ftdi/BoxOnMpsse.h"
#include "driver_ftdi/FtdiRig.h"
#include "resources/ResourceIds.h"
#include "sim/SimBox.h"

#include <QFileDialog>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

namespace velmora::qtui::testing {
namespace {

using namespace velmora::res;
using velmora::test::BoxOnMpsse;
using velmora::test::QuickBoxConfig;

std::vector<char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct JobSpec {
    int dir, ic;
    uint32_t start, len;
    const char* file; // in the run's folder
};

// Every kind of job: a read of each flash chip, an EEPROM write across a page boundary and an
// EEPROM read, a flash write that finds one sector to change, and a read of what it wrote.
const std::vector<JobSpec> kEveryKind = {
    {1, 1, 0x1000, 0x1800, "u202.bin"}, {2, 3, 0x70, 0x40, "eew.bin"},
    {1, 3, 0x40, 0x100, "ee.bin"},      {1, 2, 0x1E000, 0x2000, "u203.bin"},
    {2, 2, 0, 0x20000, "boot.bin"},     {1, 2, 0x1E000, 0x2000, "u203new.bin"},
};

// A folder to start the program in: a box, the settings of a configured program (plus
// `extraSettings`), the images the write jobs bring and list.jl with `jobs`.
void PrepareFolder(const std::string& folder, const std::string& extraSettings,
                   const std::vector<JobSpec>& jobs) {
    std::string error;
    ASSERT_TRUE(sim::Box::Create(folder + "/box", QuickBoxConfig(), error)) << error;
    std::ofstream(folder + "/VelmoraTool.ini") << "[LPT]\nAddress=378\n[VELMORA]\nModelcode=9F04\n"
                                               << extraSettings;
    std::vector<char> boot = ReadAll(folder + "/box/U203.bin");
    boot.resize(0x20000);
    boot[0x1F000] = static_cast<char>(boot[0x1F000] ^ 0x5A);
    WriteAll(folder + "/boot.bin", boot);
    std::vector<char> eeprom(0x40);
    for (size_t i = 0; i < eeprom.size(); ++i)
        eeprom[i] = static_cast<char>(i * 37 + 11);
    WriteAll(folder + "/eew.bin", eeprom);
    std::ofstream list(folder + "/list.jl");
    list << "[JOBLIST]\nJobCount=" << jobs.size() << "\n";
    for (size_t i = 0; i < jobs.size(); ++i)
        list << "[JOB_" << i + 1 << "]\nDir=" << jobs[i].dir << "\nIC=" << jobs[i].ic
             << "\nStartaddress=" << jobs[i].start << "\nLength=" << jobs[i].len << "\nFilename=" << folder
             << "/" << jobs[i].file << "\n";
}

void TypeFileName(QFileDialog& d, const QString& name) {
    auto* edit = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, name);
    QTest::keyClick(edit, Qt::Key_Return);
}

// What a user saw of one start of the program.
struct DesktopRun {
    int exitCode = -1;
    std::vector<std::string> boxes; // every message box's text, in order
    std::vector<std::string> jobStatus;
};

// One start in the current folder: "Test JTAG", "Load Joblist" list.jl, "Execute Joblist", OK
// to every box (up to `moreBoxes` after the run's first), then the window closed. `onBox` sees
// every box as it comes.
DesktopRun RunDesktop(QtBackend& ui, const QtProgramOptions& options, size_t jobs,
                      const std::function<void(const QMessageBox&)>& onBox = {}, int moreBoxes = 0) {
    DesktopRun run;
    QtUser user(ui);
    auto answer = [&](QMessageBox& b) {
        if (onBox)
            onBox(b);
        run.boxes.push_back(b.text().toStdString());
        QtUser::ClickButton(b, QMessageBox::Ok);
    };
    user.OnDialog(IDD_VELMORATOOL_DIALOG, [&](QtDialogWindow& w) { QtUser::Click(w, IDC_TESTJTAG); });
    user.OnMessageBox(answer);
    user.OnDialog(IDD_VELMORATOOL_DIALOG, [&](QtDialogWindow& w) {
        user.Then([]() {},
                  [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; });
        user.Then(
            [] { TypeFileName(*qobject_cast<QFileDialog*>(QApplication::activeModalWidget()), "list.jl"); });
        QtUser::Click(w, IDC_LOADJOBLIST);
    });
    user.OnDialog(IDD_VELMORATOOL_DIALOG, [&](QtDialogWindow& w) {
        EXPECT_EQ(static_cast<size_t>(w.RowCount(IDC_JOBLIST)), jobs);
        QtUser::Click(w, IDC_EXECUTEJOBLIST);
    });
    user.OnMessageBox(answer); // the reminder about the flash reset
    user.OnMessageBox(answer); // "done" (or the boxes of a failure)
    for (int i = 0; i < moreBoxes; ++i)
        user.OnMessageBox(answer);
    user.OnDialog(IDD_VELMORATOOL_DIALOG, [&](QtDialogWindow& w) {
        for (int row = 0; row < w.RowCount(IDC_JOBLIST); ++row)
            run.jobStatus.push_back(w.GetCell(IDC_JOBLIST, row, 7));
        QtUser::Key(w.Widget(), Qt::Key_Escape);
    });
    run.exitCode = RunQtProgram(ui, options, "VelmoraTool");
    return run;
}

class QtFtdiProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        oldCwd = std::filesystem::current_path();
    }
    void TearDown() override { std::filesystem::current_path(oldCwd); }
    std::string Folder(const char* name) {
        const std::string folder = dir.filePath(name).toStdString();
        std::filesystem::create_directories(folder);
        return folder;
    }

    void RunBoth(const std::vector<JobSpec>& jobs, const std::string& portAccess, FtdiChip chip);

    QTemporaryDir dir;
    std::filesystem::path oldCwd;
    QtBackend ui;
};

// Runs `jobs` in two folders: with --sim on a simulated box, and in a plain start whose
// settings remember `portAccess`, on the engine model of `chip` wired to an identical box.
void QtFtdiProgramTest::RunBoth(const std::vector<JobSpec>& jobs, const std::string& portAccess,
                                FtdiChip chip) {
    const std::string simFolder = Folder("sim"), ftdiFolder = Folder("ftdi");
    PrepareFolder(simFolder, "", jobs);
    PrepareFolder(ftdiFolder, "[LINUX]\nPortAccess=" + portAccess + "\n", jobs);

    std::filesystem::current_path(simFolder);
    QtProgramOptions simOptions;
    simOptions.simFolder = simFolder + "/box";
    const DesktopRun sim = RunDesktop(ui, simOptions, jobs.size());

    std::filesystem::current_path(ftdiFolder);
    BoxOnMpsse adapter(chip);
    std::string error;
    ASSERT_TRUE(adapter.Open(ftdiFolder + "/box", error)) << error;
    QtProgramOptions ftdiOptions; // no --port-access, no --sim
    ftdiOptions.ftdiUsb = adapter.Factory();
    const DesktopRun ftdi = RunDesktop(ui, ftdiOptions, jobs.size());
    ASSERT_EQ(adapter.made, 1) << "the program did not reach the FTDI back end";
    const uint64_t violations = adapter.Box()->ViolationCount();
    const std::string report = adapter.Box()->Report();
    adapter.Close();

    EXPECT_EQ(ftdi.exitCode, 0);
    EXPECT_EQ(ftdi.jobStatus, std::vector<std::string>(jobs.size(), "finished"));
    ASSERT_EQ(ftdi.boxes.size(), 3u);
    EXPECT_EQ(ftdi.boxes[0], "Passthrutest was successful (TMS, TCK, TDI and TDO are working).\n"
                             "Resettest was successful (nTRST is working).");
    EXPECT_EQ(ftdi.boxes[2], "done");
    EXPECT_EQ(ftdi.boxes, sim.boxes);
    EXPECT_EQ(ftdi.jobStatus, sim.jobStatus);
    EXPECT_EQ(violations, 0u) << report;
    for (const JobSpec& job : jobs) {
        if (job.dir == 1) {
            EXPECT_EQ(ReadAll(ftdiFolder + "/" + job.file), ReadAll(simFolder + "/" + job.file)) << job.file;
        }
    }
    for (const char* image : {"U202.bin", "U203.bin", "EEPROM.bin"})
        EXPECT_EQ(ReadAll(ftdiFolder + "/box/" + image), ReadAll(simFolder + "/box/" + image)) << image;
    // The choice stays remembered as it was.
    std::string settings;
    for (char c : ReadAll(ftdiFolder + "/VelmoraTool.ini"))
        if (c != '\r')
            settings += c;
    EXPECT_THAT(settings, ::testing::HasSubstr("\nPortAccess=" + portAccess + "\n"));
}

TEST_F(QtFtdiProgramTest, LongTheRememberedAdapterRunsEveryKindOfJobAsTheSimulatedBoxDoes) {
    RunBoth(kEveryKind, "ftdi:0403:6014,khz=6000", FtdiChip::Ft232H);
    EXPECT_NE(ReadAll(Folder("ftdi") + "/u203new.bin"), ReadAll(Folder("ftdi") + "/u203.bin"))
        << "the write changed the chip";
}

// The same on small ranges without the flash write, so that the sanitizer pass runs it too.
TEST_F(QtFtdiProgramTest, TheRememberedAdapterReadsAndWritesAsTheSimulatedBoxDoes) {
    RunBoth({{1, 1, 0x1000, 0x400, "u202.bin"},
             {2, 3, 0x70, 0x40, "eew.bin"},
             {1, 3, 0x40, 0x100, "ee.bin"},
             {1, 2, 0x1E000, 0x400, "u203.bin"}},
            "ftdi,board=ft2232h-b", FtdiChip::Ft2232H);
}

// True once `window` is the active modal window; asks for the activation until then, as the
// window manager that the offscreen platform lacks would give it.
bool ActiveModal(QWidget* window) {
    if (QApplication::activeModalWidget() != window)
        return false;
    if (QApplication::activeWindow() == window)
        return true;
    window->activateWindow();
    return false;
}

// One start in the current folder: "Test JTAG", OK to every box it shows, then the window closed.
// The texts of the boxes, in order.
std::vector<std::string> TestJtagOnce(QtBackend& ui, const QtProgramOptions& options) {
    std::vector<std::string> boxes;
    QtUser user(ui);
    const auto boxOrMain = [&ui] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            return ActiveModal(box);
        return ui.Top() && ui.Top()->Template().id == IDD_VELMORATOOL_DIALOG &&
               ActiveModal(ui.Top()->Widget());
    };
    std::function<void()> answer = [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes.push_back(box->text().toStdString());
            user.Then(answer, boxOrMain);
            QtUser::ClickButton(*box, QMessageBox::Ok);
        } else {
            QtUser::Key(ui.Top()->Widget(), Qt::Key_Escape);
        }
    };
    user.OnDialog(IDD_VELMORATOOL_DIALOG, [&](QtDialogWindow& w) {
        user.Then(answer, boxOrMain);
        QtUser::Click(w, IDC_TESTJTAG);
    });
    RunQtProgram(ui, options, "VelmoraTool");
    return boxes;
}

// A --port-access choice is remembered once the adapter opened with it; an adapter that could
// not be opened is not, so the next plain start does not try it again.
TEST_F(QtFtdiProgramTest, APortAccessIsRememberedOnlyOnceTheAdapterOpened) {
    const std::string folder = Folder("choice");
    PrepareFolder(folder, "", {});
    std::filesystem::current_path(folder);
    const auto settings = [&folder] {
        std::string text;
        for (char c : ReadAll(folder + "/VelmoraTool.ini"))
            if (c != '\r')
                text += c;
        return text;
    };
    const std::string before = settings();
    QtProgramOptions options;
    options.portAccess = BackendChoice{BackendKind::Ftdi, "ftdi,board=ft2232h-b"};
    options.ftdiUsb = [] { return std::unique_ptr<IFtdiUsb>(); }; // no adapter to be found
    EXPECT_FALSE(TestJtagOnce(ui, options).empty()) << "the failed open is said";
    EXPECT_EQ(settings(), before);

    BoxOnMpsse adapter(FtdiChip::Ft2232H);
    std::string error;
    ASSERT_TRUE(adapter.Open(folder + "/box", error)) << error;
    options.ftdiUsb = adapter.Factory();
    EXPECT_EQ(TestJtagOnce(ui, options),
              std::vector<std::string>{"Passthrutest was successful (TMS, TCK, TDI and TDO are working).\n"
                                       "Resettest was successful (nTRST is working)."});
    adapter.Close();
    EXPECT_THAT(settings(), ::testing::HasSubstr("\nPortAccess=ftdi,board=ft2232h-b\n"));
}

// The folder of the fatal run: made by the test, and found again by the child process that
// gtest starts for the death test.
constexpr char kFatalFolderVariable[] = "VELMORA_TEST_FATAL_FOLDER";

void RunUnpluggedDesktop(QtBackend& ui, const std::string& folder) {
    std::filesystem::current_path(folder);
    BoxOnMpsse adapter(FtdiChip::Ft2232H);
    std::string error;
    if (!adapter.Open(folder + "/box", error))
        std::_Exit(3);
    // Unplugged some way into the flash read.
    adapter.arrange = [](test::MpsseEngine& e) { e.unplugAfterBytes = 400000; };
    QtProgramOptions options;
    options.ftdiUsb = adapter.Factory();
    const DesktopRun run = RunDesktop(
        ui, options, 1,
        [](const QMessageBox& b) {
            std::fprintf(stderr, "[box %s|%.48s]\n", b.windowTitle().toStdString().c_str(),
                         b.text().toStdString().c_str());
        },
        10);
    std::fprintf(stderr, "[returned %d]\n", run.exitCode);
    std::_Exit(0);
}

// The adapter gone in the middle of a flash read: first the back end's own box about the USB
// device, then the failed scan's boxes, exit code 1, the image left as NAME.partial; no "done",
// no "finished".
TEST_F(QtFtdiProgramTest, AnAdapterUnpluggedMidJobEndsTheProgramOnTheFatalPath) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string folder;
    if (const char* given = std::getenv(kFatalFolderVariable)) {
        folder = given; // the death test's child: the parent prepared it
    } else {
        folder = Folder("fatal");
        PrepareFolder(folder, "[LINUX]\nPortAccess=ftdi\n", {{1, 1, 0, 0x10000, "u202.bin"}});
        setenv(kFatalFolderVariable, folder.c_str(), 1);
    }
    // The child's own folders (its settings folder, this fixture's) are made inside one of this
    // process, and go with it.
    const velmora::test::ChildTempFolders childFolders;
    EXPECT_EXIT(RunUnpluggedDesktop(ui, folder), ::testing::ExitedWithCode(1),
                "\\[box VelmoraTool\\|Passthrutest was successful .*\\]\n"
                "\\[box VelmoraTool\\|Don't forget .*\\]\n"
                "\\[box Error\\|The FTDI adapter FT2232H 0403:6010 \\(bus 1, dev.*\\]\n"
                "\\[box DEBUG\\|2BufferLen: 255\\]\n"
                "\\[box DEBUG\\|VtKdJtagDataReg DeviceIoControl returned: 0 .*\\]\n"
                "\\[box Error\\|No such device\\]\n"
                "\\[box VelmoraTool\\|JtagDrFast \\(Kernel\\) returned ERROR\\]\n"
                "\\[box VelmoraTool\\|JtagDrFast returned ERROR\\]\n$");
    unsetenv(kFatalFolderVariable);
    EXPECT_TRUE(std::filesystem::exists(folder + "/u202.bin.partial"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/u202.bin"));
}

} // namespace
} // namespace velmora::qtui::testing
