// velmora with a port that stops working at a given request (velmora_on_failing_port) on a
// simulated box: whichever request of the cable test, of the TAP reset before the run's question
// or of the reset as the window closes fails, the program ends on the path of a failed scan (its
// messages, exit code 1). The failure never becomes a verdict on the cable, the run never asks
// its question and no job starts.

#include "VelmoraProcess.h"

#include "core/SystemCodes.h"
#include "driver/PortDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::test {
namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The connection test is 110 clocks of three writes and one read; the TAP reset after it (the
// run's, or the one as the window closes) 8 more.
constexpr size_t kTestRequests = 110 * 4;
constexpr size_t kResetRequests = 8 * 4;

const char* const kPassed =
    "VelmoraTool (information): Passthrutest was successful (TMS, TCK, TDI and TDO are "
    "working).\n    Resettest was successful (nTRST is working).\n";

// A box with the port and model set, and a job list of one EEPROM read.
class FailingPortFolder : public TempFolder {
public:
    FailingPortFolder() {
        EXPECT_EQ(RunVelmora(Path(), {"sim", "create", "box"}).exitCode, 0);
        Write("VelmoraTool.ini", "[LPT]\nAddress=378\n[VELMORA]\nModelcode=9F04\n");
        Write("list.jl",
              "[JOBLIST]\nJobCount=1\n[JOB_1]\nDir=1\nIC=3\nStartaddress=0\nLength=256\nFilename=ee.bin\n");
    }
    // velmora whose port refuses every request from number `failFrom` on.
    ProcessResult Velmora(const std::vector<std::string>& args, size_t failFrom) const {
        ProcessOptions options;
        options.program = VELMORA_FAILING_PORT_BINARY;
        options.environment = {{"VELMORA_FAIL_PORT_FROM", std::to_string(failFrom)}};
        return RunVelmora(Path(), args, options);
    }
};

// The last words of a refused port request: the system's text, then which request it was.
std::string RefusedRequest(size_t index) {
    return "Error (information): " + SystemErrorText(kSysIoError) +
           "\nvelmora: " + (index % 4 == 3 ? "VtKdReadPort" : "VtKdWritePort") + " returned ERROR\n";
}

// `velmora test-jtag` with the port failing from each `step`-th request of the test and of the
// closing reset on: exit code 1, and the verdict only when the test itself went through.
void TestJtagWithAFailingPort(size_t step) {
    FailingPortFolder folder;
    for (size_t failFrom = 0; failFrom < kTestRequests + kResetRequests; failFrom += step) {
        SCOPED_TRACE("refused from request " + std::to_string(failFrom));
        const ProcessResult r = folder.Velmora({"--sim", "box", "test-jtag"}, failFrom);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_TRUE(EndsWith(r.err, RefusedRequest(failFrom))) << r.err;
        if (failFrom < kTestRequests) {
            EXPECT_FALSE(Contains(r.err, "Passthrutest")) << r.err;
            EXPECT_FALSE(Contains(r.err, "Resettest")) << r.err;
        } else { // lost in the closing reset, after the test's own verdict
            EXPECT_TRUE(Contains(r.err, kPassed)) << r.err;
        }
    }
    // The first request after the closing reset would be the next command's.
    const ProcessResult r = folder.Velmora({"--sim", "box", "test-jtag"}, kTestRequests + kResetRequests);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, kPassed);
    EXPECT_TRUE(Contains(RunVelmora(folder.Path(), {"sim", "show", "box"}).out, "Violations: 0"));
}

// `velmora run` with the port failing in the cable test (each 13th request: the test is the one of
// test-jtag) or at any request of the TAP reset that follows it: exit code 1, no question, no job
// started, nothing written; never "done" or "finished".
TEST(FailingPort, ARunEndsOnTheFatalPathBeforeItsQuestion) {
    std::vector<size_t> failing;
    for (size_t i = 0; i < kTestRequests; i += 13)
        failing.push_back(i);
    for (size_t i = kTestRequests; i < kTestRequests + kResetRequests; ++i)
        failing.push_back(i);
    FailingPortFolder folder;
    for (const size_t failFrom : failing) {
        SCOPED_TRACE("refused from request " + std::to_string(failFrom));
        const ProcessResult r = folder.Velmora({"--sim", "box", "--yes", "run", "list.jl"}, failFrom);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_TRUE(EndsWith(r.err, RefusedRequest(failFrom))) << r.err;
        EXPECT_FALSE(Contains(r.err, "Don't forget")) << r.err;
        EXPECT_FALSE(Contains(r.err, "NOT successful")) << r.err;
        EXPECT_FALSE(Contains(r.out, "running")) << r.out;
        EXPECT_FALSE(Contains(r.out, "finished")) << r.out;
        EXPECT_FALSE(Contains(r.err, "done")) << r.err;
        EXPECT_FALSE(folder.Exists("ee.bin"));
        EXPECT_FALSE(folder.Exists("ee.bin.partial"));
    }
    // From the first scan on, the question has been answered: that is the failed scan's path.
    const ProcessResult r =
        folder.Velmora({"--sim", "box", "--yes", "run", "list.jl"}, kTestRequests + kResetRequests);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(Contains(r.err, "Don't forget")) << r.err;
    EXPECT_TRUE(EndsWith(
        r.err, "velmora: JtagDrFast (Kernel) returned ERROR\nvelmora: JtagDrFast (IR) returned ERROR\n"))
        << r.err;
}

TEST(FailingPort, TestJtagEndsOnTheFatalPathAtSampledRequests) {
    TestJtagWithAFailingPort(13);
}
TEST(FailingPort, LongTestJtagEndsOnTheFatalPathAtEveryRequest) {
    TestJtagWithAFailingPort(1);
}

} // namespace
} // namespace velmora::test
