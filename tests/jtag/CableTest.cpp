// The bit-banged cable operations' exact port traffic on the recording back end, and their
// warnings when the driver is not loaded.
#include "core/SystemCodes.h"
#include "driver/RecordingBackend.h"
#include "jtag/JtagCable.h"

#include "support/ProgramEnd.h"
#include "support/RecordingWindow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace velmora {
namespace {

using test::RecordingWindow;
constexpr uint32_t kPort = 0x378;

struct CableFixture : ::testing::Test {
    RecordingWindow window;
    CPortDriver driver{window};
    AppState state;
    JtagCable cable{state, driver, window};
    RecordingBackend* port = nullptr;

    CableFixture() {
        auto backend = std::make_unique<RecordingBackend>();
        port = backend.get();
        driver.SetBackend(std::move(backend));
        state.PortAddress = kPort;
    }
    void Load() {
        LoadPortDriver(state, driver, window);
        ASSERT_EQ(state.DriverLoaded, 1);
    }
};

// One clock as the cable sees it: the data byte with TCK low, high, low, then one status read.
struct Clock {
    bool tms;
    bool tdi;
    bool ntrst;
};

std::vector<PortAccess> ClockTraffic(const std::vector<Clock>& clocks) {
    std::vector<PortAccess> traffic;
    for (const Clock& c : clocks) {
        const uint8_t b =
            static_cast<uint8_t>((c.tms ? 0x01 : 0) | (c.tdi ? 0x04 : 0) | (c.ntrst ? 0x08 : 0));
        for (uint8_t v : {b, static_cast<uint8_t>(b | 0x02), b})
            traffic.push_back({PortAccess::Kind::Write, kPort, v});
        traffic.push_back({PortAccess::Kind::Read, kPort + 1, 0xFF});
    }
    return traffic;
}

std::vector<Clock> Repeat(Clock c, int n) {
    return std::vector<Clock>(static_cast<size_t>(n), c);
}
std::vector<Clock> Join(std::initializer_list<std::vector<Clock>> parts) {
    std::vector<Clock> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct SequenceCase {
    const char* name;
    uint8_t trstLevel;
    std::function<void(JtagCable&)> action;
    std::vector<Clock> clocks;
    uint8_t trstAfter;
};

TEST_F(CableFixture, ExactPortSequences) {
    const std::vector<SequenceCase> cases = {
        // nTRST pulse (01 03 01), five clocks to Test-Logic-Reset (09 0B 09), Run-Test/Idle
        // (08 0A 08), Select-DR-Scan (09 0B 09).
        {"ResetWithTrstLevel1", 1, [](JtagCable& c) { c.JtagReset(); },
         Join({{{true, false, false}},
               Repeat({true, false, true}, 5),
               {{false, false, true}},
               {{true, false, true}}}),
         1},
        {"ResetWithTrstLevel0", 0, [](JtagCable& c) { c.JtagReset(); },
         Join({Repeat({true, false, false}, 5), {{false, false, false}}, {{true, false, false}}}), 0},
        // 63 in 6 bits: TMS 1,0,0,0,0,0,0,0,1,1,1 and TDI 1 throughout.
        {"SendIR63Length6", 1, [](JtagCable& c) { c.JtagSendIR(63, 6); },
         Join({{{true, true, true}}, Repeat({false, true, true}, 7), Repeat({true, true, true}, 3)}), 1},
        // 0x02 (SAMPLE/PRELOAD): bits 0..5 = 0,1,0,0,0,0 after the TDI-1 capture clock.
        {"SendIR2Length6", 1, [](JtagCable& c) { c.JtagSendIR(2, 6); },
         Join({{{true, true, true},
                {false, true, true},
                {false, true, true},
                {false, false, true},
                {false, true, true},
                {false, false, true},
                {false, false, true},
                {false, false, true}},
               {{true, false, true}, {true, true, true}, {true, true, true}}}),
         1},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        state.TrstLevel = c.trstLevel;
        Load();
        port->ClearLog();
        c.action(cable);
        EXPECT_EQ(port->accesses, ClockTraffic(c.clocks));
        EXPECT_EQ(state.TrstLevel, c.trstAfter);
    }
    EXPECT_TRUE(window.boxes.empty());
}

TEST_F(CableFixture, ShiftDR32SendsLsbFirstAndCollectsEveryTdo) {
    Load();
    // TDO pattern from the status port: bit i of the result is the TDO read after clock i + 1.
    const uint32_t tdoWord = 0xC0FFEE11;
    int read = 0;
    port->readValue = [&](uint32_t) {
        const int clock = read++; // clock 0 is Capture-DR, clocks 1..32 carry result bits 0..31
        const bool bit = clock >= 1 && clock <= 32 && ((tdoWord >> (clock - 1)) & 1u);
        return static_cast<uint8_t>(bit ? 0x10 : 0xEF);
    };
    const uint32_t value = 0x80000001;
    EXPECT_EQ(cable.JtagShiftDR32(value), tdoWord);

    std::vector<Clock> expected = {{false, true, true}, {false, true, true}};
    for (int i = 1; i < 32; ++i)
        expected.push_back({false, ((value >> (i - 1)) & 1u) != 0, true});
    expected.push_back({true, true, true}); // bit 31 on the move to Exit1-DR
    expected.push_back({true, true, true});
    expected.push_back({true, true, true});
    const std::vector<uint8_t> bytes = port->WrittenBytes();
    ASSERT_EQ(bytes.size(), 36u * 3);
    for (size_t i = 0; i < expected.size(); ++i) {
        const uint8_t b = static_cast<uint8_t>((expected[i].tms ? 1 : 0) | (expected[i].tdi ? 4 : 0) | 8);
        EXPECT_EQ(bytes[i * 3 + 1], b | 0x02) << "clock " << i;
    }
}

TEST_F(CableFixture, ShortInstructionLengthsWarnAndStillShift) {
    Load();
    for (int length : {1, 0, -3}) {
        SCOPED_TRACE(length);
        window.boxes.clear();
        port->ClearLog();
        cable.JtagSendIR(0xFF, length);
        EXPECT_EQ(window.BoxTexts(), std::vector<std::string>{"JtagSendIR: Length must be > 1."});
        EXPECT_EQ(port->ReadCount(), static_cast<size_t>(std::max(length, 0) + 5));
    }
}

TEST_F(CableFixture, ClockWithoutDriverWarnsFourTimesAndReadsZero) {
    // The back end is not opened, so the requests go nowhere: not even a port that would refuse
    // every one of them makes the clock fail.
    port->readValue = [](uint32_t) { return uint8_t{0xFF}; };
    port->failFrom = 0;
    port->requestError = kSysIoError;
    EXPECT_EQ(cable.JtagClock(true, true), 0);
    EXPECT_EQ(window.BoxTexts(), (std::vector<std::string>{"SettJtagBits but Driver not loaded",
                                                           "SettJtagBits but Driver not loaded",
                                                           "SettJtagBits but Driver not loaded",
                                                           "GetJtagDataBit but Driver not loaded"}));
    for (const auto& b : window.boxes) {
        EXPECT_EQ(b.caption, "");
        EXPECT_EQ(b.buttons, MsgButtons::Ok);
        EXPECT_TRUE(b.ownedByMainWindow);
    }
    EXPECT_TRUE(port->accesses.empty());
}

TEST_F(CableFixture, WarningsFollowDriverLoadedNotTheOpenPort) {
    // The port is open but DriverLoaded is 0: warned about, and the write still happens.
    ASSERT_EQ(driver.Open(), 1);
    cable.SettJtagBits(true, false, true, true);
    EXPECT_EQ(window.BoxTexts(), std::vector<std::string>{"SettJtagBits but Driver not loaded"});
    EXPECT_EQ(port->WrittenBytes(), std::vector<uint8_t>{0x0E});
}

struct OperationCase {
    const char* name;
    std::function<void(JtagCable&)> action;
    size_t requests; // port writes and reads it makes
};

// Whichever request of a cable operation the port refuses, the operation goes no further: the
// system's text for the code, one box naming the request, and the program ends. Nothing is
// written or read after it, and no TDO that was never read turns into a result.
TEST_F(CableFixture, AnyRefusedRequestOfAnyOperationEndsTheProgram) {
    const std::vector<OperationCase> cases = {
        {"SettJtagBits", [](JtagCable& c) { c.SettJtagBits(true, true, false, true); }, 1},
        {"GetJtagDataBit", [](JtagCable& c) { c.GetJtagDataBit(); }, 1},
        {"JtagClock", [](JtagCable& c) { c.JtagClock(true, false); }, 4},
        {"JtagReset", [](JtagCable& c) { c.JtagReset(); }, 8 * 4},
        {"JtagSendIR", [](JtagCable& c) { c.JtagSendIR(63, 6); }, 11 * 4},
        {"JtagShiftDR32", [](JtagCable& c) { c.JtagShiftDR32(0x1234567); }, 36 * 4},
    };
    Load();
    for (const OperationCase& c : cases) {
        for (size_t failAt = 0; failAt <= c.requests; ++failAt) {
            SCOPED_TRACE(std::string(c.name) + ", refused from request " + std::to_string(failAt));
            state.TrstLevel = 1;
            window.boxes.clear();
            port->ClearLog();
            port->failFrom = failAt;
            port->requestError = kSysIoError;
            const bool ended = test::EndsTheProgram([&] { c.action(cable); });
            if (failAt == c.requests) { // every request went through
                EXPECT_FALSE(ended);
                EXPECT_TRUE(window.boxes.empty());
                EXPECT_EQ(port->calls.size(), c.requests);
                continue;
            }
            EXPECT_TRUE(ended);
            ASSERT_EQ(port->calls.size(), failAt + 1) << "nothing is issued after the refused request";
            EXPECT_EQ(port->accesses.size(), failAt);
            const bool read = port->calls.back() == CableCall::SampleTdo;
            ASSERT_EQ(window.boxes.size(), 2u);
            EXPECT_EQ(window.boxes[0].text, SystemErrorText(kSysIoError));
            EXPECT_EQ(window.boxes[0].caption, "Error");
            EXPECT_FALSE(window.boxes[0].ownedByMainWindow);
            EXPECT_EQ(window.boxes[1].text,
                      read ? "VtKdReadPort returned ERROR" : "VtKdWritePort returned ERROR");
            EXPECT_EQ(window.boxes[1].caption, "");
            EXPECT_TRUE(window.boxes[1].ownedByMainWindow);
        }
    }
}

// The real end: the owner's hook (which releases the port) and exit code 1, right after the
// boxes, as after a failed scan.
void RefuseTheThirdRequestOfAReset() {
    RecordingWindow window;
    window.onMessage = [](const MessageBoxRequest& r) {
        std::fprintf(stderr, "[box %s|%s]\n", r.caption.c_str(), r.text.c_str());
    };
    CPortDriver driver{window};
    auto backend = std::make_unique<RecordingBackend>();
    backend->failFrom = 2;
    backend->requestError = kSysIoError;
    driver.SetBackend(std::move(backend));
    AppState state;
    state.PortAddress = kPort;
    LoadPortDriver(state, driver, window);
    SetFatalExitHook([&driver] {
        std::fprintf(stderr, "[hook]\n");
        driver.Close();
    });
    JtagCable(state, driver, window).JtagReset();
    std::fprintf(stderr, "[returned to caller]\n");
    std::_Exit(0);
}

TEST(CableDeath, ARefusedPortRequestRunsTheExitHookAndEndsWithOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Matched as text: on Windows GoogleTest's own regular expressions have no '.' that crosses
    // a line break.
    EXPECT_EXIT(RefuseTheThirdRequestOfAReset(), ::testing::ExitedWithCode(1),
                ::testing::EndsWith("[box Error|" + SystemErrorText(kSysIoError) +
                                    "]\n[box |VtKdWritePort returned ERROR]\n[hook]\n"));
}

} // namespace
} // namespace velmora
