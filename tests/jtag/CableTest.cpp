// The bit-banged cable operations' exact port traffic on the recording back end, and their
// warnings when the driver is not loaded.
#include "jtag/JtagCable.h"
#include "driver/RecordingBackend.h"

#include "support/RecordingWindow.h"

#include <gtest/gtest.h>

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
        const uint8_t b = static_cast<uint8_t>((c.tms ? 0x01 : 0) | (c.tdi ? 0x04 : 0) | (c.ntrst ? 0x08 : 0));
        for (uint8_t v : {b, static_cast<uint8_t>(b | 0x02), b})
            traffic.push_back({PortAccess::Kind::Write, kPort, v});
        traffic.push_back({PortAccess::Kind::Read, kPort + 1, 0xFF});
    }
    return traffic;
}

std::vector<Clock> Repeat(Clock c, int n) { return std::vector<Clock>(static_cast<size_t>(n), c); }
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
         Join({{{true, false, false}}, Repeat({true, false, true}, 5), {{false, false, true}}, {{true, false, true}}}),
         1},
        {"ResetWithTrstLevel0", 0, [](JtagCable& c) { c.JtagReset(); },
         Join({Repeat({true, false, false}, 5), {{false, false, false}}, {{true, false, false}}}), 0},
        // 63 in 6 bits: TMS 1,0,0,0,0,0,0,0,1,1,1 and TDI 1 throughout.
        {"SendIR63Length6", 1, [](JtagCable& c) { c.JtagSendIR(63, 6); },
         Join({{{true, true, true}}, Repeat({false, true, true}, 7), Repeat({true, true, true}, 3)}), 1},
        // 0x02 (SAMPLE/PRELOAD): bits 0..5 = 0,1,0,0,0,0 after the TDI-1 capture clock.
        {"SendIR2Length6", 1, [](JtagCable& c) { c.JtagSendIR(2, 6); },
         Join({{{true, true, true}, {false, true, true}, {false, true, true}, {false, false, true},
                {false, true, true}, {false, false, true}, {false, false, true}, {false, false, true}},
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
    // The back end is not opened, so the requests go nowhere.
    port->readValue = [](uint32_t) { return uint8_t{0xFF}; };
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

} // namespace
} // namespace velmora
