#include "jobs/JobList.h"

#include "support/RecordingWindow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace velmora;
using velmora::test::RecordingWindow;

namespace {

Job MakeJob(uint8_t dir, uint8_t ic, uint32_t start, uint32_t len, const char* file = "") {
    Job job;
    job.Dir = dir;
    job.Ic = ic;
    job.Start = start;
    job.Len = len;
    job.RemBytes = len;
    std::strncpy(job.Filename, file, sizeof job.Filename - 1);
    return job;
}

using Row = std::vector<std::string>;

struct RowCase {
    Job job;
    Row expected; // columns 1 to 7
};

TEST(JobRows, TextsOfEveryColumn) {
    Job running = MakeJob(DirWrite, IcFlashU203, 0x20000, 0x1E0000);
    running.RemBytes = 0xABC;
    running.RemSec = 7322;
    running.JobStatus = StatusRunning;
    Job odd = MakeJob(0, 4, 0, 0);
    odd.JobStatus = 0;
    Job finished = MakeJob(DirRead, IcEeprom, 0x3FFF, 1);
    finished.JobStatus = StatusFinished;
    finished.RemSec = 59;
    Job aborted = MakeJob(3, IcFlashU202, 0xFFFFFFFF, 0x10);
    aborted.JobStatus = StatusAborted;
    const RowCase cases[] = {
        {MakeJob(DirRead, IcFlashU202, 0, 0x200000),
         {"read", "flash U202", "0", "200000", "200000", "", "todo"}},
        {running, {"write", "flash U203", "20000", "1E0000", "ABC", "2h:02m", "running"}},
        {finished, {"read", "I2C EEPROM", "3FFF", "1", "1", "59 sec.", "finished"}},
        {aborted, {"?", "flash U202", "FFFFFFFF", "10", "10", "", "aborted"}},
        {odd, {"?", "?", "0", "0", "0", "", "?"}},
    };
    JobList list;
    RecordingWindow window;
    for (const RowCase& c : cases)
        AppendJob(list, c.job, window, window);
    ASSERT_EQ(window.RowCount(), 5);
    for (int i = 0; i < 5; ++i) {
        const Row& row = window.rows[static_cast<size_t>(i)];
        EXPECT_EQ(row[0], std::to_string(i + 1));
        EXPECT_EQ(Row(row.begin() + 1, row.end()), cases[i].expected) << "row " << i;
    }
    EXPECT_TRUE(window.boxes.empty());
}

TEST(JobRows, FormatRemSec) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "0 sec."},    {1, "1 sec."},     {59, "59 sec."},     {60, "1m:00s"},
        {61, "1m:01s"},   {3599, "59m:59s"}, {3600, "1h:00m"},    {3659, "1h:00m"},
        {3660, "1h:01m"}, {7322, "2h:02m"},  {359999, "99h:59m"}, {0xFFFFFFFFu, "1193046h:28m"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(FormatRemSec(seconds), text) << seconds;
}

TEST(JobRows, RemoveFirstAndLastRenumbersRows) {
    JobList list;
    RecordingWindow window;
    AppendJob(list, MakeJob(DirRead, IcFlashU202, 0, 2, "a"), window, window);
    AppendJob(list, MakeJob(DirRead, IcFlashU203, 0, 4, "b"), window, window);
    AppendJob(list, MakeJob(DirWrite, IcEeprom, 0, 6, "c"), window, window);

    RemoveJob(list, 0, window, window);
    ASSERT_EQ(list.Count, 2);
    EXPECT_STREQ(list.Jobs[0].Filename, "b");
    EXPECT_STREQ(list.Jobs[1].Filename, "c");
    ASSERT_EQ(window.RowCount(), 2);
    EXPECT_EQ(window.rows[0], (Row{"1", "read", "flash U203", "0", "4", "4", "", "todo"}));
    EXPECT_EQ(window.rows[1], (Row{"2", "write", "I2C EEPROM", "0", "6", "6", "", "todo"}));

    RemoveJob(list, 1, window, window);
    ASSERT_EQ(list.Count, 1);
    EXPECT_STREQ(list.Jobs[0].Filename, "b");
    ASSERT_EQ(window.RowCount(), 1);
    EXPECT_EQ(window.rows[0][0], "1");
    EXPECT_TRUE(window.boxes.empty());
}

TEST(JobRows, ReplaceRedrawsAndBadIndexesSayInternalError) {
    JobList list;
    RecordingWindow window;
    AppendJob(list, MakeJob(DirRead, IcFlashU202, 0, 2), window, window);
    AppendJob(list, MakeJob(DirRead, IcFlashU202, 0, 2), window, window);
    ReplaceJob(list, 1, MakeJob(DirWrite, IcEeprom, 0x10, 0x20), window, window);
    EXPECT_EQ(window.rows[1], (Row{"2", "write", "I2C EEPROM", "10", "20", "20", "", "todo"}));

    const long writes = window.cellWrites;
    UpdateJobRow(list, 2, window, window);
    RemoveJob(list, 5, window, window);
    ReplaceJob(list, -1, Job{}, window, window);
    EXPECT_EQ(window.BoxTexts(),
              (std::vector<std::string>{"Internal error", "Internal error", "Internal error"}));
    EXPECT_EQ(window.cellWrites, writes);
    EXPECT_EQ(list.Count, 2);
}

TEST(JobRows, AppendStopsAtCapacity) {
    auto list = std::make_unique<JobList>();
    RecordingWindow window;
    for (int i = 0; i < kJobListCapacity; ++i)
        AppendJob(*list, MakeJob(DirRead, IcEeprom, 0, 1), window, window);
    ASSERT_TRUE(window.boxes.empty());
    AppendJob(*list, MakeJob(DirRead, IcEeprom, 0, 1), window, window);
    EXPECT_EQ(list->Count, kJobListCapacity);
    EXPECT_EQ(window.BoxTexts(), std::vector<std::string>{"Internal error"});
    EXPECT_EQ(window.RowCount(), kJobListCapacity);
}

struct CheckCase {
    Job job;
    const char* message; // null = passes
};

TEST(CheckJobList, RulesAndMessages) {
    const CheckCase cases[] = {
        // flash read
        {MakeJob(1, 1, 0x1FFFFE, 2), nullptr},
        {MakeJob(1, 2, 0, 0x200000), nullptr},
        {MakeJob(1, 1, 0x1FFFFE, 4),
         "Error in jobnumber 1: The sum of startaddress \"1FFFFE\" hex. and length \"4\" hex. is invalid."},
        {MakeJob(1, 1, 0x200000, 2), "Error in jobnumber 1: Startaddress \"200000\" hex. is invalid."},
        {MakeJob(1, 1, 3, 2), "Error in jobnumber 1: Startaddress \"3\" hex. is invalid."},
        {MakeJob(1, 1, 0, 3), "Error in jobnumber 1: Length \"3\" hex. is invalid."},
        {MakeJob(1, 2, 0, 0), "Error in jobnumber 1: Length \"0\" hex. is invalid."},
        {MakeJob(1, 1, 2, 0xFFFFFFFE),
         "Error in jobnumber 1: The sum of startaddress \"2\" hex. and length \"FFFFFFFE\" hex. is invalid."},
        // flash write: only the three sections
        {MakeJob(2, 1, 0, 0x200000), nullptr},
        {MakeJob(2, 2, 0, 0x20000), nullptr},
        {MakeJob(2, 1, 0x20000, 0x1E0000), nullptr},
        {MakeJob(2, 1, 0, 0x1E0000), "Error in jobnumber 1: The combination of startaddress \"0\" hex. and "
                                     "length \"1E0000\" hex. is invalid."},
        {MakeJob(2, 2, 0x20000, 0x20000), "Error in jobnumber 1: The combination of startaddress \"20000\" "
                                          "hex. and length \"20000\" hex. is invalid."},
        // EEPROM, odd values allowed
        {MakeJob(1, 3, 0x3FFF, 1), nullptr},
        {MakeJob(2, 3, 1, 3), nullptr},
        {MakeJob(2, 3, 0, 0x4000), nullptr},
        {MakeJob(1, 3, 0x3FFF, 2),
         "Error in jobnumber 1: The sum of startaddress \"3FFF\" hex. and length \"2\" hex. is invalid."},
        {MakeJob(2, 3, 0x4000, 1), "Error in jobnumber 1: Startaddress \"4000\" hex. is invalid."},
        {MakeJob(1, 3, 0, 0), "Error in jobnumber 1: Length \"0\" hex. is invalid."},
        {MakeJob(1, 3, 1, 0xFFFFFFFF),
         "Error in jobnumber 1: The sum of startaddress \"1\" hex. and length \"FFFFFFFF\" hex. is invalid."},
        // direction before chip
        {MakeJob(0, 9, 0, 0), "Error in jobnumber 1: Direction \"0\" is invalid."},
        {MakeJob(255, 1, 0, 2), "Error in jobnumber 1: Direction \"255\" is invalid."},
        {MakeJob(1, 0, 0, 2), "Error in jobnumber 1: Ic \"0\" is invalid."},
        {MakeJob(2, 4, 0, 0x200000), "Error in jobnumber 1: Ic \"4\" is invalid."},
    };
    for (const CheckCase& c : cases) {
        JobList list;
        list.Jobs[0] = c.job;
        list.Count = 1;
        RecordingWindow window;
        EXPECT_EQ(CheckJobList(list, window), c.message == nullptr) << int{c.job.Dir} << "/" << int{c.job.Ic};
        if (c.message == nullptr) {
            EXPECT_TRUE(window.boxes.empty());
        } else {
            ASSERT_EQ(window.boxes.size(), 1u);
            EXPECT_EQ(window.boxes[0].text, c.message);
            EXPECT_EQ(window.boxes[0].caption, "");
            EXPECT_EQ(window.boxes[0].icon, MsgIcon::None);
            EXPECT_EQ(window.boxes[0].buttons, MsgButtons::Ok);
        }
    }
}

TEST(CheckJobList, StopsAtFirstFailingJobWithItsNumber) {
    JobList list;
    list.Jobs[0] = MakeJob(1, 1, 0, 2);
    list.Jobs[1] = MakeJob(1, 7, 0, 2);
    list.Jobs[2] = MakeJob(0, 1, 0, 2);
    list.Count = 3;
    RecordingWindow window;
    EXPECT_FALSE(CheckJobList(list, window));
    EXPECT_EQ(window.BoxTexts(), std::vector<std::string>{"Error in jobnumber 2: Ic \"7\" is invalid."});

    list.Count = 1; // slots from the count up are never looked at
    window.boxes.clear();
    EXPECT_TRUE(CheckJobList(list, window));
    list.Count = 0;
    EXPECT_TRUE(CheckJobList(list, window));
    EXPECT_TRUE(window.boxes.empty());
}

} // namespace
