// velmora on an FTDI adapter, end to end: the command line's --port-access ftdi... (and the
// PortAccess it remembers) through the main window, the run and the job routines into the FTDI
// back end, on the MPSSE engine model wired to a simulated box (velmora_on_mpsse). Every kind of
// job gives the files, chip contents and messages of the same list run with --sim; the cable test
// gives the wiring's verdict; an adapter unplugged mid-job ends the run on the fatal path.

#include "FtdiRig.h"
#include "cli/VelmoraProcess.h"
#include "sim/SimBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::test {
namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct JobSpec {
    int dir, ic;
    uint32_t start, len;
    const char* file;
};

// A folder for one program start: a box (short busy times), the port and model set, the
// images the write jobs bring and list.jl with `jobs`.
class RunFolder : public TempFolder {
public:
    explicit RunFolder(const std::vector<JobSpec>& jobs) {
        std::string error;
        EXPECT_TRUE(sim::Box::Create(File("box"), QuickBoxConfig(), error)) << error;
        Write("VelmoraTool.ini", "[LPT]\nAddress=378\n[VELMORA]\nModelcode=9F04\n");
        std::string boot = Read("box/U203.bin").substr(0, 0x20000);
        boot[0x1F000] = static_cast<char>(boot[0x1F000] ^ 0x5A);
        Write("boot.bin", boot);
        std::string eeprom(0x40, '\0');
        for (size_t i = 0; i < eeprom.size(); ++i)
            eeprom[i] = static_cast<char>(i * 37 + 11);
        Write("eew.bin", eeprom);
        std::string list = "[JOBLIST]\nJobCount=" + std::to_string(jobs.size()) + "\n";
        for (size_t i = 0; i < jobs.size(); ++i)
            list += "[JOB_" + std::to_string(i + 1) + "]\nDir=" + std::to_string(jobs[i].dir) +
                    "\nIC=" + std::to_string(jobs[i].ic) + "\nStartaddress=" + std::to_string(jobs[i].start) +
                    "\nLength=" + std::to_string(jobs[i].len) + "\nFilename=" + jobs[i].file + "\n";
        Write("list.jl", list);
    }

    ProcessResult Velmora(const std::vector<std::string>& args) const { return RunVelmora(Path(), args); }
    // velmora with its FTDI adapter on this folder's box.
    ProcessResult OnAdapter(const std::vector<std::string>& args, const char* chip = "FT2232H",
                            std::vector<std::pair<std::string, std::string>> more = {}) const {
        ProcessOptions options;
        options.program = VELMORA_MPSSE_BINARY;
        options.environment = {{"VELMORA_MPSSE_BOX", File("box")}, {"VELMORA_MPSSE_CHIP", chip}};
        options.environment.insert(options.environment.end(), more.begin(), more.end());
        return RunVelmora(Path(), args, options);
    }
    std::string Settings() const {
        std::string text;
        for (char c : Read("VelmoraTool.ini"))
            if (c != '\r')
                text += c;
        return text;
    }
};

constexpr const char* kDone =
    "VelmoraTool: Don't forget to deactivate the reset of the flash(es) as described in the manual.\n"
    "    Not required if you read from or write to the I2C-EEPROM.\n"
    "    -> OK (--yes)\n"
    "VelmoraTool (information): done\n";

void RunBoth(const std::vector<JobSpec>& jobs, const std::string& portAccess, const char* chip) {
    RunFolder sim(jobs), ftdi(jobs);
    const ProcessResult s = sim.Velmora({"--sim", "box", "--yes", "run", "list.jl"});
    ASSERT_EQ(s.exitCode, 0) << s.err;
    const ProcessResult f = ftdi.OnAdapter({"--port-access", portAccess, "--yes", "run", "list.jl"}, chip);
    EXPECT_EQ(f.exitCode, 0) << f.out << f.err;
    EXPECT_EQ(f.err, kDone);
    EXPECT_EQ(f.err, s.err);
    for (size_t i = 0; i < jobs.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        EXPECT_TRUE(Contains(f.out, "  Job " + n + "  ")) << f.out;
        if (jobs[i].dir == 1) {
            EXPECT_TRUE(Contains(f.out, " finished " + ftdi.File(jobs[i].file) + "\n")) << f.out;
            EXPECT_EQ(ftdi.Read(jobs[i].file), sim.Read(jobs[i].file)) << jobs[i].file;
        }
    }
    for (const char* image : {"U202.bin", "U203.bin", "EEPROM.bin"})
        EXPECT_EQ(ftdi.Read(std::string("box/") + image), sim.Read(std::string("box/") + image)) << image;
    const std::string report = ftdi.Velmora({"sim", "show", "box"}).out;
    EXPECT_TRUE(Contains(report, "Violations: 0")) << report;
    // Remembered: a plain start later reaches the same adapter.
    EXPECT_TRUE(Contains(ftdi.Settings(), "[LINUX]\nPortAccess=" + portAccess + "\n")) << ftdi.Settings();
    const ProcessResult again = ftdi.OnAdapter({"test-jtag"}, chip);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(Contains(again.err, "Resettest was successful (nTRST is working).")) << again.err;
}

TEST(VelmoraOnAdapter, LongEveryKindOfJobGivesWhatTheSimulatedBoxGives) {
    RunBoth({{1, 1, 0x1000, 0x1800, "u202.bin"},
             {2, 3, 0x70, 0x40, "eew.bin"},
             {1, 3, 0x40, 0x100, "ee.bin"},
             {1, 2, 0x1E000, 0x2000, "u203.bin"},
             {2, 2, 0, 0x20000, "boot.bin"},
             {1, 2, 0x1E000, 0x2000, "u203new.bin"}},
            "ftdi:0403:6014,khz=6000", "FT232H");
}

// Small ranges without the flash write, so that the sanitizer pass runs the path too.
TEST(VelmoraOnAdapter, ReadsAndEepromWritesGiveWhatTheSimulatedBoxGives) {
    RunBoth({{1, 1, 0x1000, 0x400, "u202.bin"},
             {2, 3, 0x70, 0x40, "eew.bin"},
             {1, 3, 0x40, 0x100, "ee.bin"},
             {1, 2, 0x1E000, 0x400, "u203.bin"}},
            "ftdi,channel=B,khz=30000", "FT2232H");
}

// An adapter is not on a parallel port: without a port address it is the configuration, while a
// simulated box (like a real port) still needs its address.
TEST(VelmoraOnAdapter, NeedsNoPortAddress) {
    RunFolder folder({{1, 3, 0x40, 0x100, "ee.bin"}});
    folder.Write("VelmoraTool.ini", "[VELMORA]\nModelcode=9F04\n");

    const ProcessResult show = folder.OnAdapter({"show", "list.jl"});
    EXPECT_TRUE(Contains(show.out, "Cable: ppdev\nPort configured: no;")) << show.out;

    const ProcessResult run = folder.OnAdapter({"--port-access", "ftdi", "--yes", "run", "list.jl"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.err, kDone);
    // Remembered, the adapter is what a later run would use.
    const ProcessResult remembered = folder.OnAdapter({"show", "list.jl"});
    EXPECT_TRUE(Contains(remembered.out,
                         "Cable: FTDI adapter\nPort configured: not needed (the cable is not on a "
                         "parallel port).\nModel code confirmed: yes.\n"))
        << remembered.out;
    EXPECT_EQ(remembered.exitCode, 0) << remembered.out << remembered.err;
    EXPECT_TRUE(Contains(folder.Velmora({"sim", "show", "box"}).out, "Violations: 0"));

    const ProcessResult sim = folder.Velmora({"--sim", "box", "--yes", "run", "list.jl"});
    EXPECT_NE(sim.exitCode, 0);
    EXPECT_TRUE(Contains(sim.err, "velmora: Configure the parallelport first\n")) << sim.err;
}

TEST(VelmoraOnAdapter, TestJtagGivesTheVerdictOfTheWiring) {
    struct Case {
        const char* name;
        const char* portAccess;
        const char* chip;
        const char* trstWire; // where the cable's nTRST wire is on the adapter
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {"module", "ftdi", "FT2232H", "4", 0, "    Resettest was successful (nTRST is working).\n"},
        {"cable preset", "ftdi,board=c232hm", "FT232H", "4", 0,
         "    Resettest was successful (nTRST is working).\n"},
        {"nTRST on a high-byte line", "ftdi,trst=ACBUS2", "FT232H", "10", 0,
         "    Resettest was successful (nTRST is working).\n"},
        {"no nTRST wire", "ftdi,trst=none", "FT2232H", "-1", 5,
         "    Resettest was NOT successful (nTRST is NOT working).\n"},
        {"nTRST wired elsewhere", "ftdi,trst=ADBUS5", "FT2232H", "4", 5,
         "    Resettest was NOT successful (nTRST is NOT working).\n"},
        {"another adapter named", "ftdi:0403:6014", "FT2232H", "4", 2,
         "Error: No FTDI adapter with an MPSSE matches the chosen port access (ids 0403:6014).\n"
         "    FTDI devices present:\n"
         "      0403:6010 on bus 1, device 7: FT2232H, serial \"FT0TEST1\", \"Dual RS232-HS\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder folder({});
        const ProcessResult r = folder.OnAdapter({"--port-access", c.portAccess, "test-jtag"}, c.chip,
                                                 {{"VELMORA_MPSSE_TRST_WIRE", c.trstWire}});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
    }
}

// The adapter gone in the middle of a flash read: the back end's own message about the USB
// device first, then the failed exchange's, exit code 1, the image left as NAME.partial; never
// "finished".
TEST(VelmoraOnAdapter, AnAdapterUnpluggedMidJobEndsTheRunOnTheFatalPath) {
    RunFolder folder({{1, 1, 0, 0x10000, "u202.bin"}});
    const ProcessResult r = folder.OnAdapter({"--port-access", "ftdi", "--yes", "run", "list.jl"}, "FT2232H",
                                             {{"VELMORA_MPSSE_UNPLUG_AFTER", "400000"}});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    const size_t usb = r.err.find(
        "Error: The FTDI adapter FT2232H 0403:6010 (bus 1, device 7, serial FT0TEST1, channel A) did "
        "not take the commands: LIBUSB_ERROR_NO_DEVICE.\n"
        "    The adapter may have been unplugged");
    const size_t scan =
        r.err.find("velmora: JtagDrFast (Kernel) returned ERROR\nvelmora: JtagDrFast returned ERROR\n");
    ASSERT_NE(usb, std::string::npos) << r.err;
    ASSERT_NE(scan, std::string::npos) << r.err;
    EXPECT_LT(usb, scan);
    EXPECT_FALSE(Contains(r.out, "finished")) << r.out;
    EXPECT_FALSE(Contains(r.err, "done")) << r.err;
    EXPECT_TRUE(folder.Exists("u202.bin.partial"));
    EXPECT_FALSE(folder.Exists("u202.bin"));
}

// The adapter unplugged after each `step`-th command byte, from its set-up through the cable test
// and the TAP reset that follows (in test-jtag the one as the window closes, in a run the one
// before its question) to the scans of the run. Whenever the back end has said the adapter is
// gone, the program ends with exit code 1 on the path of the request that failed, and nothing
// said after that is a verdict, the run's question or a job's progress.
TEST(VelmoraOnAdapter, AnAdapterUnpluggedInTheCableTestNeverGivesAVerdictOrTheQuestion) {
    const std::string gone = "    The adapter may have been unplugged";
    const std::string refusedRead = "velmora: VtKdReadPort returned ERROR\n";
    auto endsWithRefusedRead = [&](const std::string& err) {
        return err.size() >= refusedRead.size() &&
               err.compare(err.size() - refusedRead.size(), refusedRead.size(), refusedRead) == 0 &&
               Contains(err, "Error (information): No such device\n" + refusedRead);
    };
    const std::string failedScan = "velmora: JtagDrFast (Kernel) returned ERROR\n";
    RunFolder folder({{1, 3, 0, 0x100, "ee.bin"}});
    int lostInTheTest = 0, lostInTheReset = 0, neverLost = 0, lostInTheRun = 0;
    for (uint64_t unplugAfter = 0; unplugAfter < 1600; unplugAfter += 31) {
        SCOPED_TRACE("unplugged after " + std::to_string(unplugAfter) + " bytes");
        const std::vector<std::pair<std::string, std::string>> unplug = {
            {"VELMORA_MPSSE_UNPLUG_AFTER", std::to_string(unplugAfter)}};
        const ProcessResult t = folder.OnAdapter({"--port-access", "ftdi", "test-jtag"}, "FT2232H", unplug);
        const size_t lost = t.err.find(gone);
        if (lost != std::string::npos) {
            EXPECT_EQ(t.exitCode, 1) << t.err;
            EXPECT_TRUE(endsWithRefusedRead(t.err)) << t.err;
            EXPECT_FALSE(Contains(t.err.substr(lost), "successful")) << t.err;
            ++(Contains(t.err, "Resettest was successful") ? lostInTheReset : lostInTheTest);
        } else if (t.exitCode != 2) { // 2: the adapter was gone during its set-up, so nothing was tested
            EXPECT_EQ(t.exitCode, 0) << t.err;
            ++neverLost;
        }

        const ProcessResult r =
            folder.OnAdapter({"--port-access", "ftdi", "--yes", "run", "list.jl"}, "FT2232H", unplug);
        const size_t runLost = r.err.find(gone);
        const size_t question = r.err.find("Don't forget");
        if (runLost == std::string::npos)
            continue;
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_FALSE(Contains(r.err, "NOT successful")) << r.err;
        EXPECT_FALSE(Contains(r.err, "done")) << r.err;
        EXPECT_FALSE(Contains(r.out, "finished")) << r.out;
        if (question != std::string::npos) { // lost in the scans after the question
            EXPECT_LT(question, runLost) << r.err;
            EXPECT_NE(r.err.find(failedScan, runLost), std::string::npos) << r.err;
            ++lostInTheRun;
        } else {
            EXPECT_TRUE(endsWithRefusedRead(r.err)) << r.err;
        }
    }
    EXPECT_GT(lostInTheTest, 0);
    EXPECT_GT(lostInTheReset, 0);
    EXPECT_GT(neverLost, 0);
    EXPECT_GT(lostInTheRun, 0);
}

} // namespace
} // namespace velmora::test
