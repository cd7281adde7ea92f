// The end of the program after a failed exchange, for every step an exchange can fail at: the
// boxes (text, caption, owner, icon) in their order, and that nothing returns to the caller.
#include "core/Format.h"
#include "core/SystemCodes.h"
#include "driver/Cable.h"
#include "jtag/Exchange.h"

#include "support/ProgramEnd.h"
#include "support/RecordingWindow.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace velmora {
namespace {

using test::RecordingWindow;

// A back end that refuses the step it is told to, answering like a device call that returned 1
// with 16 bytes (so that the DEBUG box shows the call's own values, not zeros).
class StepFake : public ICable {
public:
    // Opening succeeds whatever errors are configured, so a failure seen by a test comes from the
    // scan, queue or flush it set up.
    bool Open(IMessageBoxes&, uint32_t& errorCode) override {
        errorCode = 0;
        open_ = true;
        return true;
    }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    std::string Describe() const override { return "step fake"; }
    uint32_t SetPins(uint32_t, uint8_t) override { return 0; }
    uint32_t SampleTdo(uint32_t, uint8_t& status) override {
        status = 0;
        return 0;
    }
    // The counter goes up before the comparison. With scanFailsAfter = 1, the first scan compares
    // 1 > 1 and returns 0, the second compares 2 > 1 and returns scanError. While scanError is 0,
    // scans succeed whatever the limit.
    uint32_t Scan(const JtagScan&) override { return ++scans > scanFailsAfter ? scanError : 0; }
    RequestCall LastCall() const override { return {1, 16}; }
    uint32_t QueueScan(const JtagScan&) override { return ++queued > queueFailsAfter ? queueError : 0; }
    // Unlike the two scan calls, this one has no counter: with flushError set, the first flush
    // already fails.
    uint32_t Flush() override { return flushError; }

    int scans = 0;
    int queued = 0;
    int scanFailsAfter = 0;  // whole scans that succeed first
    int queueFailsAfter = 0; // queued scans that succeed first
    uint32_t scanError = 0;
    uint32_t queueError = 0;
    uint32_t flushError = 0;

private:
    bool open_ = false;
};

struct Rig {
    AppState state;
    RecordingWindow window;
    CPortDriver driver{window};
    // SetBackend receives ownership through the unique_ptr below. This raw pointer stays so that a
    // test can still set errors on the fake, and it must not be deleted here.
    StepFake* fake = new StepFake;

    explicit Rig(uint32_t port = 0x378) {
        state.PortAddress = port;
        driver.SetBackend(std::unique_ptr<ICable>(fake));
        driver.Open();
    }
    // Every box as "caption|main or free|icon|text".
    std::vector<std::string> Boxes() const {
        // An unowned box prints as "free". An empty caption leaves the line starting with "|",
        // which is why the expected texts below begin with "|main".
        std::vector<std::string> lines;
        for (const MessageBoxRequest& b : window.boxes)
            lines.push_back(b.caption + "|" + (b.ownedByMainWindow ? "main" : "free") + "|" +
                            (b.icon == MsgIcon::Information ? "info"
                             : b.icon == MsgIcon::None      ? "none"
                                                            : "other") +
                            "|" + b.text);
        return lines;
    }
};

BsrImage Zeros() {
    return BsrImage{};
}

// The three boxes expected when the back end refuses a scan of this many bits: 255 for a data
// scan, 6 for an instruction scan. The 1 and 16 are what StepFake::LastCall answers, and the code
// appears twice, in hex and as the system's text.
std::vector<std::string> Refused(int bits, uint32_t code) {
    return {
        StrPrintf("DEBUG|free|none|2BufferLen: %d", bits),
        StrPrintf(
            "DEBUG|free|none|VtKdJtagDataReg DeviceIoControl returned: 1 / retBytes: 16 / lasterror: %X hex.",
            code),
        "Error|free|info|" + SystemErrorText(code)};
}

std::vector<std::string> Then(std::vector<std::string> lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// The kernel box follows the driver's three. The last box then tells a data scan from an
// instruction scan.
const std::string kKernel = "|main|none|JtagDrFast (Kernel) returned ERROR";
const std::string kData = "|main|none|JtagDrFast returned ERROR";
const std::string kInstruction = "|main|none|JtagDrFast (IR) returned ERROR";

TEST(ExchangeFailure, EveryStepEndsTheProgramWithTheSameBoxesInOrder) {
    struct Case {
        const char* what;
        uint32_t port;
        std::function<void(StepFake&)> fail;
        std::function<void(JtagContext&)> op;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"a whole data scan", 0x378, [](StepFake& f) { f.scanError = kSysIoError; },
         [](JtagContext& ctx) {
             BsrImage captured;
             JtagDrFast(ctx, Zeros(), captured, CaptureNone);
         },
         Then(Refused(255, kSysIoError), {kKernel, kData})},
        {"the instruction scan that starts EXTEST", 0x378,
         [](StepFake& f) { f.scanError = kSysInvalidParameter; },
         [](JtagContext& ctx) {
             BsrImage captured;
             JtagEnterExtest(ctx, Zeros(), captured, CaptureNone);
         },
         Then(Refused(6, kSysInvalidParameter), {kKernel, kInstruction})},
        {"the data scan between the instructions", 0x378,
         [](StepFake& f) {
             // The instruction scan passes and the next scan fails, so the boxes must report 255
             // bits and the data message instead of 6 bits and the (IR) one.
             f.scanFailsAfter = 1;
             f.scanError = kSysIoError;
         },
         [](JtagContext& ctx) {
             BsrImage captured;
             JtagEnterExtest(ctx, Zeros(), captured, CaptureNone);
         },
         Then(Refused(255, kSysIoError), {kKernel, kData})},
        {"a queued write", 0x378, [](StepFake& f) { f.queueError = kSysIoError; },
         [](JtagContext& ctx) {
             // This object has to be alive during the call for the write to be queued. Only
             // queueError is set, so a whole scan would succeed and the case would fail.
             QueuedWrites writes(ctx);
             BsrImage captured;
             JtagDrFast(ctx, Zeros(), captured, CaptureNone);
         },
         Then(Refused(255, kSysIoError), {kKernel, kData})},
        {"the flush of a batch", 0x378, [](StepFake& f) { f.flushError = kSysIoError; },
         [](JtagContext& ctx) {
             // Queueing succeeds here because queueError stays 0, so the refusal can only come
             // from Flush.
             ExchangeBatch batch(ctx);
             batch.Add(Zeros(), CaptureNone);
             batch.Flush();
         },
         Then(Refused(255, kSysIoError), {kKernel, kData})},
        {"a scan on port 0, refused before any request",
         0,
         [](StepFake& f) { f.scanError = kSysIoError; },
         [](JtagContext& ctx) {
             // scanError is set as a check: had the scan reached the back end, the driver's three
             // boxes would come before these two.
             BsrImage captured;
             JtagDrFast(ctx, Zeros(), captured, CaptureNone);
         },
         {kKernel, kData}},
    };
    for (const Case& c : cases) {
        // A fresh rig for each case starts the fake's counters at 0 and the box list without the
        // previous case's boxes.
        Rig rig(c.port);
        c.fail(*rig.fake);
        JtagContext ctx(rig.state, rig.driver, rig.window);
        EXPECT_TRUE(test::EndsTheProgram([&] { c.op(ctx); })) << c.what;
        EXPECT_EQ(rig.Boxes(), c.boxes) << c.what;
    }
}

// What the layers above know about the box (a flash write's erased sectors) ends the last box.
struct WithNote : JtagContext {
    using JtagContext::JtagContext;
    // Only the final message is expected to pass through here.
    std::string WithWhatIsLeft(const std::string& message) const override { return message + "\r\n\r\nleft"; }
};

TEST(ExchangeFailure, TheLastBoxSaysWhatTheContextKnowsIsLeftOnTheBox) {
    Rig rig;
    rig.fake->queueError = kSysIoError;
    WithNote ctx(rig.state, rig.driver, rig.window);
    EXPECT_TRUE(test::EndsTheProgram([&] {
        QueuedWrites writes(ctx);
        BsrImage captured;
        JtagDrFast(ctx, Zeros(), captured, CaptureNone);
    }));
    // Calling back() on an empty vector is undefined, so the test stops here if no box was shown.
    ASSERT_FALSE(rig.window.boxes.empty());
    EXPECT_EQ(rig.window.boxes.back().text, "JtagDrFast returned ERROR\r\n\r\nleft");
    EXPECT_EQ(rig.window.boxes.size(), 5u) << "the driver's three, the kernel box and this one";
}

} // namespace
} // namespace velmora
