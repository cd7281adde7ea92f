// velmora on simulated boxes, end to end: the settings dialogs' effect on VelmoraTool.ini, the
// exit codes and output of runs, the Cancel path, verify, read and write, Ctrl-C, SIGTERM,
// SIGHUP and a closed output. Every run goes through the real main window, ExecuteJobList and
// the job routines into the box model; the box's own record (its images, counters and rule
// checker) tells what reached the chips.

#include "VelmoraProcess.h"
#include "support/OtherUser.h"

#include "board/JobRoutines.h"
#include "core/BoxGeometry.h"
#include "platform/Ini.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test {
namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The settings file with its line ends read as "\n" (the INI layer may write "\r\n").
std::string Settings(const TempFolder& folder) {
    std::string text;
    for (char c : folder.Read("VelmoraTool.ini"))
        if (c != '\r')
            text += c;
    return text;
}

// A folder with a simulated box in box/ and, unless told otherwise, the port and model set.
class BoxFolder : public TempFolder {
public:
    explicit BoxFolder(bool configure = true) {
        ProcessResult r = RunVelmora(Path(), {"sim", "create", "box"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        if (!configure)
            return;
        EXPECT_EQ(RunVelmora(Path(), {"port", "378"}).exitCode, 0);
        EXPECT_EQ(RunVelmora(Path(), {"model", "9F04"}).exitCode, 0);
    }
    void Fault(const char* section, const char* key, const char* value) const {
        ASSERT_TRUE(WritePrivateProfileString(section, key, value, File("box/Box.ini")));
    }
    ProcessResult Velmora(std::vector<std::string> args, const ProcessOptions& options = {}) const {
        return RunVelmora(Path(), args, options);
    }
    std::string BoxReport() const { return Velmora({"sim", "show", "box"}).out; }
};

std::string JobList(const std::vector<std::string>& jobs) {
    std::string text = "[JOBLIST]\nJobCount=" + std::to_string(jobs.size()) + "\n";
    for (size_t i = 0; i < jobs.size(); ++i)
        text += "[JOB_" + std::to_string(i + 1) + "]\n" + jobs[i];
    return text;
}

std::string JobKeys(int dir, int ic, uint32_t start, uint32_t length, const std::string& file) {
    return "Dir=" + std::to_string(dir) + "\nIC=" + std::to_string(ic) +
           "\nStartaddress=" + std::to_string(start) + "\nLength=" + std::to_string(length) +
           "\nFilename=" + file + "\n";
}

// A settings file that cannot be written (here a folder in its place): the dialog's warning,
// no "stored", and a failing exit code.
TEST(Settings, NothingStoredIsNeverReportedAsStored) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"port", "378"}, {"model", "9F04"}}) {
        SCOPED_TRACE(args[0]);
        TempFolder folder;
        std::filesystem::create_directory(folder.File("VelmoraTool.ini"));
        ProcessResult r = RunVelmora(folder.Path(), args);
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_FALSE(Contains(r.out, "stored in")) << r.out;
        EXPECT_TRUE(Contains(r.err, "The settings could not be written to")) << r.err;
        EXPECT_TRUE(
            Contains(r.err, "velmora: nothing was stored in " + folder.File("VelmoraTool.ini") + ".\n"))
            << r.err;
    }
}

// `velmora port` and `velmora model` run together: each reads the settings file, changes its own
// key and replaces the file, and each says "stored"; both keys must be there every time.
TEST(Settings, PortAndModelRunTogetherBothLand) {
    TempFolder folder;
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove(folder.File("VelmoraTool.ini"));
        ProcessResult port;
        std::thread other([&] { port = RunVelmora(folder.Path(), {"port", "378"}); });
        const ProcessResult model = RunVelmora(folder.Path(), {"model", "9F04"});
        other.join();
        EXPECT_EQ(port.exitCode, 0) << port.err;
        EXPECT_EQ(model.exitCode, 0) << model.err;
        const std::string text = Settings(folder);
        EXPECT_TRUE(Contains(text, "Address=378\n")) << text;
        EXPECT_TRUE(Contains(text, "Modelcode=9F04\n")) << text;
    }
}

// A settings file the user may not write (read-only, or another user's) is never replaced, though
// its folder would take a new file: "nothing was stored", exit code 2, the file as it was. Run as
// a second user in a child when the tests run as root.
TEST(Settings, AFileTheUserMayNotWriteIsNeverReplaced) {
    struct Case {
        const char* name;
        mode_t mode;
        bool needsOtherOwner;
        bool stored;
    };
    const Case cases[] = {
        {"read-only", 0444, false, false},
        {"another user's", 0644, true, false},
        {"writable by everybody", 0666, false, true},
    };
    const std::string before = "[LPT]\r\nAddress=378\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsOtherOwner && !ChecksOwner()) {
            std::printf("[ skipped  ] %s: needs a second user (run the tests as root)\n", c.name);
            continue;
        }
        TempFolder folder;
        ASSERT_EQ(chmod(folder.Path().c_str(), 0777), 0);
        const std::string ini = folder.File("VelmoraTool.ini");
        folder.Write("VelmoraTool.ini", before);
        ASSERT_EQ(chmod(ini.c_str(), c.mode), 0);
        const int result = RunAsOtherUser([&] {
            if (access(VELMORA_BINARY, X_OK) != 0)
                return 50;
            const ProcessResult r = RunVelmora(folder.Path(), {"port", "278"});
            if (c.stored)
                return r.exitCode == 0 && Contains(r.out, "Parallel port: 278 hex., stored in") ? 0 : 1;
            const bool refused =
                r.exitCode == 2 && !Contains(r.out, "stored in") &&
                Contains(r.err, "Permission denied: you may not write the file or its folder.") &&
                Contains(r.err, "velmora: nothing was stored in " + ini + ".\n");
            return refused ? 0 : 2;
        });
        if (result == 50)
            GTEST_SKIP() << VELMORA_BINARY << " cannot be started by the second user";
        EXPECT_EQ(result, 0);
        EXPECT_EQ(folder.Read("VelmoraTool.ini").find(c.stored ? "Address=278" : "Address=378") !=
                      std::string::npos,
                  true)
            << folder.Read("VelmoraTool.ini");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

// What velmora says of a bootloader write of `file` over `before` that was stopped part way, given
// what U202 holds now: the sectors that hold neither their old data nor the new (erased, or
// programmed in part) are named, or none is left erased.
std::string StoppedWriteReport(const std::string& chipNow, const std::string& before,
                               const std::string& file) {
    uint64_t unfinished = 0;
    for (int sector = 0; sector <= kLastBootSector; ++sector) {
        const uint32_t start = kSectorMap[static_cast<size_t>(sector)].start;
        const uint32_t size = kSectorMap[static_cast<size_t>(sector)].end - start + 1;
        const std::string now = chipNow.substr(start, size);
        if (now != before.substr(start, size) && now != file.substr(start, size))
            unfinished |= 1ull << sector;
    }
    if (unfinished == 0)
        return "velmora: job 1 was stopped while writing flash U202: no sector is left erased. Run the write "
               "again "
               "to have the chip compared with the file.\n";
    return "velmora: job 1 was stopped while writing flash U202.\nvelmora: " +
           SectorsLeftErasedText(0, unfinished) + "\n";
}

#ifndef _WIN32
// A --port-access device that cannot be opened is not remembered: the next plain start must not
// try it again.
TEST(Settings, APortAccessThatFailedToOpenIsNotRemembered) {
    BoxFolder box;
    const std::string before = Settings(box);
    ProcessResult r = box.Velmora({"--port-access", "/dev/velmora-no-such-port", "test-jtag"});
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_EQ(Settings(box), before);
    EXPECT_FALSE(Contains(Settings(box), "PortAccess")) << Settings(box);
}
#endif

// A settings file that is there but skipped (no regular file, or above 1 MB) is said by every
// command that reads the settings, instead of passing silently for "no port".
TEST(Settings, ASkippedSettingsFileIsSaidByEveryCommandThatReadsIt) {
    BoxFolder box(false);
    box.Write("one.jl", JobList({JobKeys(1, 1, 0, 0x100, "one.bin")}));
    box.Write("small.bin", std::string(0x100, '\xFF'));
    const std::vector<std::vector<std::string>> commands = {
        {"show", "one.jl"},
        {"port", "378"},
        {"model", "9F04"},
        {"test-jtag", "--sim", "box", "--yes"},
        {"info", "U202", "--sim", "box", "--yes"},
        {"read", "U202", "new.bin", "--sim", "box", "--yes"},
        {"write", "EEPROM", "small.bin", "--start", "0", "--length", "100", "--sim", "box", "--yes"},
        {"verify", "U202", "small.bin", "--start", "0", "--length", "100", "--sim", "box", "--yes"},
        {"run", "one.jl", "--sim", "box", "--yes"},
    };
    const std::string ini = box.File("VelmoraTool.ini");
    for (const char* why : {"is larger than 1 MB", "is not a regular file"}) {
        std::filesystem::remove_all(ini);
        if (std::string(why) == "is not a regular file")
            std::filesystem::create_directory(ini);
        else
            box.Write("VelmoraTool.ini",
                      "[LPT]\nAddress=378\n[VELMORA]\nModelcode=9F04\n" + std::string(1 << 20, ';'));
        const std::string said =
            "The settings file " + ini + " is not used: it " + why +
            ". Until it is removed or replaced by a regular file of at most 1 MB, no port and no "
            "model code are set, and neither can be stored.\n";
        for (const std::vector<std::string>& args : commands) {
            SCOPED_TRACE(std::string(why) + ": " + args[0]);
            ProcessResult r = box.Velmora(args);
            EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
            EXPECT_TRUE(Contains(r.err, said)) << r.err;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(box.File("new.bin")));
    // A file that is read as usual, or none at all, is not mentioned.
    std::filesystem::remove_all(ini);
    EXPECT_FALSE(Contains(box.Velmora({"show", "one.jl"}).err, "is not used")) << "no file";
    box.Write("VelmoraTool.ini", "[LPT]\nAddress=378\n");
    EXPECT_FALSE(Contains(box.Velmora({"show", "one.jl"}).err, "is not used")) << "a file of the program";
}

TEST(Settings, PortAndModelWriteTheFileAsTheDialogsDo) {
    TempFolder folder;
    ProcessResult r = RunVelmora(folder.Path(), {"port", "378"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The custom field held the default 0, whose zero is removed.
    EXPECT_EQ(Settings(folder), "[LPT]\nCustomAddress=\nAddress=378\n");

    r = RunVelmora(folder.Path(), {"port", "02f8"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Parallel port: 2F8 hex., stored in " + folder.File("VelmoraTool.ini") + "\n");
    EXPECT_EQ(Settings(folder), "[LPT]\nCustomAddress=2F8\nAddress=2F8\n");

    // An invalid address: the dialog's message, nothing stored.
    r = RunVelmora(folder.Path(), {"port", "0x378"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Contains(r.err, "velmora: The address is invalid\n")) << r.err;
    EXPECT_EQ(Settings(folder), "[LPT]\nCustomAddress=2F8\nAddress=2F8\n");

    // The model field upper-cases what is typed, as in the dialog.
    r = RunVelmora(folder.Path(), {"model", "9f04"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "VelmoraTool (information): The modelcode is compatible with this tool.\n");
    EXPECT_TRUE(Contains(Settings(folder), "[VELMORA]\nModelcode=9F04\n"));

    r = RunVelmora(folder.Path(), {"model", "9F05"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "VelmoraTool (warning): The modelcode is incompatible with this tool.\n");
    EXPECT_EQ(r.out, "Model code: the stored model code was cleared in " + folder.File("VelmoraTool.ini") +
                         "; no run starts until 9F04 is confirmed.\n");
    EXPECT_TRUE(Contains(Settings(folder), "[VELMORA]\nModelcode=\n"));

    r = RunVelmora(folder.Path(), {"port", "none"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(Contains(Settings(folder), "Address=0\n"));
}

TEST(Run, EveryJobFinishedGivesZeroAndTheImagesHoldTheChips) {
    BoxFolder box;
    box.Write("backup.jl",
              JobList({JobKeys(1, 1, 0x1000, 0x1000, "u202.bin"), JobKeys(1, 3, 0x10, 0x100, "ee.bin")}));
    ProcessResult r = box.Velmora({"run", "backup.jl", "--sim", "box", "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

    EXPECT_TRUE(Contains(r.out, "Using the simulated box in box: no hardware is touched.\n"));
    // Plain lines: each job todo, running, finished; the status line as it changes.
    EXPECT_TRUE(Contains(r.out, "1   read  flash U202 [................]   0%       1000           todo\n"));
    EXPECT_TRUE(
        Contains(r.out, "1   read  flash U202 [################] 100%          0           finished\n"));
    EXPECT_TRUE(
        Contains(r.out, "2   read  I2C EEPROM [################] 100%          0           finished\n"));
    EXPECT_TRUE(Contains(r.out, "Status: Testing JTAG connection to velmora\n"));
    EXPECT_TRUE(Contains(r.out, "Status: Runtime: "));
    EXPECT_TRUE(Contains(r.out, "  Job 1  read  flash U202 finished " + box.File("u202.bin") + "\n"));
    EXPECT_EQ(
        r.err,
        "VelmoraTool: Don't forget to deactivate the reset of the flash(es) as described in the manual.\n"
        "    Not required if you read from or write to the I2C-EEPROM.\n"
        "    -> OK (--yes)\n"
        "VelmoraTool (information): done\n");

    // The images are the chips' contents: the box's image files hold the same bytes.
    EXPECT_EQ(box.Read("u202.bin"), box.Read("box/U202.bin").substr(0x1000, 0x1000));
    EXPECT_EQ(box.Read("ee.bin"), box.Read("box/EEPROM.bin").substr(0x10, 0x100));
    const std::string report = box.BoxReport();
    EXPECT_TRUE(Contains(report, "Violations: 0")) << report;
    EXPECT_TRUE(Contains(report, "0 write cycles")) << report;
}

struct RunCase {
    const char* name;
    std::string list;
    std::vector<std::pair<const char*, const char*>> faults; // Box.ini [Faults] keys
    int exitCode;
    const char* message; // a line stderr must hold
};

TEST(Run, ExitCodesOfRunsThatStopEarlyOrAbortAJob) {
    const std::string good = JobKeys(1, 3, 0, 0x20, "ee.bin");
    const RunCase cases[] = {
        {"empty list", JobList({}), {}, 2, "velmora: Joblist is empty\n"},
        {"pre-run check",
         JobList({good, JobKeys(2, 1, 0, 0x1E0000, "x.bin")}),
         {},
         2,
         "velmora: Error in jobnumber 2: The combination of startaddress \"0\" hex. and length \"1E0000\" "
         "hex. is "
         "invalid.\n"},
        {"no cable",
         JobList({good}),
         {{"NoCable", "1"}},
         2,
         "VelmoraTool (warning): JTAG test (Passthrutest) was NOT successful\n"},
        {"a job that cannot create its file is aborted, the next still runs",
         JobList(
             {good, JobKeys(1, 3, 0, 0x20, "no/such/folder/ee.bin"), JobKeys(1, 3, 0x20, 0x20, "ee2.bin")}),
         {},
         3,
         "velmora: Error creating destinationfile \"no/such/folder/ee.bin\".\n"},
        {"EEPROM missing aborts the job",
         JobList({good}),
         {{"EepromMissing", "1"}},
         3,
         "velmora: no ACK from EEPROM (Device address)\n"},
        {"nTRST not wired still runs",
         JobList({good}),
         {{"NtrstNotWired", "1"}},
         0,
         "VelmoraTool (information): done\n"},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        BoxFolder box;
        for (const auto& [key, value] : c.faults)
            box.Fault("Faults", key, value);
        box.Write("list.jl", c.list);
        ProcessResult r = box.Velmora({"run", "list.jl", "--sim", "box", "--yes"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    }
}

TEST(Run, AnAbortedReadLeavesNoFileThatLooksLikeABackup) {
    BoxFolder box;
    box.Fault("Faults", "EepromMissing", "1");
    box.Write("list.jl",
              JobList({JobKeys(1, 3, 0, 0x20, "ee.bin"), JobKeys(1, 3, 0, 0x20, "no/folder/old.bin")}));
    ProcessResult r = box.Velmora({"run", "list.jl", "--sim", "box", "--yes"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_FALSE(box.Exists("ee.bin"));
    EXPECT_TRUE(box.Exists("ee.bin.partial"));
    EXPECT_TRUE(Contains(r.err, "velmora: job 1 did not finish: its incomplete image is now " +
                                    box.File("ee.bin.partial") + "\n"))
        << r.err;
    EXPECT_TRUE(Contains(r.out, "  Job 1  read  I2C EEPROM aborted  " + box.File("ee.bin.partial") +
                                    " (incomplete)\n"))
        << r.out;
    // A job that could not create its file has nothing to rename.
    EXPECT_FALSE(Contains(r.err, "job 2 did not finish"));
}

// The image name's limit counts characters, as the job editor's field does, not the bytes of
// their UTF-8: a name of 277 letters (577 bytes) is taken, one of 281 is refused as 281 characters.
TEST(Run, TheImageNameLimitCountsLetters) {
    BoxFolder box;
    std::string folder, leaf;
    for (int i = 0; i < 80; ++i)
        folder += "\xC3\xA9"; // é
    for (int i = 0; i < 30; ++i)
        leaf += "\xE6\x97\xA5"; // 日
    const std::string folders = folder + "/" + folder + "/" + folder;
    std::filesystem::create_directories(box.File(folders));
    const std::string name = folders + "/" + leaf + ".bin";
    ProcessResult r = box.Velmora({"read", "EEPROM", name, "--sim", "box", "--yes"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(box.Read(name) == box.Read("box/EEPROM.bin")) << "the image holds the EEPROM";

    r = box.Velmora({"read", "EEPROM", name + "1234", "--sim", "box", "--yes"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(Contains(r.err, "the image file name has 281 characters; the job editor takes at most 280"))
        << r.err;
}

TEST(Run, PreconditionsComeFromTheSettingsFile) {
    BoxFolder box(false);
    box.Write("list.jl", JobList({JobKeys(1, 3, 0, 0x20, "ee.bin")}));
    ProcessResult r = box.Velmora({"run", "list.jl", "--sim", "box", "--yes"});
    EXPECT_EQ(r.exitCode, 2);
    // Each box the program keeps word for word is followed by the velmora command that fixes it.
    EXPECT_EQ(r.err, "velmora: Configure the parallelport first\n"
                     "    Set the port with: velmora port 378 (the simulated box in box answers there)\n");
    box.Velmora({"port", "378"});
    r = box.Velmora({"run", "list.jl", "--sim", "box", "--yes"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err,
              "velmora: Configure the velmoratype first\n"
              "    Confirm the model code with: velmora model 9F04 (the simulated box is a PACE2500N)\n");
    // --sim is for one start only: nothing about it is remembered.
    EXPECT_FALSE(Contains(Settings(box), "PortAccess"));
}

TEST(Run, WithoutATerminalOrYesTheReminderIsCancelled) {
    BoxFolder box;
    box.Write("list.jl", JobList({JobKeys(1, 3, 0, 0x20, "ee.bin")}));
    ProcessResult r = box.Velmora({"run", "list.jl", "--sim", "box"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Contains(r.err, "    -> Cancel: there is no terminal to ask. Pass --yes to answer OK.\n"))
        << r.err;
    EXPECT_FALSE(Contains(r.err, "done"));
    EXPECT_FALSE(box.Exists("ee.bin"));
    EXPECT_FALSE(Contains(r.out, "Summary:"));
}

TEST(Verify, FindsTheDifferenceAtItsAddressAndNeverWritesTheBox) {
    BoxFolder box;
    std::string eeprom = box.Read("box/EEPROM.bin");
    eeprom[0x123] = static_cast<char>(eeprom[0x123] ^ 0x5A);
    box.Write("ee.bin", eeprom);
    ProcessResult r = box.Velmora({"verify", "eeprom", "ee.bin", "--sim", "box", "--yes"});
    EXPECT_EQ(r.exitCode, 4) << r.out << r.err;
    char expected[80];
    std::snprintf(expected, sizeof expected, "  address 123: chip %02X, file %02X\n",
                  static_cast<unsigned char>(eeprom[0x123] ^ 0x5A),
                  static_cast<unsigned char>(eeprom[0x123]));
    EXPECT_TRUE(Contains(r.out, "EEPROM 0..3FFF hex. differs from ee.bin in 1 byte:\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, expected)) << r.out;

    // A flash range, compared word by word: the word at byte address 1F002 of U203.
    std::string flash = box.Read("box/U203.bin").substr(0x1F000, 0x1000);
    flash[0x3] = static_cast<char>(flash[0x3] ^ 1);
    box.Write("part.bin", flash);
    r = box.Velmora(
        {"verify", "U203", "part.bin", "--start", "1F000", "--length", "1000", "--sim", "box", "--yes"});
    EXPECT_EQ(r.exitCode, 4) << r.out << r.err;
    EXPECT_TRUE(
        Contains(r.out, "U203 1F000..1FFFF hex. differs from part.bin in 1 word:\n  address 1F002: chip"))
        << r.out;

    box.Write("same.bin", box.Read("box/U203.bin").substr(0x1F000, 0x1000));
    r = box.Velmora(
        {"verify", "U203", "same.bin", "--start", "1F000", "--length", "1000", "--sim", "box", "--yes"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "U203 1F000..1FFFF hex. matches same.bin.\n"));

    // A file of the wrong length is refused before the box is touched.
    box.Write("short.bin", "abc");
    r = box.Velmora({"verify", "EEPROM", "short.bin", "--sim", "box", "--yes"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "velmora: short.bin holds 3 hex. bytes, the range to compare 4000 hex. bytes\n");

    // Only a regular file no larger than the chip is read: a FIFO would hang the command, a
    // device never ends, a huge file would fill the memory.
    ASSERT_EQ(mkfifo(box.File("fifo.bin").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", box.File("zero.bin"));
    box.Write("large.bin", std::string(0x4001, '\xFF'));
    for (const auto& [name, reason] :
         {std::pair{"fifo.bin", "not a regular file"},
          {"zero.bin", "not a regular file"},
          {"large.bin", "it holds 4001 hex. bytes, more than the chip's 4000 hex."},
          {"missing.bin", "no such file"}}) {
        r = box.Velmora({"verify", "EEPROM", name, "--sim", "box", "--yes"});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, std::string("velmora: cannot read ") + name + ": " + reason + "\n");
    }

    const std::string report = box.BoxReport();
    EXPECT_TRUE(Contains(report, "0 write cycles")) << report;
    EXPECT_TRUE(Contains(report, "EEPROM: 0 bytes written")) << report;
    EXPECT_TRUE(Contains(report, "Violations: 0")) << report;
}

TEST(ReadWrite, OneJobThroughTheEditorAndTheRun) {
    BoxFolder box;
    ProcessResult r =
        box.Velmora({"read", "U202", "boot.bin", "--range", "bootloader", "--sim", "box", "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string boot = box.Read("boot.bin");
    ASSERT_EQ(boot.size(), 0x20000u);
    EXPECT_EQ(boot, box.Read("box/U202.bin").substr(0, 0x20000));

    // One word changed in sector 3 (6000..7FFF): only that sector is erased and programmed.
    boot[0x6100] = 0x12;
    boot[0x6101] = 0x34;
    box.Write("boot.bin", boot);
    r = box.Velmora({"write", "U202", "boot.bin", "--range", "bootloader", "--sim", "box", "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "Status: Erasing sectors (40%)\n")) << r.out;
    EXPECT_EQ(box.Read("box/U202.bin").substr(0, 0x20000), boot);
    const std::string report = box.BoxReport();
    EXPECT_TRUE(Contains(report, "1 erase")) << report;
    EXPECT_TRUE(Contains(report, "Violations: 0")) << report;

    // The editor's own checks refuse an odd custom start; nothing runs.
    r = box.Velmora({"read", "U202", "odd.bin", "--start", "1", "--length", "2", "--sim", "box", "--yes"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Contains(r.err, "velmora: The startaddress is invalid (must be wordaligned)\n")) << r.err;
    EXPECT_FALSE(box.Exists("odd.bin"));

    // A file of the wrong length aborts the write job with the job's message.
    box.Write("small.bin", "xy");
    r = box.Velmora({"write", "EEPROM", "small.bin", "--sim", "box", "--yes"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(Contains(r.err, "velmora: Error: The length of sourcefile \"small.bin\" is wrong.\n"
                                "    File length: 2 hex.\n    Expected length: 4000 hex.\n"))
        << r.err;
}

TEST(Run, TheSummaryNamesTheFileThatReallyHoldsEachImage) {
    BoxFolder box;
    box.Fault("Faults", "EepromMissing", "1");
    box.Write("a.bin", "previous backup");
    box.Write("list.jl", JobList({JobKeys(1, 1, 0, 0x20, "a.bin"), JobKeys(1, 3, 0, 0x20, "a.bin"),
                                  JobKeys(1, 1, 0, 0x20, "b.bin"), JobKeys(1, 2, 0, 0x20, "./b.bin")}));
    ProcessResult r = box.Velmora({"run", "list.jl", "--sim", "box", "--yes"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    // Job 2 did not finish: job 1's image keeps its name, job 2's fragment is beside it.
    EXPECT_EQ(box.Read("a.bin").size(), 0x20u);
    EXPECT_TRUE(Contains(r.out, "  Job 1  read  flash U202 finished " + box.File("a.bin") + "\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "  Job 2  read  I2C EEPROM aborted  " + box.File("a.bin.partial") +
                                    " (incomplete)\n"))
        << r.out;
    // Job 4 wrote over job 3's image; every path is absolute.
    EXPECT_TRUE(
        Contains(r.out, "  Job 3  read  flash U202 finished " + box.File("b.bin") + " (replaced by job 4)\n"))
        << r.out;
    EXPECT_TRUE(Contains(r.out, "  Job 4  read  flash U203 finished " + box.File("b.bin") + "\n")) << r.out;
}

TEST(CtrlC, CtrlCStopsAReadReleasesTheBoxAndNamesTheImagePartial) {
    BoxFolder box;
    ProcessOptions options;
    options.watch = [](int pid, const std::string& out, const std::string&) {
        if (!Contains(out, "running"))
            return false;
        kill(pid, SIGINT);
        return true;
    };
    ProcessResult r = box.Velmora({"read", "U203", "u203.bin", "--sim", "box", "--yes"}, options);
    EXPECT_EQ(r.exitCode, 130) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, "velmora: stopped by Ctrl-C; releasing the port.\n")) << r.err;
    EXPECT_TRUE(Contains(r.err, "velmora: job 1 did not finish: its incomplete image is now " +
                                    box.File("u203.bin.partial") + "\n"))
        << r.err;
    EXPECT_FALSE(box.Exists("u203.bin"));
    EXPECT_TRUE(box.Exists("u203.bin.partial"));
    EXPECT_LT(box.Read("u203.bin.partial").size(), 0x200000u);
    // The box was closed properly: its session was written back and nothing broke a rule.
    const std::string report = box.BoxReport();
    EXPECT_TRUE(Contains(report, "Violations: 0")) << report;
    EXPECT_FALSE(Contains(report, "none recorded")) << report;
}

// A second run on a box that a first run uses: the first is held (stopped) while it has the box
// open, so the second meets it for certain; it is refused, names the first and changes nothing.
TEST(OneRunPerBox, ASecondRunIsRefusedNamingTheFirst) {
    BoxFolder box;
    const std::string eepromBefore = box.Read("box/EEPROM.bin");
    box.Write("new.bin", std::string(0x4000, '\xA5'));
    ProcessResult second;
    int firstPid = 0;
    ProcessOptions options;
    options.watch = [&](int pid, const std::string& out, const std::string&) {
        if (!Contains(out, "running"))
            return false;
        kill(pid, SIGSTOP);
        firstPid = pid;
        second = box.Velmora({"write", "EEPROM", "new.bin", "--sim", "box", "--yes"});
        kill(pid, SIGCONT);
        return true;
    };
    const ProcessResult first = box.Velmora({"read", "U203", "u203.bin", "--sim", "box", "--yes"}, options);
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(box.Read("u203.bin"), box.Read("box/U203.bin"));
    EXPECT_EQ(second.exitCode, 2) << second.out << second.err;
    EXPECT_TRUE(Contains(second.err,
                         "Error: The simulated box in box is in use by process " + std::to_string(firstPid) +
                             ".\n    A simulated box serves one run at a time: wait until that run has "
                             "ended, or end it, then try again.\n"))
        << second.err;
    EXPECT_EQ(box.Read("box/EEPROM.bin"), eepromBefore);
    // Free again once the first has ended.
    EXPECT_EQ(box.Velmora({"read", "EEPROM", "e.bin", "--sim", "box", "--yes"}).exitCode, 0);
}

// truncate (or cp, which empties the file first) over a chip image while a run reads it: the run
// stops with a message that names the image, by the fatal path of a failed exchange, never by
// SIGBUS, and the image keeps what the other program left in it.
TEST(OneRunPerBox, AnImageCutShortDuringARunStopsItWithAMessage) {
    BoxFolder box;
    ProcessOptions options;
    options.watch = [&](int pid, const std::string& out, const std::string&) {
        if (!Contains(out, "running"))
            return false;
        kill(pid, SIGSTOP);
        EXPECT_EQ(::truncate(box.File("box/U203.bin").c_str(), 0), 0);
        kill(pid, SIGCONT);
        return true;
    };
    const ProcessResult r = box.Velmora({"read", "U203", "u203.bin", "--sim", "box", "--yes"}, options);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err,
                         "Error: The image U203.bin of the simulated box in box was cut short by another "
                         "program while the box was in use (truncated, or copied over).\n    The run stops "
                         "here: nothing more reaches the box."))
        << r.err;
    EXPECT_FALSE(box.Exists("u203.bin"));
    EXPECT_EQ(box.Read("box/U203.bin").size(), 0u);
}

TEST(CtrlC, OneCtrlCDuringAFlashWriteOnlyWarnsTwoStop) {
    BoxFolder box;
    // Three sectors to erase and program, so that the write is still going when the presses come.
    std::string boot = box.Read("box/U202.bin").substr(0, 0x20000);
    for (size_t sector : {0u, 1u, 2u})
        boot[sector * 0x2000 + 0x100] = static_cast<char>(boot[sector * 0x2000 + 0x100] ^ 0x0F);
    box.Write("boot.bin", boot);

    // The second write brings other data into the same sectors; it is stopped once erasing starts.
    std::string other = boot;
    for (size_t sector : {0u, 1u, 2u})
        other[sector * 0x2000 + 0x200] = static_cast<char>(other[sector * 0x2000 + 0x200] ^ 0x0F);
    box.Write("other.bin", other);

    for (int presses : {1, 2}) {
        SCOPED_TRACE(presses);
        ProcessOptions options;
        // Signals of one kind do not queue: the second is sent once the first has been seen.
        int sent = 0;
        options.watch = [presses, &sent](int pid, const std::string& out, const std::string& err) {
            if (sent == 0 &&
                (presses == 1
                     ? Contains(out,
                                "1   write flash U202 [................]   0%      20000           running")
                     : Contains(out, "Status: Erasing sectors (10%)"))) {
                kill(pid, SIGINT);
                ++sent;
            }
            if (sent == 1 && presses == 2 && Contains(err, "press Ctrl-C again")) {
                kill(pid, SIGINT);
                ++sent;
            }
            return sent == presses;
        };
        ProcessResult r = box.Velmora({"write", "U202", presses == 1 ? "boot.bin" : "other.bin", "--range",
                                       "bootloader", "--sim", "box", "--yes"},
                                      options);
        EXPECT_TRUE(Contains(r.err, "Stopping now can leave sectors erased")) << r.err;
        if (presses == 1) {
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_EQ(box.Read("box/U202.bin").substr(0, 0x20000), boot);
        } else {
            EXPECT_EQ(r.exitCode, 130) << r.out << r.err;
            EXPECT_TRUE(Contains(r.out, "  Job 1  write flash U202 stopped")) << r.out;
            // Stopped once erasing had begun: the sectors it left are named.
            const std::string report = StoppedWriteReport(box.Read("box/U202.bin"), boot, other);
            EXPECT_TRUE(Contains(report, "erased and not completely programmed")) << report;
            EXPECT_TRUE(Contains(r.err, report)) << r.err;
        }
    }
    EXPECT_TRUE(Contains(box.BoxReport(), "Violations: 0"));
}

TEST(ReadWrite, AFlashWriteIsReadBackAndOneThatDidNotTakeIsAborted) {
    BoxFolder box;
    std::string boot = box.Read("box/U202.bin").substr(0, 0x20000);
    for (size_t sector : {0u, 1u, 2u})
        boot[sector * 0x2000 + 0x100] = static_cast<char>(boot[sector * 0x2000 + 0x100] ^ 0x0F);
    box.Write("boot.bin", boot);
    const std::vector<std::string> write = {"write",      "U202",  "boot.bin", "--range",
                                            "bootloader", "--sim", "box",      "--yes"};

    // Programmed, read back, finished.
    ProcessResult r = box.Velmora(write);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "Status: Verifying flash U202 against file (address: 0).\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "  Job 1  write flash U202 finished " + box.File("boot.bin") + "\n"))
        << r.out;
    EXPECT_FALSE(Contains(r.err, "erased")) << r.err;
    EXPECT_EQ(box.Read("box/U202.bin").substr(0, 0x20000), boot);
    EXPECT_TRUE(Contains(box.BoxReport(), "Violations: 0"));

    // A chip slower to program than the program's sequence allows drops words.
    box.Fault("Box", "ProgramUs", "8000");
    std::string other = boot;
    for (size_t sector : {0u, 1u, 2u})
        other[sector * 0x2000 + 0x200] = static_cast<char>(other[sector * 0x2000 + 0x200] ^ 0x0F);
    box.Write("boot.bin", other);
    // Without the read-back nothing notices.
    std::vector<std::string> unverified = write;
    unverified.push_back("--no-verify");
    r = box.Velmora(unverified);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_FALSE(Contains(r.out, "Verifying")) << r.out;
    EXPECT_TRUE(
        Contains(r.out, "  Job 1  write flash U202 finished " + box.File("boot.bin") + " (not read back)\n"))
        << r.out;
    EXPECT_NE(box.Read("box/U202.bin").substr(0, 0x20000), other);
    // With it the job is aborted, and the run says what the box is left with.
    r = box.Velmora(write);
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "  Job 1  write flash U202 aborted")) << r.out;
    EXPECT_TRUE(Contains(r.err, "velmora: Error: Flash U202 does not hold what was written.\n"
                                "    First differing address: "))
        << r.err;
    EXPECT_TRUE(Contains(r.err, "    Differing words: ")) << r.err;
    const std::string left = SectorsLeftErasedText(0, 0x7); // the three sectors written
    EXPECT_TRUE(Contains(r.err, "    " + left + "\n")) << r.err;
    EXPECT_TRUE(Contains(r.err, "velmora: " + left + "\n")) << r.err;
}

// SIGTERM and SIGHUP. During a flash write the first one is remembered: the write ends, the run
// stops before the next job and velmora ends by that signal; a second one stops at once.
TEST(StopSignals, DuringAFlashWriteTheWriteEndsAndTheRunStopsBeforeTheNextJob) {
    struct Case {
        int signal;
        const char* name;
        int sent;
    };
    for (const Case& c :
         {Case{SIGTERM, "SIGTERM", 1}, Case{SIGHUP, "SIGHUP", 1}, Case{SIGTERM, "SIGTERM", 2}}) {
        SCOPED_TRACE(std::string(c.name) + " x" + std::to_string(c.sent));
        BoxFolder box;
        const std::string before = box.Read("box/U202.bin").substr(0, 0x20000);
        std::string boot = before;
        for (size_t sector : {0u, 1u, 2u})
            boot[sector * 0x2000 + 0x100] = static_cast<char>(boot[sector * 0x2000 + 0x100] ^ 0x0F);
        box.Write("boot.bin", boot);
        box.Write("list.jl",
                  JobList({JobKeys(2, 1, 0, 0x20000, "boot.bin"), JobKeys(1, 3, 0, 0x20, "ee.bin")}));

        ProcessOptions options;
        int sent = 0;
        options.watch = [&](int pid, const std::string& out, const std::string& err) {
            if (sent == 0 &&
                Contains(out, "1   write flash U202 [................]   0%      20000           running")) {
                kill(pid, c.signal);
                ++sent;
            }
            if (sent == 1 && c.sent == 2 && Contains(err, "received during a flash write")) {
                kill(pid, c.signal);
                ++sent;
            }
            return sent == c.sent;
        };
        ProcessResult r = box.Velmora({"run", "list.jl", "--sim", "box", "--yes"}, options);
        EXPECT_EQ(r.exitCode, 128 + c.signal) << r.out << r.err;
        EXPECT_TRUE(
            Contains(r.err, std::string(c.name) + " received during a flash write: the write goes on"))
            << r.err;
        EXPECT_TRUE(Contains(r.err, std::string("velmora: stopped by ") + c.name + "; releasing the port.\n"))
            << r.err;
        if (c.sent == 1) {
            EXPECT_EQ(box.Read("box/U202.bin").substr(0, 0x20000), boot);
            EXPECT_TRUE(Contains(r.out, "  Job 1  write flash U202 finished")) << r.out;
        } else {
            EXPECT_TRUE(Contains(r.out, "  Job 1  write flash U202 stopped")) << r.out;
            EXPECT_TRUE(Contains(r.err, StoppedWriteReport(box.Read("box/U202.bin"), before, boot))) << r.err;
        }
        // The EEPROM job never started.
        EXPECT_FALSE(box.Exists("ee.bin"));
        EXPECT_FALSE(box.Exists("ee.bin.partial"));
        const std::string report = box.BoxReport();
        EXPECT_TRUE(Contains(report, "Violations: 0")) << report;
        EXPECT_FALSE(Contains(report, "none recorded")) << report;
    }
}

// A bootloader write (three sectors differ from U202) followed by a short EEPROM read.
struct WriteThenRead {
    std::string before, boot;
    explicit WriteThenRead(const BoxFolder& box)
        : before(box.Read("box/U202.bin").substr(0, 0x20000)), boot(before) {
        for (size_t sector : {0u, 1u, 2u})
            boot[sector * 0x2000 + 0x100] = static_cast<char>(boot[sector * 0x2000 + 0x100] ^ 0x0F);
        box.Write("boot.bin", boot);
        box.Write("list.jl",
                  JobList({JobKeys(2, 1, 0, 0x20000, "boot.bin"), JobKeys(1, 3, 0, 0x20, "ee.bin")}));
    }
};

bool WriteRunning(const std::string& out) {
    return Contains(out, "1   write flash U202 [................]   0%      20000           running");
}

// Every other signal that would end velmora by default follows the rule of SIGTERM: the write goes
// on to its end, the run stops before the next job, and velmora ends by that signal (a shell
// shows 128 + its number), without a core file.
TEST(StopSignals, EveryTerminationLetsAFlashWriteEndAndEndsByItself) {
    const std::pair<int, const char*> cases[] = {
        {SIGQUIT, "SIGQUIT"}, {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},     {SIGALRM, "SIGALRM"},
        {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"}, {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
    };
    for (const auto& [signal, name] : cases) {
        SCOPED_TRACE(name);
        BoxFolder box;
        const WriteThenRead jobs(box);
        ProcessOptions options;
        options.watch = [signal = signal](int pid, const std::string& out, const std::string&) {
            if (!WriteRunning(out))
                return false;
            kill(pid, signal);
            return true;
        };
        ProcessResult r = box.Velmora({"run", "list.jl", "--sim", "box", "--yes"}, options);
        EXPECT_EQ(r.exitCode, 128 + signal) << r.out << r.err;
        EXPECT_TRUE(Contains(r.err, std::string(name) + " received during a flash write: the write goes on"))
            << r.err;
        EXPECT_TRUE(Contains(r.err, std::string("velmora: stopped by ") + name + "; releasing the port.\n"))
            << r.err;
        EXPECT_TRUE(box.Read("box/U202.bin").substr(0, 0x20000) == jobs.boot)
            << "the bootloader is not the file's";
        EXPECT_TRUE(Contains(r.out, "  Job 1  write flash U202 finished")) << r.out;
        EXPECT_FALSE(box.Exists("ee.bin"));
        EXPECT_FALSE(box.Exists("ee.bin.partial"));
        for (const auto& entry : std::filesystem::directory_iterator(box.Path()))
            EXPECT_EQ(entry.path().filename().string().rfind("core", 0), std::string::npos) << entry.path();
        EXPECT_TRUE(Contains(box.BoxReport(), "Violations: 0"));
    }
}

// A signal that velmora was started with ignored (nohup; a background job of a script, which
// ignores Ctrl-C and Ctrl-\) stays ignored: the run goes on to its end.
TEST(StopSignals, ASignalIgnoredAtTheStartStaysIgnored) {
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        SCOPED_TRACE(signal);
        BoxFolder box;
        const WriteThenRead jobs(box);
        ProcessOptions options;
        options.ignoredSignals = {signal};
        options.watch = [signal](int pid, const std::string& out, const std::string&) {
            if (!WriteRunning(out))
                return false;
            kill(pid, signal);
            return true;
        };
        ProcessResult r = box.Velmora({"run", "list.jl", "--sim", "box", "--yes"}, options);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_FALSE(Contains(r.err, "received during a flash write")) << r.err;
        EXPECT_TRUE(box.Read("box/U202.bin").substr(0, 0x20000) == jobs.boot)
            << "the bootloader is not the file's";
        EXPECT_TRUE(box.Read("ee.bin") == box.Read("box/EEPROM.bin").substr(0, 0x20));
    }
}

TEST(StopSignals, OutsideAFlashWriteTheFirstSignalStopsAndTheBackupStaysWhole) {
    BoxFolder box;
    box.Write("u203.bin", "the previous backup");
    ProcessOptions options;
    options.watch = [](int pid, const std::string& out, const std::string&) {
        if (!Contains(out, "running"))
            return false;
        kill(pid, SIGHUP);
        return true;
    };
    ProcessResult r = box.Velmora({"read", "U203", "u203.bin", "--sim", "box", "--yes"}, options);
    EXPECT_EQ(r.exitCode, 128 + SIGHUP) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, "velmora: stopped by SIGHUP; releasing the port.\n")) << r.err;
    EXPECT_EQ(box.Read("u203.bin"), "the previous backup");
    EXPECT_LT(box.Read("u203.bin.partial").size(), 0x200000u);
    EXPECT_TRUE(Contains(box.BoxReport(), "Violations: 0"));
}

TEST(StopSignals, AStoppedVerifyRemovesItsTemporaryFolderAndNamesNoFileInIt) {
    BoxFolder box;
    box.Write("ee.bin", box.Read("box/EEPROM.bin"));
    std::filesystem::create_directory(box.File("tmp"));
    ProcessOptions options;
    options.environment = {{"TMPDIR", box.File("tmp")}};
    options.watch = [](int pid, const std::string& out, const std::string&) {
        if (!Contains(out, "running"))
            return false;
        kill(pid, SIGTERM);
        return true;
    };
    ProcessResult r = box.Velmora({"verify", "EEPROM", "ee.bin", "--sim", "box", "--yes"}, options);
    EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.out << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(box.File("tmp")));
    EXPECT_FALSE(Contains(r.out + r.err, box.File("tmp"))) << r.out << r.err;
}

// A closed stdout or stderr (`velmora write ... | head`) never ends a job.
TEST(StopSignals, AClosedOutputNeverStopsAWrite) {
    struct Case {
        bool closeStdout, closeStderr;
    };
    for (const Case& c : {Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(std::to_string(c.closeStdout) + std::to_string(c.closeStderr));
        BoxFolder box;
        std::string boot = box.Read("box/U202.bin").substr(0, 0x20000);
        boot[0x100] = static_cast<char>(boot[0x100] ^ 0x0F);
        box.Write("boot.bin", boot);
        ProcessOptions options;
        options.closeStdout = c.closeStdout;
        options.closeStderr = c.closeStderr;
        ProcessResult r = box.Velmora(
            {"write", "U202", "boot.bin", "--range", "bootloader", "--sim", "box", "--yes"}, options);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(box.Read("box/U202.bin").substr(0, 0x20000), boot);
        if (c.closeStdout && !c.closeStderr) {
            EXPECT_TRUE(Contains(r.err, "velmora: the standard output could not be written (closed or full)"))
                << r.err;
        }
        EXPECT_TRUE(Contains(box.BoxReport(), "Violations: 0"));
    }
}

// velmora started with standard streams closed (`>&-`, `2>&-`, `<&-`): they become the null
// device, so the files the run opens (the chip images of the box, the job's image) never take
// their descriptors and no progress line or message is written into them.
TEST(ClosedStreams, NoOutputReachesAChipImageOrTheBackup) {
    const std::vector<std::vector<int>> cases = {{0}, {1}, {2}, {0, 1}, {1, 2}, {0, 2}, {0, 1, 2}};
    for (const std::vector<int>& closed : cases) {
        std::string name;
        for (int fd : closed)
            name += std::to_string(fd);
        SCOPED_TRACE("closed " + name);
        BoxFolder box;
        const std::string chips[] = {"box/U202.bin", "box/U203.bin", "box/EEPROM.bin"};
        std::vector<std::string> before;
        for (const std::string& chip : chips)
            before.push_back(box.Read(chip));
        ProcessOptions options;
        options.closedDescriptors = closed;
        ProcessResult r = box.Velmora(
            {"read", "EEPROM", "c.bin", "--start", "0", "--length", "100", "--sim", "box", "--yes"}, options);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        for (size_t i = 0; i < std::size(chips); ++i)
            EXPECT_TRUE(box.Read(chips[i]) == before[i]) << chips[i] << " changed";
        EXPECT_TRUE(box.Read("c.bin") == before[2].substr(0, 0x100)) << "the backup differs from the EEPROM";
        // Output that went nowhere is no failure to report.
        EXPECT_FALSE(Contains(r.err, "could not be written")) << r.err;
        EXPECT_TRUE(Contains(box.BoxReport(), "Violations: 0"));
    }
}

} // namespace
} // namespace velmora::test

namespace velmora::test {
namespace {

TEST(TestJtag, VerdictsAndExitCodes) {
    struct Case {
        const char* fault;
        int exitCode;
        const char* verdict;
    };
    const Case cases[] = {
        {nullptr, 0,
         "VelmoraTool (information): Passthrutest was successful (TMS, TCK, TDI and TDO are working).\n"
         "    Resettest was successful (nTRST is working).\n"},
        {"NtrstNotWired", 5, "    Resettest was NOT successful (nTRST is NOT working).\n"},
        {"NoCable", 4, "VelmoraTool (warning): JTAG test (Passthrutest) was NOT successful.\n"},
        {"TdoStuckLow", 4, "VelmoraTool (warning): JTAG test (Passthrutest) was NOT successful.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault ? c.fault : "no fault");
        BoxFolder box;
        if (c.fault)
            box.Fault("Faults", c.fault, "1");
        ProcessResult r = box.Velmora({"test-jtag", "--sim", "box"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_TRUE(Contains(r.err, c.verdict)) << r.err;
    }
    BoxFolder unconfigured(false);
    ProcessResult r = unconfigured.Velmora({"test-jtag", "--sim", "box"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "velmora: Configure the parallelport first\n"
                     "    Set the port with: velmora port 378 (the simulated box in box answers there)\n");

    // A port other than the simulated box's: the failed test says where the box answers, for the
    // box's own address too.
    BoxFolder elsewhere;
    elsewhere.Fault("Box", "PortAddress", "278");
    r = elsewhere.Velmora({"test-jtag", "--sim", "box"});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(Contains(r.err, "VelmoraTool (warning): JTAG test (Passthrutest) was NOT successful.\n"
                                "    The simulated box in box answers at port 278 hex., not at 378 hex. "
                                "Set the port with: velmora port 278\n"))
        << r.err;
    // The run's own cable test says the same.
    elsewhere.Write("list.jl", JobList({JobKeys(1, 3, 0, 0x20, "ee.bin")}));
    r = elsewhere.Velmora({"run", "list.jl", "--sim", "box", "--yes"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Contains(r.err, "JTAG test (Passthrutest) was NOT successful\n"
                                "    The simulated box in box answers at port 278 hex., not at 378 hex. "
                                "Set the port with: velmora port 278\n"))
        << r.err;
    // At the box's address a failure is the cable's: no hint about the address.
    BoxFolder noCable;
    noCable.Fault("Faults", "NoCable", "1");
    r = noCable.Velmora({"test-jtag", "--sim", "box"});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_FALSE(Contains(r.err, "answers at port")) << r.err;
}

TEST(Info, CodesAndTheProtectionOfEverySector) {
    BoxFolder box;
    box.Fault("U203", "ProtectedSectors", "3,12");
    ProcessResult r = box.Velmora({"info", "U203", "--sim", "box", "--yes"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "  manufacturer ID 1F hex., device ID C0 hex.: supported\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "  bootloader section (sectors 0-9): write protected\n"));
    EXPECT_TRUE(Contains(r.out, "  firmware section (sectors 10-39): write protected\n"));
    EXPECT_TRUE(Contains(r.out, "  3       6000     7FFF     protected (01)\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "  12      40000    4FFFF    protected (01)\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "  39      1F0000   1FFFFF   -\n")) << r.out;
    EXPECT_FALSE(Contains(r.out, "jumper")) << r.out;

    box.Fault("U202", "ManufacturerId", "FF1F");
    r = box.Velmora({"info", "U202", "--sim", "box", "--yes"});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(Contains(r.out, "manufacturer ID FF1F hex., device ID C0 hex.: NOT supported")) << r.out;

    // The start steps of a run apply: Cancel at the reminder reads nothing.
    r = box.Velmora({"info", "U202", "--sim", "box"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_FALSE(Contains(r.out, "manufacturer ID"));
    EXPECT_TRUE(Contains(box.BoxReport(), "U202: 0 read cycles")) << box.BoxReport();

    // With the flash reset jumper set the chips never answer: every sector reads protected (FF),
    // and the report names the jumper as the likely cause.
    box.Fault("Faults", "FlashResetJumper", "1");
    r = box.Velmora({"info", "U202", "--sim", "box", "--yes"});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_TRUE(Contains(r.out, "  39      1F0000   1FFFFF   protected (FF)\n")) << r.out;
    EXPECT_TRUE(Contains(
        r.out, "\nEvery sector reads as protected (FF): the chip does not answer. Most likely the "
               "flash reset jumper is still set, which holds the flash chips in reset: remove it and "
               "run info again."))
        << r.out;
}

// A read of a chip that did not answer (the reset jumper still set) finishes with exit code 0 and
// its image, and stderr says what the image probably is and what to check.
TEST(ReadWrite, AnImageOfOneRepeatedWordFinishesWithAWarning) {
    BoxFolder box;
    box.Fault("Faults", "FlashResetJumper", "1");
    ProcessResult r = box.Velmora(
        {"read", "U203", "u203.bin", "--start", "0", "--length", "1000", "--sim", "box", "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(
        Contains(r.err, "velmora (information): Every word read from flash U203 at 0..FFF hex. is FFFF hex., "
                        "as if the chip were erased or did not answer. The image was saved in \"u203.bin\", "
                        "but it is probably not the chip's contents.\n    Likely causes: the flash reset "
                        "jumper is still set, the cable is loose or not connected to the box, or the box has "
                        "no power. Check them and read again; if the chip really is erased there, the image "
                        "is right.\nVelmoraTool (information): done\n"))
        << r.err;
    EXPECT_EQ(box.Read("u203.bin"), std::string(0x1000, '\xFF'));
    // verify reads into a temporary file that it deletes: the warning names no file.
    r = box.Velmora(
        {"verify", "U203", "u203.bin", "--start", "0", "--length", "1000", "--sim", "box", "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(
        r.err, "velmora (information): Every word read from flash U203 at 0..FFF hex. is FFFF hex., "
               "as if the chip were erased or did not answer. What was read is probably not the "
               "chip's contents, so a comparison with it says little.\n    Likely causes: the flash "
               "reset jumper is still set, the cable is loose or not connected to the box, or the box "
               "has no power. Check them and try again; if the chip really is erased there, what was "
               "read is right.\n"))
        << r.err;
    EXPECT_FALSE(Contains(r.err, "saved")) << r.err;

    // An EEPROM that reads FF throughout is warned about the same way; one that holds data is not.
    box.Write("box/EEPROM.bin", std::string(0x4000, '\xFF'));
    r = box.Velmora(
        {"read", "EEPROM", "ee.bin", "--start", "100", "--length", "100", "--sim", "box", "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(
        Contains(r.err, "velmora (information): Every byte read from the EEPROM at 100..1FF hex. is FF hex."))
        << r.err;
    box.Fault("Faults", "FlashResetJumper", "0");
    r = box.Velmora(
        {"read", "U203", "u203.bin", "--start", "0", "--length", "1000", "--sim", "box", "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_FALSE(Contains(r.err, "Every word")) << r.err;
}

// A blank re-read (the jumper set again) over the good backup of the first read: the backup is
// kept, the blank image is saved beside it, and the run ends with exit code 3 (a job aborted).
TEST(ReadWrite, ABlankReReadKeepsTheBackupAndFails) {
    BoxFolder box;
    ProcessResult r = box.Velmora(
        {"read", "U203", "u203.bin", "--start", "0", "--length", "1000", "--sim", "box", "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string backup = box.Read("u203.bin");
    ASSERT_NE(backup, std::string(0x1000, '\xFF'));

    box.Fault("Faults", "FlashResetJumper", "1");
    r = box.Velmora(
        {"read", "U203", "u203.bin", "--start", "0", "--length", "1000", "--sim", "box", "--yes"});
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_EQ(box.Read("u203.bin"), backup);
    EXPECT_EQ(box.Read("u203.bin.blank"), std::string(0x1000, '\xFF'));
    EXPECT_TRUE(
        Contains(r.err, "\"u203.bin\" holds other contents and was kept: the new image was saved in \"" +
                            box.File("u203.bin.blank") + "\" instead"))
        << r.err;
    EXPECT_TRUE(Contains(r.out, "  Job 1  read  flash U203 aborted  " + box.File("u203.bin.blank") + "\n"))
        << r.out;
    EXPECT_FALSE(Contains(r.err, "did not finish")) << r.err;
}

// The box's own image as a job's file: refused, exit code 3, and the box keeps its chip (before,
// the image was replaced by a short read and the box no longer opened).
TEST(ReadWrite, TheSimulatedBoxsOwnImagesAreRefused) {
    BoxFolder box;
    const std::string u202 = box.Read("box/U202.bin");
    ProcessResult r = box.Velmora(
        {"read", "U202", "box/U202.bin", "--start", "0", "--length", "100", "--sim", "box", "--yes"});
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err,
                         "velmora: Error creating destinationfile \"box/U202.bin\".\n    It is the image of "
                         "flash U202 of the simulated box in box, which the box uses while it runs. Choose "
                         "another file.\n"))
        << r.err;
    EXPECT_EQ(box.Read("box/U202.bin"), u202);
    EXPECT_FALSE(box.Exists("box/U202.bin.partial"));

    r = box.Velmora({"write", "EEPROM", "box/EEPROM.bin", "--sim", "box", "--yes"});
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err,
                         "velmora: Error opening sourcefile \"box/EEPROM.bin\".\n    It is the image of the "
                         "EEPROM of the simulated box in box, which the box uses while it runs. Copy it and "
                         "write from the copy.\n"))
        << r.err;
    // The box still opens and works.
    r = box.Velmora({"read", "U202", "copy.bin", "--start", "0", "--length", "100", "--sim", "box", "--yes"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(box.Read("copy.bin"), u202.substr(0, 0x100));
}

// A file name's control characters reach the terminal as escapes wherever velmora names the file:
// the summary, a job's message, verify's verdict. Other names stay as they are.
TEST(ReadWrite, ControlCharactersInFileNamesAreShownEscaped) {
    BoxFolder box;
    const std::string name = "ee\x1B[31m\x9B"
                             "2J.bin";
    ProcessResult r =
        box.Velmora({"read", "EEPROM", name, "--start", "100", "--length", "10", "--sim", "box", "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(box.Exists(name));
    EXPECT_TRUE(
        Contains(r.out, "  Job 1  read  I2C EEPROM finished " + box.File("ee\\x1B[31m\\x9B2J.bin") + "\n"))
        << r.out;
    r = box.Velmora({"verify", "EEPROM", name, "--start", "100", "--length", "10", "--sim", "box", "--yes"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "EEPROM 100..10F hex. matches ee\\x1B[31m\\x9B2J.bin.\n")) << r.out;

    r = box.Velmora({"read", "EEPROM", "missing/\x1B]0;title\x07.bin", "--start", "100", "--length", "10",
                     "--sim", "box", "--yes"});
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_TRUE(
        Contains(r.err, "velmora: Error creating destinationfile \"missing/\\x1B]0;title\\x07.bin\".\n"))
        << r.err;
    for (const std::string& text : {r.out, r.err})
        EXPECT_EQ(text.find_first_of("\x1B\x07\x9B"), std::string::npos) << text;

    const std::string utf8 = "B\xC3\xBC"
                             "cher \xE2\x82\xAC.bin";
    r = box.Velmora({"read", "EEPROM", utf8, "--start", "100", "--length", "10", "--sim", "box", "--yes"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, " finished " + box.File(utf8) + "\n")) << r.out;
}

} // namespace
} // namespace velmora::test
