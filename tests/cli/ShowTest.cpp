// `velmora show` on hand-written job list files: the jobs as the program loads them, the settings
// a run needs and what the pre-run checks say. Nothing touches a box.

#include "VelmoraProcess.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The settings with which a run starts: a port and the supported model code.
constexpr const char* kConfigured = "[LPT]\nAddress=378\n[VELMORA]\nModelcode=9F04\n";

TEST(Show, ListsTheJobsAsLoadedAndPassesTheChecks) {
    TempFolder folder;
    folder.Write("VelmoraTool.ini", kConfigured);
    folder.Write("backup.jl",
                 "[JOBLIST]\nJobCount=3\n"
                 "[JOB_1]\nDir=1\nIC=1\nStartaddress=0\nLength=2097152\nFilename=U202 backup.bin\n"
                 "[JOB_2]\nDir=1\nIC=3\nStartaddress=16\nLength=32\nFilename=ee.bin\n"
                 "[JOB_3]\nDir=2\nIC=2\nStartaddress=131072\nLength=1966080\nFilename=fw.bin\n");
    ProcessResult r = RunVelmora(folder.Path(), {"show", "backup.jl"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "backup.jl: 3 jobs");
    EXPECT_EQ(lines[2], "1   read      flash U202  0       200000  200000     todo     U202 backup.bin");
    EXPECT_EQ(lines[3], "2   read      I2C EEPROM  10      20      20         todo     ee.bin");
    EXPECT_EQ(lines[4], "3   write     flash U203  20000   1E0000  1E0000     todo     fw.bin");
    EXPECT_TRUE(Contains(r.out, "Settings (")) << r.out;
    EXPECT_TRUE(Contains(r.out, "port 378 hex., model code 9F04\nCable: ")) << r.out;
    EXPECT_TRUE(Contains(r.out, "\nPort configured: yes.\nModel code confirmed: yes.\n")) << r.out;
    EXPECT_EQ(lines.back(), "Pre-run checks: passed.");
}

TEST(Show, SaysWhichSettingWouldStopARunAndTheCommandThatSetsIt) {
    const char* const portHint =
        "    Set the port with: velmora port 378 (or 278, 3BC, or the address of your port in hexadecimal)\n";
    const char* const modelHint =
        "    Confirm the model code with: velmora model CODE (the code printed underneath "
        "the box; only 9F04 is supported)\n";
    struct Case {
        const char* settings;
        int exitCode;
        std::string port;  // the lines about the port
        std::string model; // the lines about the model code
    };
    const Case cases[] = {
        {"", 2,
         std::string("Port configured: no; a run would stop with \"Configure the parallelport first\".\n") +
             portHint,
         std::string(
             "Model code confirmed: no; a run would stop with \"Configure the velmoratype first\".\n") +
             modelHint},
        {"[LPT]\nAddress=378\n", 2, "Port configured: yes.\n",
         std::string(
             "Model code confirmed: no; a run would stop with \"Configure the velmoratype first\".\n") +
             modelHint},
        {"[LPT]\nAddress=0\n[VELMORA]\nModelcode=9F04\n", 2,
         std::string("Port configured: no; a run would stop with \"Configure the parallelport first\".\n") +
             portHint,
         "Model code confirmed: yes.\n"},
        {"[LPT]\nAddress=2F8\n[VELMORA]\nModelcode=9F05\n", 2, "Port configured: yes.\n",
         "Model code confirmed: no; "},
        {kConfigured, 0, "Port configured: yes.\n", "Model code confirmed: yes.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        TempFolder folder;
        if (*c.settings)
            folder.Write("VelmoraTool.ini", c.settings);
        folder.Write(
            "list.jl",
            "[JOBLIST]\nJobCount=1\n[JOB_1]\nDir=1\nIC=3\nStartaddress=0\nLength=16\nFilename=e.bin\n");
        ProcessResult r = RunVelmora(folder.Path(), {"show", "list.jl"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(Contains(r.out, c.port + c.model)) << r.out;
        // The jobs' own checks are still made, and the verdict is the last line.
        EXPECT_TRUE(Contains(r.out, "Pre-run checks: passed.\n")) << r.out;
        EXPECT_EQ(Lines(r.out).back(),
                  c.exitCode == 0 ? "Pre-run checks: passed." : "A run would not start.");
    }
}

struct ShowCase {
    const char* name;
    const char* file;
    int exitCode;
    std::vector<std::string> inOut; // texts the listing must hold
    const char* message;            // the box printed on stderr, "" for none
};

TEST(Show, HandWrittenFiles) {
    const ShowCase cases[] = {
        {"missing keys give 0 and an empty file name; the direction rule refuses the job",
         "[JOBLIST]\nJobCount=2\n[JOB_1]\nDir=1\nIC=3\nStartaddress=0\nLength=16384\nFilename=ee.bin\n"
         "[JOB_2]\nIC=1\nLength=2\n",
         2,
         {"2   ?         flash U202  0       2       2          todo     (none)", "Pre-run checks: failed"},
         "velmora: Error in jobnumber 2: Direction \"0\" is invalid.\n"},
        {"a job section missing altogether",
         "[JOBLIST]\nJobCount=1\n",
         2,
         {"1   ?         ?           0       0"},
         "velmora: Error in jobnumber 1: Direction \"0\" is invalid.\n"},
        {"JobCount 101 does not fit the list",
         "[JOBLIST]\nJobCount=101\n",
         2,
         {"cannot be loaded"},
         "velmora: The content of the file is invalid\n"},
        {"JobCount missing",
         "[JOB_1]\nDir=1\n",
         2,
         {"cannot be loaded"},
         "velmora: The content of the file is invalid\n"},
        {"Dir 257 keeps its low 8 bits and reads as 1",
         "[JOBLIST]\nJobCount=1\n[JOB_1]\nDir=257\nIC=2\nStartaddress=0\nLength=131072\nFilename=boot.bin\n",
         0,
         {"1   read      flash U203  0       20000   20000      todo     boot.bin",
          "Pre-run checks: passed."},
         ""},
        {"0x20000 reads as 0, so the flash write range is refused",
         "[JOBLIST]\nJobCount=1\n[JOB_1]\nDir=2\nIC=1\nStartaddress=0x20000\nLength=1966080\nFilename=fw."
         "bin\n",
         2,
         {"1   write     flash U202  0       1E0000"},
         "velmora: Error in jobnumber 1: The combination of startaddress \"0\" hex. and length \"1E0000\" "
         "hex. "
         "is invalid.\n"},
        {"an empty list loads but would not run",
         "[JOBLIST]\nJobCount=0\n",
         2,
         {"0 jobs", "\"Joblist is empty\""},
         ""},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        folder.Write("VelmoraTool.ini", kConfigured);
        folder.Write("list.jl", c.file);
        ProcessResult r = RunVelmora(folder.Path(), {"show", "list.jl"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        for (const std::string& part : c.inOut)
            EXPECT_TRUE(Contains(r.out, part)) << "missing: " << part << "\n" << r.out;
        EXPECT_EQ(r.err, c.message);
    }
}

// Every column stays apart from the next however long its number gets (an eight-digit address,
// a negative length read as a large number); the header moves with the columns.
TEST(Show, LargeAndNegativeNumbersNeverRunColumnsTogether) {
    TempFolder folder;
    folder.Write("VelmoraTool.ini", kConfigured);
    folder.Write("list.jl",
                 "[JOBLIST]\nJobCount=3\n"
                 "[JOB_1]\nDir=1\nIC=1\nStartaddress=4294967295\nLength=-5\nFilename=a.bin\n"
                 "[JOB_2]\nDir=1\nIC=3\nStartaddress=-2147483648\nLength=2147483647\nFilename=b.bin\n"
                 "[JOB_3]\nDir=2\nIC=3\nStartaddress=0\nLength=16384\nFilename=c.bin\n");
    ProcessResult r = RunVelmora(folder.Path(), {"show", "list.jl"});
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[1], "Job Direction IC          Address  Length   Bytes rem. Status   Filename");
    EXPECT_EQ(lines[2], "1   read      flash U202  FFFFFFFF FFFFFFFB FFFFFFFB   todo     a.bin");
    EXPECT_EQ(lines[3], "2   read      I2C EEPROM  80000000 7FFFFFFF 7FFFFFFF   todo     b.bin");
    EXPECT_EQ(lines[4], "3   write     I2C EEPROM  0        4000     4000       todo     c.bin");
}

// A file name's control characters (an escape sequence that would recolour or retitle the
// terminal, a tab, a line break) are shown as escapes; other names, UTF-8 included, as they are.
TEST(Show, ControlCharactersInFileNamesAreShownEscaped) {
    TempFolder folder;
    folder.Write("VelmoraTool.ini", kConfigured);
    folder.Write("list.jl",
                 "[JOBLIST]\nJobCount=3\n"
                 "[JOB_1]\nDir=1\nIC=3\nStartaddress=0\nLength=16\nFilename=a\x1B[2J\x1B]0;x\x07.bin\n"
                 "[JOB_2]\nDir=1\nIC=3\nStartaddress=0\nLength=16\nFilename=tab\there\xC2\x9B.bin\n"
                 "[JOB_3]\nDir=1\nIC=3\nStartaddress=0\nLength=16\nFilename=B\xC3\xBC"
                 "cher \xE2\x82\xAC.bin\n");
    ProcessResult r = RunVelmora(folder.Path(), {"show", "list.jl"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[2],
              "1   read      I2C EEPROM  0       10      10         todo     a\\x1B[2J\\x1B]0;x\\x07.bin");
    EXPECT_EQ(lines[3],
              "2   read      I2C EEPROM  0       10      10         todo     tab\\there\\xC2\\x9B.bin");
    EXPECT_EQ(lines[4], "3   read      I2C EEPROM  0       10      10         todo     B\xC3\xBC"
                        "cher \xE2\x82\xAC.bin");
    EXPECT_EQ(r.out.find('\x1B'), std::string::npos) << "no raw escape reaches the terminal";

    // The name of the list itself, in the listing and in the error for a missing one.
    folder.Write("l\x1B[31m.jl", "[JOBLIST]\nJobCount=0\n");
    r = RunVelmora(folder.Path(), {"show", "l\x1B[31m.jl"});
    EXPECT_EQ(Lines(r.out)[0], "l\\x1B[31m.jl: 0 jobs");
    r = RunVelmora(folder.Path(), {"show", "gone\x1B[31m.jl"});
    EXPECT_EQ(r.err, "velmora: cannot read the job list gone\\x1B[31m.jl: no such file\n");
}

TEST(Show, MissingFileIsOneErrorLine) {
    TempFolder folder;
    ProcessResult r = RunVelmora(folder.Path(), {"show", "nothere.jl"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "velmora: cannot read the job list nothere.jl: no such file\n");
}

} // namespace
} // namespace velmora::test
