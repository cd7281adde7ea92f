// The cable operations, the fast scan and the JTAG connection test end to end against the
// simulated box, with its fault switches.
#include "driver/RecordingBackend.h"
#include "driver/SimBackend.h"
#include "jtag/JtagTest.h"
#include "sim/SimBox.h"
#include "sim/Tables.h"

#include "support/ProgramEnd.h"
#include "support/RecordingWindow.h"

#include "core/SystemCodes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::RecordingWindow;

constexpr uint32_t kPort = 0x378;

fs::path FreshFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("velmora-jtag-") + info->test_suite_name() + "-" + info->name() + "-" +
                       std::to_string(getpid());
    for (char& c : name)
        if (c == '/')
            c = '_';
    const fs::path folder = fs::temp_directory_path() / name;
    fs::remove_all(folder);
    return folder;
}

struct BoxFixture : ::testing::Test {
    fs::path folder = FreshFolder();
    RecordingWindow window;
    CPortDriver driver{window};
    AppState state;
    JtagCable cable{state, driver, window};
    RecordingBackend* port = nullptr; // every access on its way to the box
    SimBackend* sim = nullptr;

    ~BoxFixture() override {
        driver.Close();
        fs::remove_all(folder);
    }
    // A box with `faults`; the driver is left to be loaded by the code under test.
    void MakeBox(const sim::Faults& faults = {}) {
        sim::Config config;
        config.faults = faults;
        std::string error;
        ASSERT_TRUE(sim::Box::Create(folder.string(), config, error)) << error;
        auto simBackend = std::make_unique<SimBackend>(folder.string());
        sim = simBackend.get();
        auto recording = std::make_unique<RecordingBackend>(std::move(simBackend));
        port = recording.get();
        driver.SetBackend(std::move(recording));
        state.PortAddress = kPort;
    }
    void ExpectNoViolations() {
        ASSERT_NE(sim->Box(), nullptr);
        EXPECT_EQ(sim->Box()->ViolationCount(), 0u) << sim->Box()->Report();
    }
};

struct VerdictCase {
    const char* name;
    sim::Faults faults;
    JtagTestResult result;
    std::string text;
    MsgIcon icon;
    MessageId id;  // what velmora test-jtag takes its exit code from
    size_t clocks; // two resets of 8 clocks, one or two IR+DR scans of 47
};

sim::Faults With(void (*set)(sim::Faults&)) {
    sim::Faults f;
    set(f);
    return f;
}

const std::string kPassthruOk = "Passthrutest was successful (TMS, TCK, TDI and TDO are working).\n";

TEST_F(BoxFixture, VerdictsForEachCableAndBoxFault) {
    const std::vector<VerdictCase> cases = {
        {"Healthy",
         {},
         JtagTestResult::Passed,
         kPassthruOk + "Resettest was successful (nTRST is working).",
         MsgIcon::Information,
         MessageId::JtagTestPassed,
         110},
        {"NtrstNotWired", With([](sim::Faults& f) { f.ntrstNotWired = true; }), JtagTestResult::ResetFailed,
         kPassthruOk + "Resettest was NOT successful (nTRST is NOT working).", MsgIcon::Information,
         MessageId::ResetTestFailed, 110},
        // Bit 0 (the bypass register's capture) is dropped before the comparison.
        {"BypassCapturesOne", With([](sim::Faults& f) { f.bypassCapturesOne = true; }),
         JtagTestResult::Passed, kPassthruOk + "Resettest was successful (nTRST is working).",
         MsgIcon::Information, MessageId::JtagTestPassed, 110},
        // No reset test after a failed passthrough test: 8 + 47 + 8 clocks.
        {"NoCable", With([](sim::Faults& f) { f.noCable = true; }), JtagTestResult::Failed,
         "JTAG test (Passthrutest) was NOT successful.", MsgIcon::Warning, MessageId::PassthruFailed, 63},
        {"TdoStuckLow", With([](sim::Faults& f) { f.tdoStuckLow = true; }), JtagTestResult::Failed,
         "JTAG test (Passthrutest) was NOT successful.", MsgIcon::Warning, MessageId::PassthruFailed, 63},
    };
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.name);
        driver.Close();
        fs::remove_all(folder);
        state = AppState{};
        window.boxes.clear();
        MakeBox(c.faults);

        EXPECT_EQ(TestJtagConnection(cable), c.result);
        EXPECT_EQ(state.DriverLoaded, 1);
        EXPECT_EQ(state.TrstLevel, 1);
        EXPECT_EQ(port->ReadCount(), c.clocks);
        EXPECT_EQ(port->WriteCount(), 3 * c.clocks);
        EXPECT_TRUE(window.boxes.empty());
        if (!c.faults.noCable) {
            EXPECT_EQ(sim->Box()->GetTapState(), sim::TapState::SelectDrScan);
        }
        ExpectNoViolations();

        // The button runs the same test on the loaded driver and shows one verdict.
        OnTestJtag(cable);
        ASSERT_EQ(window.boxes.size(), 1u);
        EXPECT_EQ(window.boxes[0].text, c.text);
        EXPECT_EQ(window.boxes[0].caption, "VelmoraTool");
        EXPECT_EQ(window.boxes[0].icon, c.icon);
        EXPECT_EQ(window.boxes[0].id, c.id);
        EXPECT_EQ(port->opens, 1) << "the loaded driver is reused";
    }
}

// A port that stops working at any request of "Test JTAG" or of the TAP reset that follows when
// the window closes (472 requests: the test's 110 clocks and the reset's 8): the program ends
// after the refused request's boxes, and no verdict blames the cable or nTRST for it. Only a
// failure in the closing reset comes after the test's own verdict, which is then the real one.
TEST_F(BoxFixture, APortFailingAtAnyRequestEndsTheProgramWithoutAVerdict) {
    constexpr size_t kTestRequests = 110 * 4;
    constexpr size_t kAllRequests = kTestRequests + 8 * 4;
    const std::string passed = kPassthruOk + "Resettest was successful (nTRST is working).";
    MakeBox();
    LoadPortDriver(state, driver, window); // one box for every round, its TAP left anywhere
    for (size_t failAt = 0; failAt <= kAllRequests; ++failAt) {
        SCOPED_TRACE("refused from request " + std::to_string(failAt));
        port->ClearLog();
        port->failFrom = failAt;
        port->requestError = kSysIoError;
        state.TrstLevel = 1;
        window.boxes.clear();

        const bool ended = test::EndsTheProgram([&] {
            OnTestJtag(cable);
            cable.JtagReset(); // as the main window closes
        });
        std::vector<std::string> expected;
        if (failAt >= kTestRequests)
            expected.push_back(passed);
        if (failAt < kAllRequests) {
            EXPECT_TRUE(ended);
            ASSERT_EQ(port->calls.size(), failAt + 1) << "nothing is issued after the refused request";
            expected.push_back(SystemErrorText(kSysIoError));
            expected.push_back(failAt % 4 == 3 ? "VtKdReadPort returned ERROR"
                                               : "VtKdWritePort returned ERROR");
        } else {
            EXPECT_FALSE(ended);
            EXPECT_EQ(sim->Box()->GetTapState(), sim::TapState::SelectDrScan);
        }
        EXPECT_EQ(window.BoxTexts(), expected);
        ExpectNoViolations();
    }
}

TEST_F(BoxFixture, BypassShiftReturnsThePatternOneClockLate) {
    MakeBox();
    LoadPortDriver(state, driver, window);
    cable.JtagReset();
    for (uint32_t value : {0x1234567u, 0xFFFFFFFFu, 0x80000001u, 0u})
        EXPECT_EQ(cable.JtagScanIRDR32(kBypassInstruction, value), value << 1) << std::hex << value;
    EXPECT_EQ(sim->Box()->Instruction(), kBypassInstruction);
}

// SAMPLE/PRELOAD through the fast scan: the 255 cells come back as the model captured them,
// one index naming one cell. The core pattern, the data bus pulled high except a line held low
// on the board, SDA pulled high.
TEST_F(BoxFixture, FastScanOfTheBoundaryRegisterInSamplePreload) {
    MakeBox(With([](sim::Faults& f) { f.stuckLowDataLine = 5; }));
    LoadPortDriver(state, driver, window);
    cable.JtagReset(); // bit-banged and fast scans share their resting state

    ScanBuffer ir{};
    ir.reg = ScanRegister::Instruction;
    ir.bitCount = 6;
    ir.port = kPort;
    ir.tdiBits[1] = 1; // 2 = SAMPLE/PRELOAD, LSB first
    for (int i = 0; i < 6; ++i)
        ir.sampleMask[i] = 1;
    ASSERT_EQ(driver.VtKdJtagDataReg(ir), 1);
    EXPECT_EQ(std::vector<uint8_t>(ir.tdoBits, ir.tdoBits + 6), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0}))
        << "the instruction register captures 000001";
    EXPECT_EQ(sim->Box()->Instruction(), sim::kInstrSamplePreload);

    ScanBuffer dr{};
    dr.bitCount = 255;
    dr.port = kPort;
    for (int i = 0; i < 255; ++i)
        dr.sampleMask[i] = 1;
    ASSERT_EQ(driver.VtKdJtagDataReg(dr), 1);

    std::vector<uint8_t> expected(sim::CoreImage(), sim::CoreImage() + 255);
    const sim::CellMap& cells = sim::Cells();
    for (int k = 0; k < 16; ++k)
        expected[static_cast<size_t>(cells.data[k].input)] = k == 5 ? 0 : 1;
    expected[static_cast<size_t>(cells.sda.input)] = 1;
    EXPECT_EQ(std::vector<uint8_t>(dr.tdoBits, dr.tdoBits + 255), expected);
    EXPECT_EQ(sim->Box()->GetTapState(), sim::TapState::SelectDrScan);
    EXPECT_TRUE(window.boxes.empty());
    ExpectNoViolations();
}

TEST_F(BoxFixture, FastScanThroughBypassShowsCaptureThenFirstBit) {
    MakeBox();
    LoadPortDriver(state, driver, window);
    cable.JtagReset();
    cable.JtagSendIR(kBypassInstruction, kBoxIrLength);
    ScanBuffer dr{};
    dr.bitCount = 8;
    dr.port = kPort;
    dr.tdiBits[0] = 1;
    for (int i = 0; i < 8; ++i)
        dr.sampleMask[i] = 1;
    ASSERT_EQ(driver.VtKdJtagDataReg(dr), 1);
    EXPECT_EQ(std::vector<uint8_t>(dr.tdoBits, dr.tdoBits + 8),
              (std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 0, 0}));
}

TEST_F(BoxFixture, DriverThatDoesNotLoadFailsTheTestWithOnlyItsOwnBoxes) {
    state.PortAddress = kPort;
    driver.SetBackend(std::make_unique<SimBackend>((folder / "missing").string()));
    EXPECT_EQ(TestJtagConnection(cable), JtagTestResult::Failed);
    EXPECT_EQ(state.DriverLoaded, 0);
    ASSERT_EQ(window.boxes.size(), 3u);
    EXPECT_NE(window.boxes[0].text.find((folder / "missing").string()), std::string::npos);
    EXPECT_EQ(window.boxes[1].text, "Can not load VelmoraToolKernelDriver (VTKD)");
    EXPECT_EQ(window.boxes[2].text, SystemErrorText(kSysFileNotFound));
    EXPECT_EQ(window.boxes[2].caption, "GetLastError returned");

    window.boxes.clear();
    OnTestJtag(cable); // the button tries again and stops after the same boxes, with no verdict
    EXPECT_EQ(window.boxes.size(), 3u);
    // None of the load's boxes reads as a verdict: velmora test-jtag says "not started".
    EXPECT_EQ(window.BoxIds(), std::vector<MessageId>(3, MessageId::None));
}

TEST_F(BoxFixture, TestButtonWithoutPortAsksForOneAndTouchesNothing) {
    MakeBox();
    state.PortAddress = 0;
    OnTestJtag(cable);
    EXPECT_EQ(window.BoxTexts(), std::vector<std::string>{"Configure the parallelport first"});
    EXPECT_EQ(window.BoxIds(), std::vector<MessageId>{MessageId::PortNotConfigured});
    EXPECT_EQ(port->opens, 0);
    EXPECT_EQ(state.DriverLoaded, 0);
}

} // namespace
} // namespace velmora
