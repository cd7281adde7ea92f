// A box as a folder: creation, contents, write-through images, the report and the trace.
#include "SimHarness.h"
#include "sim/Config.h"
#include "sim/Images.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace velmora::sim::test {
namespace {

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

bool AllFf(const std::vector<uint8_t>& bytes, size_t from, size_t size) {
    for (size_t i = from; i < from + size; ++i)
        if (bytes[i] != 0xFF)
            return false;
    return true;
}

TEST(SimBoxFolder, CreateRefusesAnExistingBoxAndOpenRefusesOtherFolders) {
    BoxFolder folder;
    std::string error;
    EXPECT_FALSE(Box::Create(folder.Path(), error));
    EXPECT_NE(error.find("already"), std::string::npos) << error;
    const std::string plain = folder.Path() + "/plain";
    std::filesystem::create_directories(plain);
    EXPECT_EQ(Box::Open(plain, error), nullptr);
    EXPECT_NE(error.find("not a simulated box"), std::string::npos) << error;
    std::filesystem::resize_file(folder.Path() + "/U203.bin", 100);
    EXPECT_EQ(Box::Open(folder.Path(), error), nullptr);
    EXPECT_NE(error.find("U203.bin"), std::string::npos) << error;
}

#ifndef _WIN32
// A creation that fails part way takes away what it made (the images written so far, the folders
// it created) and nothing else: no half-made box is left to be opened or mistaken for one.
TEST(SimBoxFolder, ACreationThatFailsPartWayLeavesNothingOfItsOwn) {
    namespace fs = std::filesystem;
    const fs::path base = fs::temp_directory_path() / ("velmora_sim_undo_" + std::to_string(VELMORA_SIM_PID));
    fs::remove_all(base);
    fs::create_directories(base / "old");
    std::FILE* keep = std::fopen((base / "old" / "keep.txt").string().c_str(), "w");
    ASSERT_NE(keep, nullptr);
    std::fclose(keep);

    // A disk that fills after 1 MB (a file size limit, in a child so that the test keeps it to
    // itself): the first image cannot be written, once the folders are made.
    for (const fs::path& folder : {base / "new" / "deeper" / "box", base / "old"}) {
        SCOPED_TRACE(folder.string());
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{1u << 20, 1u << 20};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::string error;
            const bool created = Box::Create(folder.string(), error);
            _exit(!created && error.find("U202.bin") != std::string::npos ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the creation must fail at U202.bin";
    }
    EXPECT_FALSE(fs::exists(base / "new")) << "the folders it made are gone";
    EXPECT_TRUE(fs::exists(base / "old" / "keep.txt"));
    EXPECT_FALSE(fs::exists(base / "old" / "U202.bin"));

    // A file that cannot be created: a symlink leading nowhere stands at EEPROM.bin. It stays, as
    // does the folder it is in.
    fs::create_symlink("missing/EEPROM.bin", base / "old" / "EEPROM.bin");
    std::string error;
    EXPECT_FALSE(Box::Create((base / "old").string(), error));
    EXPECT_NE(error.find("EEPROM.bin"), std::string::npos) << error;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(base / "old"))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"EEPROM.bin", "keep.txt"}));
    EXPECT_TRUE(fs::is_symlink(base / "old" / "EEPROM.bin"));
    fs::remove_all(base);
}
#endif

TEST(SimBoxFolder, NewBoxesHoldTheSameRealisticContents) {
    BoxFolder folder;
    const auto u202 = FileBytes(folder.Path() + "/U202.bin");
    const auto u203 = FileBytes(folder.Path() + "/U203.bin");
    const auto eeprom = FileBytes(folder.Path() + "/EEPROM.bin");
    ASSERT_EQ(u202.size(), 0x200000u);
    ASSERT_EQ(eeprom.size(), 0x4000u);
    EXPECT_NE(u202, u203);
    // Boot loader present, some firmware sectors erased, scattered erased words elsewhere.
    EXPECT_FALSE(AllFf(u202, 0, 0x2000));
    int erasedSectors = 0;
    for (size_t s = 0x20000; s < 0x200000; s += 0x10000)
        erasedSectors += AllFf(u202, s, 0x10000);
    EXPECT_GE(erasedSectors, 2);
    EXPECT_LT(erasedSectors, 10);
    EXPECT_FALSE(AllFf(eeprom, 0, 0x100));
    const std::string second = folder.Path() + "/second";
    std::string error;
    ASSERT_TRUE(Box::Create(second, error)) << error;
    EXPECT_EQ(FileBytes(second + "/U202.bin"), u202);
    EXPECT_EQ(FileBytes(second + "/EEPROM.bin"), eeprom);
}

TEST(SimBoxFolder, ChipChangesReachTheFilesAtOnce) {
    BoxFolder folder;
    auto box = folder.Open();
    Master m{*box};
    m.EnterExtest();
    m.Prepare(1);
    m.Unlock();
    m.Write(0x5555, 0x00A0);
    m.Write(0x1000, 0x0000);                                  // word 0x1000: bytes 0x2000 and 0x2001
    const auto u203 = FileBytes(folder.Path() + "/U203.bin"); // read while the box is still open
    EXPECT_EQ(u203[0x2000], 0x00);
    EXPECT_EQ(u203[0x2001], 0x00);
    m.LatchWrite(0x32);
    m.Start();
    m.SendByte(0xA0);
    m.SendByte(0x01);
    m.SendByte(0x23);
    m.SendByte(0x99);
    m.Stop();
    EXPECT_EQ(FileBytes(folder.Path() + "/EEPROM.bin")[0x123], 0x99);
}

TEST(SimBoxFolder, ABoxIsOpenedByOneUserAtATime) {
    BoxFolder folder;
    auto first = folder.Open();
    ASSERT_TRUE(first);
    // A second open (here of this process; another process is refused the same way, see the
    // command-line tests) names the holder and touches nothing.
    std::string error;
    bool inUse = false;
    EXPECT_EQ(Box::Open(folder.Path(), error, &inUse), nullptr);
    EXPECT_TRUE(inUse);
    EXPECT_EQ(error, "The simulated box in " + folder.Path() + " is in use by process " +
                         std::to_string(VELMORA_SIM_PID) + ".");
    first->Close();
    // Close lets go: the box can be opened again, and the lock file holds the new holder's id.
    auto second = Box::Open(folder.Path(), error, &inUse);
    ASSERT_TRUE(second) << error;
    EXPECT_FALSE(inUse);
    const std::vector<uint8_t> lock = FileBytes(folder.Path() + "/Box.lock");
    EXPECT_EQ(std::string(lock.begin(), lock.end()), std::to_string(VELMORA_SIM_PID) + "\n");
}

#ifndef _WIN32
// cp over an image (which first empties it) or truncate while a run uses the box: the access
// past the new end must neither crash the run nor bring zeros into the file; the box says which
// image went.
TEST(SimBoxFolder, AnImageCutShortUnderTheOpenBoxIsReportedNotACrash) {
    for (const char* image : {"U202.bin", "U203.bin", "EEPROM.bin"}) {
        SCOPED_TRACE(image);
        BoxFolder folder(Config{}, image);
        auto box = folder.Open();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->LostImage(), nullptr);
        const std::string path = folder.Path() + "/" + image;
        ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
        // The first page is still in the file; a word past it is not.
        EXPECT_EQ(box->LostImage(), nullptr);
        if (std::string(image) == "EEPROM.bin") {
            (void)box->EepromByte(0x3F3F);
        } else {
            Master m{*box};
            m.EnterExtest();
            m.Prepare(std::string(image) == "U202.bin" ? 0 : 1);
            (void)m.Read(0x10000);
        }
        ASSERT_NE(box->LostImage(), nullptr);
        EXPECT_STREQ(box->LostImage(), image);
        box->Close();
        EXPECT_EQ(FileBytes(path).size(), 4096u) << "nothing of the lost mapping reached the file";
    }
}

// The handler serves the box's own mappings only: a fault in any other mapping still ends the
// program as it always did (by SIGBUS; a sanitizer's own handler reports it and exits instead).
TEST(SimBoxFolderDeathTest, AFaultOutsideTheBoxsImagesStillEndsTheProgram) {
    BoxFolder folder;
    const std::string other = folder.Path() + "/other.bin";
    EXPECT_EXIT(
        {
            auto box = folder.Open(); // the box's handler is in place
            std::string error;
            if (!WriteWholeFile(other, std::vector<uint8_t>(65536, 1).data(), 65536, error))
                std::_Exit(0);
            const uint8_t* data = static_cast<const uint8_t*>(
                mmap(nullptr, 65536, PROT_READ, MAP_SHARED, ::open(other.c_str(), O_RDONLY), 0));
            if (::truncate(other.c_str(), 0) != 0 || data == MAP_FAILED)
                std::_Exit(0);
            std::printf("%d\n", data[8192]);
            std::_Exit(0);
        },
        [](int status) {
            return (WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) ||
                   (WIFEXITED(status) && WEXITSTATUS(status) != 0);
        },
        "");
}
#endif

TEST(SimBoxFolder, CloseWritesTheSessionAndReportShowsIt) {
    Config config;
    config.faults.chip[0].protectedSectors = uint64_t{1} << 5;
    BoxFolder folder(config);
    {
        auto box = folder.Open();
        Master m{*box};
        m.EnterExtest();
        m.Prepare(0);
        m.Unlock();
        m.Write(0x5555, 0x0080);
        m.Unlock();
        m.Write(0x5000, 0x0030); // sector 5 is protected
        const std::string live = box->Report();
        EXPECT_NE(live.find("U202 protected sectors 5"), std::string::npos) << live;
        EXPECT_NE(live.find("erase of a protected sector"), std::string::npos) << live;
        box->Close();
    }
    std::string report, error;
    ASSERT_TRUE(Box::ReportFolder(folder.Path(), report, error)) << error;
    EXPECT_NE(report.find("Port writes"), std::string::npos) << report;
    EXPECT_NE(report.find("Violations: 1"), std::string::npos) << report;
    EXPECT_NE(report.find("erase of a protected sector"), std::string::npos) << report;
    // The fault switches survive the round trip through Box.ini.
    auto again = folder.Open();
    EXPECT_EQ(again->GetConfig().faults.chip[0].protectedSectors, uint64_t{1} << 5);
}

TEST(SimBoxFolder, TheReportGivesSecondsAndCountsInTheRightNumber) {
    struct Case {
        uint64_t count;   // every counter
        uint64_t nowNs;   // the simulated time at the close
        const char* time; // its line in the report
        std::vector<const char*> parts;
    };
    const Case cases[] = {
        {1,
         1234567890,
         "Simulated time 1.234 s\n",
         {"U202: 1 read cycle, 1 write cycle, 1 ID entry, 1 reset, 1 erase command, 1 program command, "
          "1 wrong cycle, 1 ignored while write-disabled, 1 word programmed\n",
          "EEPROM: 1 byte written in 1 page, 1 byte read\n", "I2C: 1 start, 1 stop, 1 NACK\n"}},
        {2,
         999999,
         "Simulated time 0.000 s\n",
         {"U203: 2 read cycles, 2 write cycles, 2 ID entries, 2 resets, 2 erase commands, 2 program "
          "commands, "
          "2 wrong cycles, 2 ignored while write-disabled, 2 words programmed\n",
          "EEPROM: 2 bytes written in 2 pages, 2 bytes read\n", "I2C: 2 starts, 2 stops, 2 NACKs\n"}},
        {0, 60000000000, "Simulated time 60.000 s\n", {"0 read cycles", "I2C: 0 starts, 0 stops, 0 NACKs\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        BoxFolder folder;
        Counters k;
        for (ChipCounters& chip : k.chip)
            chip.readCycles = chip.writeCycles = chip.idEntries = chip.resets = chip.eraseCommands =
                chip.programCommands = chip.wrongCycles = chip.ignoredWriteDisabled = chip.wordsProgrammed =
                    c.count;
        k.eepromBytesWritten = k.eepromPages = k.eepromBytesRead = c.count;
        k.i2cStarts = k.i2cStops = k.i2cNacks = c.count;
        const std::string ini = folder.Path() + "/" + kConfigFile;
        std::string error;
        ASSERT_TRUE(SaveSession(ini, k, {}, 0, c.nowNs, error)) << error;
        const std::string report = ReadSessionText(ini);
        EXPECT_NE(report.find(c.time), std::string::npos) << report;
        for (const char* part : c.parts)
            EXPECT_NE(report.find(part), std::string::npos) << part << "\n" << report;
    }
}

TEST(SimBoxFolder, TraceRecordsCableAndBoardNets) {
    Config config;
    config.trace = true;
    BoxFolder folder(config);
    {
        auto box = folder.Open();
        Master m{*box};
        m.EnterExtest();
        m.Prepare(0);
        box->Close();
    }
    const auto bytes = FileBytes(folder.Path() + "/trace.vcd");
    const std::string vcd(bytes.begin(), bytes.end());
    for (const char* name : {" tck ", " tms ", " tdi ", " tdo ", " ntrst ", " a21 ", " d15 ", " oe_n ",
                             " we_n ", " cs_u202_n ", " cs_u203_n ", " latch_sel_n ", " scl ", " sda "})
        EXPECT_NE(vcd.find(name), std::string::npos) << name;
    EXPECT_NE(vcd.find("$timescale 1ns $end"), std::string::npos);
    EXPECT_GT(std::count(vcd.begin(), vcd.end(), '#'), 1000);
}

// Viewers take the state at time 0 from the $dumpvars block and draw each change up to the
// next timestamp: without a last one they drop the final changes.
TEST(SimBoxFolder, TraceStartsWithEveryValueAndEndsAtTheClockOfTheClose) {
    Config config;
    config.trace = true;
    config.faults.ntrstNotWired = true; // nTRST reads high from the start: the box's own pull-up
    BoxFolder folder(config);
    uint64_t closedAt = 0;
    {
        auto box = folder.Open();
        Master m{*box};
        m.EnterExtest();
        m.Prepare(0);
        box->AdvanceTime(5000); // time passes after the last change
        closedAt = box->NowNs();
        box->Close();
    }
    const auto bytes = FileBytes(folder.Path() + "/trace.vcd");
    std::vector<std::string> lines;
    std::string line;
    for (uint8_t b : bytes) {
        if (b == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(b);
        }
    }
    ASSERT_TRUE(line.empty()) << "the trace ends with a whole line";
    std::vector<std::string> codes; // every variable's identifier, in declaration order
    size_t i = 0;
    for (; i < lines.size() && lines[i] != "$enddefinitions $end"; ++i)
        if (lines[i].rfind("$var wire 1 ", 0) == 0)
            codes.push_back(lines[i].substr(12, lines[i].find(' ', 12) - 12));
    ASSERT_EQ(codes.size(), 5u + 22u + 16u + 7u);
    ASSERT_LT(i + 2, lines.size());
    EXPECT_EQ(lines[i + 1], "#0");
    EXPECT_EQ(lines[i + 2], "$dumpvars");
    std::map<std::string, char> initial;
    for (i += 3; i < lines.size() && lines[i] != "$end"; ++i) {
        ASSERT_GE(lines[i].size(), 2u) << lines[i];
        EXPECT_TRUE(lines[i][0] == '0' || lines[i][0] == '1') << lines[i];
        EXPECT_TRUE(initial.emplace(lines[i].substr(1), lines[i][0]).second) << "twice: " << lines[i];
    }
    ASSERT_LT(i, lines.size()) << "the $dumpvars block is closed";
    for (const std::string& code : codes)
        EXPECT_EQ(initial.count(code), 1u) << "no value at time 0 for " << code;
    EXPECT_EQ(initial[codes[4]], '1') << "ntrst";
    EXPECT_EQ(initial[codes[0]], '0') << "tck";
    // The timestamps only rise, and the last line is the clock when the box was closed.
    uint64_t last = 0;
    for (++i; i < lines.size(); ++i)
        if (!lines[i].empty() && lines[i][0] == '#') {
            const uint64_t t = std::stoull(lines[i].substr(1));
            EXPECT_GT(t, last) << lines[i];
            last = t;
        }
    EXPECT_EQ(lines.back(), "#" + std::to_string(closedAt));
}

// The box refuses what would destroy its own files: a trace in place of one of them (opening it
// truncated a chip's image under its mapping), and tells a job's file that is one of them by
// identity, whatever the spelling of its path.
TEST(SimBoxFolder, TheBoxKnowsItsOwnFilesAndNeverTracesIntoOne) {
    Config config;
    config.trace = true;
    BoxFolder folder(config);
    const std::string p = folder.Path();
    {
        auto box = folder.Open();
        const std::pair<std::string, std::string> roles[] = {
            {p + "/U202.bin", "image of flash U202"},
            {p + "/../" + std::filesystem::path(p).filename().string() + "/./U203.bin",
             "image of flash U203"},
            {p + "/EEPROM.bin", "image of the EEPROM"},
            {p + "/Box.ini", "configuration file"},
            {p + "/trace.vcd", "trace"},
            {p + "/missing.bin", ""},
            {p, ""},
        };
        for (const auto& [path, role] : roles)
            EXPECT_EQ(box->FileRole(path), role) << path;
        std::filesystem::copy_file(p + "/U202.bin", p + "/copy.bin");
        EXPECT_EQ(box->FileRole(p + "/copy.bin"), "") << "a copy is another file";
        box->Close();
        EXPECT_EQ(box->FileRole(p + "/U202.bin"), "") << "a closed box keeps no file";
    }

    const std::vector<uint8_t> u202 = FileBytes(p + "/U202.bin");
    struct Case {
        const char* traceFile;
        const char* role;
    };
    for (const Case& c : {Case{"U202.bin", "image of flash U202"}, Case{"Box.ini", "configuration file"}}) {
        Config traced = config;
        traced.traceFile = c.traceFile;
        std::string error;
        ASSERT_TRUE(SaveConfig(p + "/" + kConfigFile, traced, error)) << error;
        EXPECT_EQ(Box::Open(p, error), nullptr) << c.traceFile;
        EXPECT_NE(error.find(std::string("TraceFile=") + c.traceFile), std::string::npos) << error;
        EXPECT_NE(error.find(c.role), std::string::npos) << error;
    }
    EXPECT_EQ(FileBytes(p + "/U202.bin"), u202);
}

} // namespace
} // namespace velmora::sim::test
