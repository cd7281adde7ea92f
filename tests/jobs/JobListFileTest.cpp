#include "jobs/JobListFile.h"

#include "jobs/JobList.h"
#include "platform/Ini.h"
#include "platform/SafeFile.h"
#include "platform/Utf8.h"
#include "support/RecordingWindow.h"
#include "support/TempFolder.h"
#ifndef _WIN32
#include "support/FullDisk.h"

#include <sys/stat.h>
#else
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

using namespace velmora;
using velmora::test::RecordingWindow;

namespace {

using TempDir = velmora::test::TempFolder;

std::string Slurp(const std::string& path) {
    std::ifstream in(PathOf(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Spit(const std::string& path, const std::string& content) {
    std::ofstream(PathOf(path), std::ios::binary) << content;
}

// é ü ß, 日本 and an emoji (outside the 16-bit range), in a folder name and a file name.
const std::string kMixedName =
    "C:\\Users\\Zo\xC3\xA9\\eeprom-\xC3\xBC\xC3\x9F-\xE6\x97\xA5\xE6\x9C\xAC-\xF0\x9F\x98\x80.bin";

// `utf8` in the 8-bit code page that Windows programs write job lists in (the ANSI code page on
// Windows, Windows-1252 elsewhere); "" when the code page has no such letters.
std::string InCodePage(const std::string& utf8) {
#ifdef _WIN32
    const std::wstring wide = WideOf(utf8);
    BOOL lossy = FALSE;
    const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                                        static_cast<int>(wide.size()), nullptr, 0, nullptr, &lossy);
    std::string bytes(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                          bytes.data(), n, nullptr, &lossy);
    return lossy ? std::string() : bytes;
#else
    // Enough for the Latin-1 letters the tests use (U+0000 to U+00FF).
    std::string bytes;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80)
            bytes += static_cast<char>(c);
        else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size())
            bytes += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        else
            return {};
    }
    return bytes;
#endif
}

Job MakeJob(uint8_t dir, uint8_t ic, uint32_t start, uint32_t len, const std::string& file) {
    Job job;
    job.Dir = dir;
    job.Ic = ic;
    job.Start = start;
    job.Len = len;
    std::strncpy(job.Filename, file.c_str(), sizeof job.Filename - 1);
    return job;
}

class JobListFile : public testing::Test {
protected:
    // A list already on screen, so that a refused load can be seen to leave it alone.
    void SetUp() override {
        AppendJob(*list, MakeJob(DirRead, IcEeprom, 0, 0x4000, "before.bin"), window, window);
    }
    JobListLoad Load() { return LoadJobListFile(*list, path, window, window); }

    TempDir dir;
    std::string path = dir.File("list.jl");
    std::unique_ptr<JobList> list = std::make_unique<JobList>();
    RecordingWindow window;
};

TEST_F(JobListFile, SaveThenLoadGivesEveryJobBackAsTodo) {
    JobList saved;
    RecordingWindow other;
    AppendJob(saved, MakeJob(DirRead, IcFlashU202, 0, 0x200000, "/home/me/My Images/u202.bin"), other, other);
    AppendJob(saved, MakeJob(DirWrite, IcFlashU203, 0x20000, 0x1E0000, "C:\\My Images\\u203.bin"), other,
              other);
    AppendJob(saved, MakeJob(DirWrite, IcEeprom, 0xFFFFFFFE, 0x80000000, "eeprom=1;x.bin"), other, other);
    AppendJob(saved, MakeJob(0xFF, 0, 0, 0, ""), other, other);
    saved.Jobs[1].JobStatus = StatusFinished;
    saved.Jobs[1].RemSec = 77;
    saved.Jobs[1].RemBytes = 5;
    ASSERT_TRUE(SaveJobListFile(saved, path));

    const std::string head = "[JOBLIST]\r\nJobCount=4\r\n[JOB_1]\r\nDir=1\r\nIC=1\r\nStartaddress=0\r\n"
                             "Length=2097152\r\nFilename=/home/me/My Images/u202.bin\r\n[JOB_2]\r\n";
    EXPECT_EQ(Slurp(path).substr(0, head.size()), head);
    EXPECT_EQ(ReadProfileString("JOB_3", "Startaddress", "", 299, path), "-2");
    EXPECT_EQ(ReadProfileString("JOB_3", "Length", "", 299, path), "-2147483648");

    ASSERT_EQ(Load(), JobListLoad::Loaded);
    ASSERT_EQ(list->Count, 4);
    for (int i = 0; i < 4; ++i) {
        const Job& a = saved.Jobs[i];
        const Job& b = list->Jobs[i];
        EXPECT_EQ(b.Dir, a.Dir);
        EXPECT_EQ(b.Ic, a.Ic);
        EXPECT_EQ(b.Start, a.Start);
        EXPECT_EQ(b.Len, a.Len);
        EXPECT_STREQ(b.Filename, a.Filename);
        EXPECT_EQ(b.JobStatus, StatusTodo);
        EXPECT_EQ(b.RemBytes, a.Len);
        EXPECT_EQ(b.RemSec, 0u);
    }
    ASSERT_EQ(window.RowCount(), 4);
    EXPECT_EQ(window.rows[1], (std::vector<std::string>{"2", "write", "flash U203", "20000", "1E0000",
                                                        "1E0000", "", "todo"}));
    EXPECT_TRUE(window.boxes.empty());
}

TEST_F(JobListFile, LongFileNamesComeBackCutTo298) {
    JobList saved;
    saved.Jobs[0] = MakeJob(DirRead, IcEeprom, 0, 1, std::string(299, 'n'));
    saved.Jobs[1] = MakeJob(DirRead, IcEeprom, 0, 1, std::string(298, 'm'));
    saved.Count = 2;
    ASSERT_TRUE(SaveJobListFile(saved, path));
    ASSERT_EQ(Load(), JobListLoad::Loaded);
    EXPECT_EQ(std::string(list->Jobs[0].Filename), std::string(298, 'n'));
    EXPECT_EQ(std::string(list->Jobs[1].Filename), std::string(298, 'm'));
}

// Counted in characters, not bytes: a list that a Windows program wrote in its code page, one
// byte a letter, loads whole, and a cut never splits a letter.
TEST_F(JobListFile, LongFileNamesAreCutToCharactersNotBytes) {
    const std::string e = "\xC3\xA9", sun = "\xE6\x97\xA5", smile = "\xF0\x9F\x98\x80";
    const auto repeat = [](const std::string& letter, int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += letter;
        return text;
    };
    struct Case {
        std::string name, expected;
    };
    const Case cases[] = {
        {repeat(e, 298), repeat(e, 298)},
        {repeat(e, 299), repeat(e, 298)},
        {repeat(sun, 299), repeat(sun, 298)},
        {std::string("a").append(repeat(smile, 298)), std::string("a").append(repeat(smile, 297))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 8));
        JobList saved;
        saved.Jobs[0] = MakeJob(DirRead, IcEeprom, 0, 1, c.name);
        saved.Count = 1;
        ASSERT_TRUE(SaveJobListFile(saved, path));
        ASSERT_EQ(Load(), JobListLoad::Loaded);
        EXPECT_EQ(std::string(list->Jobs[0].Filename), c.expected);
    }
    // The same 298 letters in the code page: one byte each.
    const std::string bytes = InCodePage(repeat(e, 298));
    if (bytes.empty())
        GTEST_SKIP() << "this system's code page has no \xC3\xA9";
    ASSERT_EQ(bytes.size(), 298u);
    Spit(path,
         std::string("[JOBLIST]\r\nJobCount=1\r\n[JOB_1]\r\nDir=1\r\nIC=3\r\nStartaddress=0\r\nLength=1\r\n"
                     "Filename=")
             .append(bytes)
             .append("\r\n"));
    ASSERT_EQ(Load(), JobListLoad::Loaded);
    EXPECT_EQ(std::string(list->Jobs[0].Filename), repeat(e, 298));
}

// A list saved under a name in any script, with such image names, is UTF-8 on the disk and
// loads back with every name as it was.
TEST_F(JobListFile, NamesInAnyScriptSaveAsUtf8AndLoadBack) {
    const std::string listPath = dir.File("liste-\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC-\xF0\x9F\x98\x80.jl");
    JobList saved;
    saved.Jobs[0] = MakeJob(DirRead, IcEeprom, 0, 0x4000, kMixedName);
    saved.Jobs[1] = MakeJob(DirWrite, IcFlashU202, 0, 0x10000,
                            "stra\xC3\x9F"
                            "e.bin");
    saved.Count = 2;
    int error = -1;
    ASSERT_TRUE(SaveJobListFile(saved, listPath, &error)) << DescribeSaveError(error);
    EXPECT_NE(Slurp(listPath).find("\r\nFilename=" + kMixedName + "\r\n"), std::string::npos);
    ASSERT_EQ(LoadJobListFile(*list, listPath, window, window), JobListLoad::Loaded);
    ASSERT_EQ(list->Count, 2);
    EXPECT_EQ(std::string(list->Jobs[0].Filename), kMixedName);
    EXPECT_EQ(std::string(list->Jobs[1].Filename), "stra\xC3\x9F"
                                                   "e.bin");
    EXPECT_TRUE(window.boxes.empty());
}

// A list written in the code page by a Windows program: the names come back right, and on
// Linux too (where the code page is taken to be Windows-1252), so a list moves between systems.
TEST_F(JobListFile, ACodePageListLoadsWithTheRightNames) {
    const std::string name = "C:\\Users\\Zo\xC3\xA9\\eeprom-\xC3\xBC\xC3\x9F.bin";
    const std::string bytes = InCodePage(name);
    if (bytes.empty())
        GTEST_SKIP() << "this system's code page has none of these letters";
    ASSERT_NE(bytes, name);
    Spit(path, "[JOBLIST]\r\nJobCount=1\r\n[JOB_1]\r\nDir=1\r\nIC=3\r\nStartaddress=0\r\nLength=16384\r\n"
               "Filename=" +
                   bytes + "\r\n");
    ASSERT_EQ(Load(), JobListLoad::Loaded);
    ASSERT_EQ(list->Count, 1);
    EXPECT_EQ(std::string(list->Jobs[0].Filename), name);

    // Saved again, it is UTF-8.
    ASSERT_TRUE(SaveJobListFile(*list, path));
    EXPECT_NE(Slurp(path).find("Filename=" + name + "\r\n"), std::string::npos);
}

TEST_F(JobListFile, BlanksAtTheEndsAndQuotesOfFileNamesAreLostAsOnWindows) {
    JobList saved;
    saved.Jobs[0] = MakeJob(DirRead, IcEeprom, 0, 1, "  padded.bin ");
    saved.Jobs[1] = MakeJob(DirRead, IcEeprom, 0, 1, "\"quoted.bin\"");
    saved.Count = 2;
    ASSERT_TRUE(SaveJobListFile(saved, path));
    ASSERT_EQ(Load(), JobListLoad::Loaded);
    EXPECT_STREQ(list->Jobs[0].Filename, "padded.bin");
    EXPECT_STREQ(list->Jobs[1].Filename, "quoted.bin");
}

TEST_F(JobListFile, SavingFewerJobsLeavesOldSectionsOutOfTheLoad) {
    JobList five;
    for (int i = 0; i < 5; ++i)
        five.Jobs[i] = MakeJob(DirRead, IcEeprom, static_cast<uint32_t>(i), 1,
                               std::string("f").append(std::to_string(i)));
    five.Count = 5;
    ASSERT_TRUE(SaveJobListFile(five, path));
    five.Count = 2;
    five.Jobs[0].Start = 0x100;
    ASSERT_TRUE(SaveJobListFile(five, path));

    EXPECT_EQ(ReadProfileString("JOBLIST", "JobCount", "", 299, path), "2");
    EXPECT_EQ(ReadProfileString("JOB_5", "Filename", "", 299, path), "f4");
    ASSERT_EQ(Load(), JobListLoad::Loaded);
    ASSERT_EQ(list->Count, 2);
    EXPECT_EQ(list->Jobs[0].Start, 0x100u);
    EXPECT_EQ(window.RowCount(), 2);
}

TEST_F(JobListFile, SavingAnEmptyListWritesOnlyTheCount) {
    JobList empty;
    ASSERT_TRUE(SaveJobListFile(empty, path));
    EXPECT_EQ(Slurp(path), "[JOBLIST]\r\nJobCount=0\r\n");
    ASSERT_EQ(Load(), JobListLoad::Loaded);
    EXPECT_EQ(list->Count, 0);
    EXPECT_EQ(window.RowCount(), 0);
    EXPECT_TRUE(window.boxes.empty());
}

#ifndef _WIN32
// Linux only: FIFOs, device nodes and a file size limit stand in for a full disk.
TEST_F(JobListFile, AFailedSaveLeavesThePreviousListWhole) {
    JobList five;
    for (int i = 0; i < 5; ++i)
        five.Jobs[i] = MakeJob(DirRead, IcEeprom, static_cast<uint32_t>(i), 1,
                               std::string("f").append(std::to_string(i)));
    five.Count = 5;
    ASSERT_TRUE(SaveJobListFile(five, path));
    const std::string before = Slurp(path);

    auto full = std::make_unique<JobList>();
    for (int i = 0; i < kJobListCapacity; ++i)
        full->Jobs[i] = MakeJob(DirRead, IcFlashU202, 0, 0x200000,
                                "/home/service/images/box " + std::to_string(i) + ".bin");
    full->Count = kJobListCapacity;
    {
        velmora::test::FullDisk disk(before.size() + 10);
        EXPECT_FALSE(SaveJobListFile(*full, path));
    }
    EXPECT_EQ(Slurp(path), before);
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()),
        1);
    ASSERT_EQ(Load(), JobListLoad::Loaded);
    EXPECT_EQ(list->Count, 5);
}

TEST_F(JobListFile, ANameThatIsNoRegularFileOrAboveOneMegabyteIsRefusedWithTheReason) {
    ASSERT_EQ(mkfifo(dir.File("fifo.jl").c_str(), 0600), 0);
    Spit(dir.File("large.jl"), "[JOBLIST]\r\nJobCount=0\r\n" + std::string(kProfileFileLimit, ';'));
    struct Case {
        const char* name;
        const char* reason;
    };
    for (const Case& c :
         {Case{"fifo.jl", "is not a regular file"}, Case{"large.jl", "is larger than 1 MB"}}) {
        SCOPED_TRACE(c.name);
        path = dir.File(c.name);
        window.boxes.clear();
        EXPECT_EQ(Load(), JobListLoad::Invalid);
        EXPECT_EQ(window.BoxTexts(), std::vector<std::string>{"The file " + path + " " + c.reason +
                                                              ": it cannot be a job list."});
        ASSERT_EQ(list->Count, 1);
        EXPECT_STREQ(list->Jobs[0].Filename, "before.bin");
    }
}
#endif

#ifdef _WIN32
// Windows: a list file that another program holds open (sharing reads and writes, not its
// replacement) cannot be replaced; the save of a longer list fails at its last step and the
// previous list stays whole.
TEST_F(JobListFile, AFailedSaveLeavesThePreviousListWhole) {
    JobList five;
    for (int i = 0; i < 5; ++i)
        five.Jobs[i] = MakeJob(DirRead, IcEeprom, static_cast<uint32_t>(i), 1,
                               std::string("f").append(std::to_string(i)));
    five.Count = 5;
    ASSERT_TRUE(SaveJobListFile(five, path));
    const std::string before = Slurp(path);

    // Each key of a save is one call of the system function, which under Wine writes the whole
    // copy each time: twenty jobs are enough here.
    auto longer = std::make_unique<JobList>();
    for (int i = 0; i < 20; ++i)
        longer->Jobs[i] =
            MakeJob(DirRead, IcFlashU202, 0, 0x200000, "C:\\images\\box " + std::to_string(i) + ".bin");
    longer->Count = 20;
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(SaveJobListFile(*longer, path));
    CloseHandle(held);
    EXPECT_EQ(Slurp(path), before);
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()),
        1);
    ASSERT_EQ(Load(), JobListLoad::Loaded);
    EXPECT_EQ(list->Count, 5);

    ASSERT_TRUE(SaveJobListFile(*longer, path));
    ASSERT_EQ(Load(), JobListLoad::Loaded);
    EXPECT_EQ(list->Count, 20);
    EXPECT_STREQ(list->Jobs[19].Filename, "C:\\images\\box 19.bin");
}
#endif

// A job list saved while another save of the same file runs (here a key of its own, from another
// thread): both land, the list whole and the other key kept.
TEST_F(JobListFile, ASaveBesideAnotherSaveOfTheFileKeepsBoth) {
    list->Count = 0;
    for (int i = 0; i < 20; ++i)
        AppendJob(*list,
                  MakeJob(DirRead, IcFlashU202, 0x1000u * i, 0x800, "job" + std::to_string(i) + ".bin"),
                  window, window);
    constexpr int kRounds = 40;
    std::thread notes([&] {
        for (int i = 0; i < kRounds; ++i) {
            const std::string key = "Note" + std::to_string(i);
            EXPECT_TRUE(SaveProfileKeys(
                path, [&](const ProfileKeyWriter& write) { return write("NOTES", key.c_str(), "kept"); }));
        }
    });
    for (int i = 0; i < kRounds; ++i)
        EXPECT_TRUE(SaveJobListFile(*list, path));
    notes.join();
    std::string text;
    ASSERT_EQ(ReadProfileFile(path, text), ProfileFileRead::Ok);
    for (int i = 0; i < kRounds; ++i)
        EXPECT_EQ(FindProfileValue(text, "NOTES", "Note" + std::to_string(i)), "kept") << i;
    const auto jobs = ReadJobListFile(path);
    ASSERT_TRUE(jobs);
    ASSERT_EQ(jobs->size(), 20u);
    EXPECT_STREQ((*jobs)[19].Filename, "job19.bin");
}

TEST_F(JobListFile, SaveReportsAFileThatCannotBeWritten) {
    EXPECT_FALSE(SaveJobListFile(*list, dir.File("missing/folder/list.jl")));
}

// Hand-written files: how each value is read.
struct ValueCase {
    const char* name;
    const char* job1; // body of section JOB_1
    uint8_t dir;
    uint8_t ic;
    uint32_t start;
    uint32_t len;
    const char* filename;
};

const ValueCase kValueCases[] = {
    {"Plain", "Dir=2\nIC=3\nStartaddress=16\nLength=32\nFilename=a.bin\n", 2, 3, 16, 32, "a.bin"},
    {"HexPrefixStopsTheScan", "Dir=1\nIC=1\nStartaddress=0x20000\nLength=131072\n", 1, 1, 0, 0x20000, ""},
    {"LowEightBitsOfDirAndIc", "Dir=257\nIC=-253\n", 1, 3, 0, 0, ""},
    {"NegativeNumbersKeep32Bits", "Startaddress=-2\nLength=-2147483648\n", 0, 0, 0xFFFFFFFE, 0x80000000, ""},
    {"NumbersAbove32BitsKeepLowBits", "Startaddress=4294967298\nLength=+7 apples\n", 0, 0, 2, 7, ""},
    {"NoNumberReadsAsZero", "Dir=read\nIC=\nStartaddress= - 5\nLength=--1\n", 0, 0, 0, 0, ""},
    {"BlanksBeforeDigitsSkipped", "Dir=\t 2\nStartaddress=  12x\n", 2, 0, 12, 0, ""},
    {"MissingKeysReadAsZeroAndEmpty", "", 0, 0, 0, 0, ""},
    {"FileNameWithSpacesAndEquals", "Filename=C:\\My Images\\u202 = old.bin\n", 0, 0, 0, 0,
     "C:\\My Images\\u202 = old.bin"},
    {"KeysIgnoreCase", "dir=1\nic=2\nSTARTADDRESS=4\nlength=6\nFILENAME=x\n", 1, 2, 4, 6, "x"},
};

class JobListValues : public testing::TestWithParam<ValueCase> {};

TEST_P(JobListValues, ReadAsTheScanReadsThem) {
    const ValueCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("v.jl");
    Spit(path, std::string("[JOBLIST]\nJobCount=1\n[JOB_1]\n") + c.job1);
    std::optional<std::vector<Job>> jobs = ReadJobListFile(path);
    ASSERT_TRUE(jobs);
    ASSERT_EQ(jobs->size(), 1u);
    const Job& job = (*jobs)[0];
    EXPECT_EQ(job.Dir, c.dir);
    EXPECT_EQ(job.Ic, c.ic);
    EXPECT_EQ(job.Start, c.start);
    EXPECT_EQ(job.Len, c.len);
    EXPECT_EQ(job.RemBytes, c.len);
    EXPECT_STREQ(job.Filename, c.filename);
}

INSTANTIATE_TEST_SUITE_P(Cases, JobListValues, testing::ValuesIn(kValueCases),
                         [](const testing::TestParamInfo<ValueCase>& p) { return p.param.name; });

struct CountCase {
    const char* count; // null = no JobCount key
    int loaded;        // -1 = refused with the invalid message
};

TEST_F(JobListFile, JobCountDecidesHowManyJobsLoad) {
    const CountCase cases[] = {
        {"0", 0},  {"1", 1},           {"100", 100}, {" +100 jobs", 100}, {"101", -1},     {"-1", -1},
        {"-0", 0}, {"4294967297", -1}, {"", 0},      {"many", 0},         {"invalid", -1}, {nullptr, -1},
    };
    for (const CountCase& c : cases) {
        std::string text = "[JOBLIST]\r\n";
        if (c.count)
            text += std::string("JobCount=") + c.count + "\r\n";
        for (int k = 1; k <= 101; ++k)
            text +=
                "[JOB_" + std::to_string(k) + "]\r\nDir=1\r\nIC=3\r\nLength=" + std::to_string(k) + "\r\n";
        Spit(path, text);
        window.boxes.clear();
        const int before = list->Count;
        JobListLoad result = Load();
        SCOPED_TRACE(c.count ? c.count : "(missing)");
        if (c.loaded < 0) {
            EXPECT_EQ(result, JobListLoad::Invalid);
            EXPECT_EQ(window.BoxTexts(), std::vector<std::string>{"The content of the file is invalid"});
            // the previous list stays, on screen too
            EXPECT_EQ(list->Count, before);
            EXPECT_EQ(window.RowCount(), before);
        } else {
            EXPECT_EQ(result, JobListLoad::Loaded);
            EXPECT_TRUE(window.boxes.empty());
            ASSERT_EQ(list->Count, c.loaded);
            EXPECT_EQ(window.RowCount(), c.loaded);
            if (c.loaded > 0) {
                EXPECT_EQ(list->Jobs[c.loaded - 1].Len, static_cast<uint32_t>(c.loaded));
            }
        }
    }
}

TEST_F(JobListFile, MissingFileIsInvalidAndKeepsTheList) {
    EXPECT_EQ(Load(), JobListLoad::Invalid);
    EXPECT_EQ(window.BoxTexts(), std::vector<std::string>{"The content of the file is invalid"});
    EXPECT_EQ(window.boxes[0].caption, "");
    ASSERT_EQ(list->Count, 1);
    EXPECT_STREQ(list->Jobs[0].Filename, "before.bin");
    EXPECT_EQ(window.RowCount(), 1);
}

TEST_F(JobListFile, MissingJobSectionGivesABlankJobThatThePreRunCheckRefuses) {
    Spit(path, "[JOBLIST]\r\nJobCount=2\r\n[JOB_1]\r\nDir=1\r\nIC=3\r\nLength=1\r\nFilename=e.bin\r\n");
    ASSERT_EQ(Load(), JobListLoad::Loaded);
    ASSERT_EQ(list->Count, 2);
    EXPECT_EQ(window.rows[1][1], "?");
    EXPECT_EQ(window.rows[1][2], "?");
    EXPECT_FALSE(CheckJobList(*list, window));
    EXPECT_EQ(window.BoxTexts(),
              std::vector<std::string>{"Error in jobnumber 2: Direction \"0\" is invalid."});
}

} // namespace
