// The progress lines drawn from the job rows, and the Ctrl-C rules.

#include "cli/Progress.h"
#include "CapturedOutput.h"
#include "cli/Interrupt.h"

#include <gtest/gtest.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace velmora::cli {
namespace {

JobRowCells Row(const char* remaining, const char* status, const char* time = "") {
    return {"1", "read", "flash U202", "0", "200000", remaining, time, status};
}

TEST(Progress, BarAndPercentComeFromLengthAndBytesRemaining) {
    EXPECT_EQ(JobPercent(Row("200000", "todo")), 0);
    EXPECT_EQ(JobPercent(Row("100000", "running")), 50);
    EXPECT_EQ(JobPercent(Row("0", "finished")), 100);
    // The flash write's bytes to program can be below Len; a garbled cell gives 0, never more than 100.
    EXPECT_EQ(JobPercent(Row("zz", "running")), 0);
    EXPECT_EQ(JobPercent({"1", "read", "I2C EEPROM", "0", "0", "0", "", "todo"}), 0);
    EXPECT_EQ(FormatJobLine(Row("100000", "running", "1m:05s")),
              "1   read  flash U202 [########........]  50%     100000 1m:05s    running");
}

TEST(Progress, PlainOutputPrintsStatusChangesAndEveryTenth) {
    test::CapturedOutput out;
    ProgressRenderer r(out.File(), false);
    r.RowsChanged({{"1", "", "", "", "", "", "", ""}}); // a row just inserted: nothing yet
    r.RowsChanged({Row("200000", "todo")});
    r.RowsChanged({Row("200000", "todo")});    // unchanged: nothing
    r.RowsChanged({Row("1F0000", "running")}); // started
    r.RowsChanged({Row("1E0000", "running")}); // still within the first tenth
    r.RowsChanged({Row("1C0000", "running")}); // 12 %: a tenth passed
    r.RowsChanged({Row("0", "finished")});
    std::vector<std::string> lines;
    std::string text = out.Text();
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    ASSERT_EQ(lines.size(), 5u) << text;
    EXPECT_EQ(lines[0], JobLineHeader());
    EXPECT_NE(lines[1].find("todo"), std::string::npos);
    EXPECT_NE(lines[2].find("  3%"), std::string::npos);
    EXPECT_NE(lines[3].find(" 12%"), std::string::npos);
    EXPECT_NE(lines[4].find("100%"), std::string::npos);
    EXPECT_NE(lines[4].find("finished"), std::string::npos);
}

TEST(Progress, PlainStatusLineSkipsRepeatsOfTheSameActivity) {
    test::CapturedOutput out;
    ProgressRenderer r(out.File(), false);
    r.StatusChanged("Executing Joblist");
    r.StatusChanged("Determine differences between flash and file (address: 0).");
    r.StatusChanged("Determine differences between flash and file (address: 1000).");
    r.StatusChanged("Determine differences between flash and file (address: A000).");
    r.StatusChanged("Compare done");
    r.StatusChanged("");
    r.StatusChanged("Runtime: 3 seconds");
    EXPECT_EQ(out.Text(), "Status: Executing Joblist\n"
                          "Status: Determine differences between flash and file (address: 0).\n"
                          "Status: Compare done\n"
                          "Status: Runtime: 3 seconds\n");
}

TEST(Progress, LiveOutputRedrawsTheBlockInPlaceAndStartsAnewBelowAMessage) {
    ResetInterrupts();
    test::CapturedOutput out;
    ProgressRenderer r(out.File(), true);
    r.RowsChanged({{"1", "", "", "", "", "", "", ""}}); // still being filled in: not drawn
    EXPECT_EQ(out.Text(), "");
    r.RowsChanged({Row("200000", "todo")});
    const std::string first = out.Text();
    EXPECT_EQ(first, "\x1b[2K" + JobLineHeader() + "\n\x1b[2K" + FormatJobLine(Row("200000", "todo")) +
                         "\n\x1b[2KStatus: \n\x1b[J");
    r.RowsChanged({Row("1F0000", "running")}); // a status change is drawn at once, over the block
    const std::string second = out.Text().substr(first.size());
    EXPECT_EQ(second.rfind("\r\x1b[3A\x1b[2K", 0), 0u) << second;
    EXPECT_NE(second.find("running"), std::string::npos);
    r.Detach(); // a message box is printed below the block
    const size_t before = out.Text().size();
    r.RowsChanged({Row("0", "finished")});
    const std::string third = out.Text().substr(before);
    EXPECT_EQ(third.find("\x1b[3A"), std::string::npos) << third;
    EXPECT_NE(third.find("finished"), std::string::npos);
}

// The signal rules, with the handler's own code behind SimulateInterrupt.
TEST(Interrupt, FirstCtrlCWarnsDuringAFlashWriteAndTheSecondStops) {
    ResetInterrupts();
    SetFlashWriteGuard(true);
    SimulateInterrupt();
    EXPECT_FALSE(StopRequested());
    SimulateInterrupt();
    EXPECT_TRUE(StopRequested());
    SetFlashWriteGuard(false);
    EXPECT_TRUE(StopRequested()); // two presses stay a stop
}

TEST(Interrupt, AWarnedCtrlCIsForgottenWhenTheWriteEnds) {
    ResetInterrupts();
    SetFlashWriteGuard(true);
    SimulateInterrupt();
    SetFlashWriteGuard(false);
    EXPECT_EQ(InterruptCount(), 0);
    EXPECT_FALSE(StopRequested());
    SimulateInterrupt(); // outside a flash write the first press stops
    EXPECT_TRUE(StopRequested());
}

// SIGTERM and SIGHUP: remembered over a flash write, acted on when it ends; any second signal
// stops during the write.
TEST(Interrupt, ATerminationDuringAFlashWriteStopsWhenTheWriteEnds) {
    struct Case {
        int first, second; // second 0: none
    };
    for (const Case& c : {Case{SIGTERM, 0}, Case{SIGHUP, 0}, Case{SIGTERM, SIGINT}, Case{SIGINT, SIGHUP}}) {
        SCOPED_TRACE(std::to_string(c.first) + "," + std::to_string(c.second));
        ResetInterrupts();
        int stops = 0;
        SetStopAction([&] { ++stops; });
        SetFlashWriteGuard(true);
        SimulateStopSignal(c.first);
        EXPECT_FALSE(StopRequested());
        if (c.second != 0) {
            SimulateStopSignal(c.second);
            EXPECT_TRUE(StopRequested());
        }
        SetFlashWriteGuard(false);
        EXPECT_TRUE(StopRequested());
        EXPECT_EQ(stops, 1);
        EXPECT_EQ(TerminationSignal(), c.first != SIGINT ? c.first : c.second);
        SetStopAction({});
    }
    ResetInterrupts();
}

// Every termination is named in the stop messages; Ctrl-C is the one that is not a termination.
TEST(Interrupt, EveryStopSignalHasItsName) {
    const std::pair<int, const char*> names[] = {
        {SIGTERM, "SIGTERM"},     {SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"}, {SIGUSR1, "SIGUSR1"},
        {SIGUSR2, "SIGUSR2"},     {SIGALRM, "SIGALRM"}, {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"},
        {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGINT, "Ctrl-C"},
    };
    for (const auto& [signal, name] : names)
        EXPECT_STREQ(StopSignalName(signal), name);
}

} // namespace
} // namespace velmora::cli
