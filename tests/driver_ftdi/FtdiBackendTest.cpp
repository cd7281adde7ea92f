// The FTDI back end on the MPSSE engine model: finding and opening the adapter, the errors a
// user can act on, the bit-banged requests, and scans that must be exactly the parallel port's.

#include "FtdiRig.h"
#include "driver/SimBackend.h"
#include "jtag/JtagCable.h"
#include "jtag/JtagTest.h"
#include "support/ProgramEnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>

namespace velmora::test {
namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string AllBoxes(const RecordingWindow& window) {
    std::string all;
    for (const std::string& t : window.BoxTexts())
        all += t + "\n";
    return all;
}

TEST(FtdiOpen, FailuresSayWhatToDo) {
    struct Case {
        const char* name;
        std::string portAccess;
        FtdiChip chip;
        std::function<void(MpsseEngine&)> arrange;
        uint32_t code;
        std::vector<std::string> says;
    };
    const std::vector<Case> cases = {
        {"nothing plugged in",
         "ftdi",
         FtdiChip::Ft2232H,
         [](MpsseEngine& e) { e.present.clear(); },
         ENODEV,
         {"No FTDI USB device is plugged in"}},
        {"another serial",
         "ftdi,serial=NOPE",
         FtdiChip::Ft2232H,
         nullptr,
         ENODEV,
         {"(serial NOPE)", "0403:6010 on bus 1, device 7: FT2232H, serial \"FT0TEST1\"", "serial=SERIAL"}},
        {"other ids", "ftdi:0403:6014", FtdiChip::Ft2232H, nullptr, ENODEV, {"ids 0403:6014", "0403:6010"}},
        {"second of one", "ftdi,index=1", FtdiChip::Ft2232H, nullptr, ENODEV, {"(index 1)"}},
        {"no permission",
         "ftdi",
         FtdiChip::Ft2232H,
         [](MpsseEngine& e) { e.openResult = -EACCES; },
         EACCES,
         {"No permission", "/dev/bus/usb/001/007", "60-velmora-ftdi.rules", "plugdev"}},
        {"held by another program",
         "ftdi",
         FtdiChip::Ft2232H,
         [](MpsseEngine& e) { e.openResult = -EBUSY; },
         EBUSY,
         {"in use by another program"}},
        {"no channel B",
         "ftdi,channel=B",
         FtdiChip::Ft232H,
         nullptr,
         EINVAL,
         {"no MPSSE on channel B", "channel=A"}},
        {"no high byte", "ftdi,trst=ACBUS0", FtdiChip::Ft4232H, nullptr, EINVAL, {"trst=ADBUS4..7"}},
        // It says it is an FT2232H but refuses the H chips' set-up command: the 0xFA answer.
        {"refused command",
         "ftdi",
         FtdiChip::Ft2232C,
         [](MpsseEngine& e) { e.present[0].release = 0x0700; },
         EIO,
         {"refused the MPSSE command 8A hex."}},
        {"unplugged during set-up",
         "ftdi",
         FtdiChip::Ft2232H,
         [](MpsseEngine& e) { e.unplugAfterBytes = 3; },
         ENODEV,
         {"failed during set-up"}},
    };
    for (const Case& c : cases) {
        FtdiRig rig(c.portAccess, c.chip);
        if (c.arrange)
            c.arrange(*rig.engine);
        EXPECT_FALSE(rig.Open()) << c.name;
        EXPECT_EQ(rig.driver.LastErrorCode(), c.code) << c.name;
        const std::string boxes = AllBoxes(rig.window);
        for (const std::string& part : c.says)
            EXPECT_TRUE(Contains(boxes, part)) << c.name << ": " << boxes;
        // The program's own message follows the back end's box.
        EXPECT_TRUE(Contains(boxes, "Can not load VelmoraToolKernelDriver (VTKD)")) << c.name;
        EXPECT_FALSE(rig.engine->IsOpen()) << c.name;
    }
}

TEST(FtdiOpen, DetachesTheSerialDriverAndSaysSo) {
    FtdiRig rig;
    rig.engine->serialDriverBound = true;
    ASSERT_TRUE(rig.Open());
    ASSERT_EQ(rig.window.boxes.size(), 1u);
    EXPECT_TRUE(Contains(rig.window.boxes[0].text, "serial driver (ftdi_sio)")) << rig.window.boxes[0].text;
    EXPECT_TRUE(rig.engine->Mpsse());
}

TEST(FtdiOpen, SetsTheTckFrequencyNeverFasterThanAsked) {
    struct Case {
        std::string portAccess;
        FtdiChip chip;
        uint32_t hz;
    };
    for (const Case& c :
         {Case{"ftdi", FtdiChip::Ft2232H, 1000000}, Case{"ftdi,khz=6000", FtdiChip::Ft232H, 6000000},
          Case{"ftdi,khz=30000", FtdiChip::Ft2232H, 30000000},
          Case{"ftdi,khz=7000", FtdiChip::Ft2232H, 6000000},
          Case{"ftdi,khz=6000", FtdiChip::Ft2232C, 6000000}, Case{"ftdi,khz=1", FtdiChip::Ft2232H, 1000}}) {
        FtdiRig rig(c.portAccess, c.chip);
        ASSERT_TRUE(rig.Open()) << c.portAccess;
        EXPECT_EQ(rig.engine->TckHz(), c.hz) << c.portAccess;
        EXPECT_EQ(rig.backend->TckHz(), c.hz) << c.portAccess;
        EXPECT_FALSE(rig.engine->Loopback());
    }
}

TEST(FtdiCable, ConnectionTestGivesTheVerdictOfTheWiring) {
    struct Case {
        std::string portAccess;
        FtdiChip chip;
        JtagTestResult verdict;
    };
    for (const Case& c : {Case{"ftdi", FtdiChip::Ft2232H, JtagTestResult::Passed},
                          Case{"ftdi,trst=ACBUS0", FtdiChip::Ft232H, JtagTestResult::Passed},
                          Case{"ftdi,board=ft2232h-b", FtdiChip::Ft2232H, JtagTestResult::Passed},
                          Case{"ftdi,trst=none", FtdiChip::Ft2232H, JtagTestResult::ResetFailed}}) {
        FtdiRig rig(c.portAccess, c.chip);
        JtagCable cable(rig.state, rig.driver, rig.window);
        EXPECT_EQ(TestJtagConnection(cable), c.verdict) << c.portAccess;
        EXPECT_EQ(rig.box->GetTapState(), sim::TapState::SelectDrScan) << c.portAccess;
    }
    FtdiRig unplugged;
    unplugged.box->SetFaults([] {
        sim::Faults f;
        f.noCable = true;
        return f;
    }());
    JtagCable cable(unplugged.state, unplugged.driver, unplugged.window);
    EXPECT_EQ(TestJtagConnection(cable), JtagTestResult::Failed);
}

// A fresh adapter on the rig's box, as the next start of the program would find it.
void NewAdapter(FtdiRig& rig) {
    rig.driver.Close();
    rig.state.DriverLoaded = 0;
    std::string error;
    const std::optional<FtdiOptions> options = ParseFtdiOptions("ftdi", error);
    ASSERT_TRUE(options.has_value()) << error;
    auto usb = std::make_unique<MpsseEngine>();
    rig.engine = usb.get();
    rig.engine->SetPins(rig.pins.get());
    auto backend = std::make_unique<FtdiBackend>(std::move(usb), *options, rig.state);
    rig.backend = backend.get();
    rig.driver.SetBackend(std::move(backend));
}

// "Test JTAG" with the adapter unplugged at any point of the test or of the TAP reset as the
// window closes: the back end says what happened to the USB device, then come the system's text
// and the box of the request that failed, and the program ends. No verdict blames the cable or
// nTRST for a lost adapter. The writes go out with the next read, so it is a read that fails.
TEST(FtdiCable, AnAdapterUnpluggedAtAnyPointOfTheCableTestEndsTheProgram) {
    FtdiRig rig;
    JtagCable cable(rig.state, rig.driver, rig.window);
    // Where the test and the closing reset end, in command bytes taken by the adapter.
    ASSERT_TRUE(rig.Open());
    const uint64_t opened = rig.engine->Counters().bytesIn;
    OnTestJtag(cable);
    const uint64_t tested = rig.engine->Counters().bytesIn;
    cable.JtagReset();
    const uint64_t closed = rig.engine->Counters().bytesIn;
    ASSERT_LT(opened, tested);
    ASSERT_LT(tested, closed);
    const std::vector<std::string> verdict = rig.window.BoxTexts();
    ASSERT_EQ(verdict,
              std::vector<std::string>{"Passthrutest was successful (TMS, TCK, TDI and TDO are working).\n"
                                       "Resettest was successful (nTRST is working)."});

    for (uint64_t unplugAt = opened; unplugAt <= closed; ++unplugAt) {
        SCOPED_TRACE("unplugged after " + std::to_string(unplugAt) + " bytes");
        NewAdapter(rig);
        rig.engine->unplugAfterBytes = unplugAt;
        rig.window.boxes.clear();
        const bool ended = EndsTheProgram([&] {
            OnTestJtag(cable);
            cable.JtagReset(); // as the main window closes
        });
        std::vector<std::string> texts = rig.window.BoxTexts();
        if (unplugAt >= tested) { // lost in the closing reset: the test had its real verdict
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts.front(), verdict.front());
            texts.erase(texts.begin());
        }
        if (unplugAt == closed) {
            EXPECT_FALSE(ended);
            EXPECT_TRUE(texts.empty());
            continue;
        }
        EXPECT_TRUE(ended);
        ASSERT_EQ(texts.size(), 3u) << AllBoxes(rig.window);
        EXPECT_TRUE(Contains(texts[0], "may have been unplugged")) << texts[0];
        EXPECT_EQ(texts[1], SystemErrorText(ENODEV));
        EXPECT_EQ(texts[2], "VtKdReadPort returned ERROR");
    }
    // Plugged in again: the next start of the program finds the adapter and the box as they were.
    NewAdapter(rig);
    rig.window.boxes.clear();
    OnTestJtag(cable);
    EXPECT_EQ(rig.window.BoxTexts(), verdict);
    EXPECT_EQ(rig.box->GetTapState(), sim::TapState::SelectDrScan);
}

// Every scan length and kind through the FTDI back end and through the parallel-port walk on a
// second box: the same TDO bits, the same TAP walk (state, instruction, register updates) and
// the same number of line changes.
TEST(FtdiScan, EveryLengthMatchesTheParallelPortScan) {
    for (FtdiChip chip : {FtdiChip::Ft2232H, FtdiChip::Ft232H}) {
        FtdiRig rig("ftdi", chip);
        ASSERT_TRUE(rig.Open());
        TempFolder refDir;
        std::string error;
        ASSERT_TRUE(sim::Box::Create(refDir.File("box"), QuickBoxConfig(), error)) << error;
        AppState refState;
        refState.PortAddress = 0x378;
        RecordingWindow refWindow;
        CPortDriver refDriver(refWindow);
        auto sim = std::make_unique<SimBackend>(refDir.File("box"));
        SimBackend* simBackend = sim.get();
        refDriver.SetBackend(std::move(sim));
        LoadPortDriver(refState, refDriver, refWindow);
        ASSERT_TRUE(refState.DriverLoaded);
        JtagCable(rig.state, rig.driver, rig.window).JtagReset();
        JtagCable(refState, refDriver, refWindow).JtagReset();
        sim::Box& ref = *simBackend->Box();

        std::mt19937 random(7);
        for (int ir = 1; ir >= 0; --ir) {
            for (uint32_t n = 2; n <= (ir ? 32u : 255u); ++n) {
                ScanBuffer a;
                a = ScanBuffer{};
                a.reg = ir ? ScanRegister::Instruction : ScanRegister::Data;
                a.bitCount = n;
                a.port = 0x378;
                for (uint32_t i = 0; i < n; ++i) {
                    a.tdiBits[i] = static_cast<uint8_t>(random() & 1);
                    a.sampleMask[i] = static_cast<uint8_t>((random() % 3) == 0);
                }
                // An instruction scan of 6 bits leaves EXTEST, SAMPLE or BYPASS in effect.
                if (ir && n == 6)
                    for (uint32_t i = 0; i < 6; ++i)
                        a.tdiBits[i] = i == 1;
                ScanBuffer b = a;
                const uint64_t writesA = rig.box->GetCounters().portWrites;
                const uint64_t writesB = ref.GetCounters().portWrites;
                ASSERT_EQ(rig.driver.VtKdJtagDataReg(a), 1) << n;
                ASSERT_EQ(refDriver.VtKdJtagDataReg(b), 1) << n;
                EXPECT_EQ(std::memcmp(a.tdoBits, b.tdoBits, n), 0) << (ir ? "IR " : "DR ") << n;
                EXPECT_EQ(rig.box->GetCounters().portWrites - writesA, ref.GetCounters().portWrites - writesB)
                    << n;
                EXPECT_EQ(rig.box->GetTapState(), ref.GetTapState()) << n;
                EXPECT_EQ(rig.box->Instruction(), ref.Instruction()) << n;
                EXPECT_EQ(rig.box->GetCounters().drUpdates, ref.GetCounters().drUpdates) << n;
                EXPECT_EQ(rig.box->GetCounters().irUpdates, ref.GetCounters().irUpdates) << n;
            }
        }
        refDriver.Close();
    }
}

TEST(FtdiScan, RefusedRequestsTouchNothing) {
    FtdiRig rig;
    ASSERT_TRUE(rig.Open());
    const uint64_t bytes = rig.engine->Counters().bytesIn;
    for (uint32_t n : {0u, 1u, 256u}) {
        ScanBuffer r;
        r = ScanBuffer{};
        r.bitCount = n;
        r.port = 0x378;
        std::memset(r.tdoBits, 0x55, sizeof r.tdoBits);
        EXPECT_EQ(rig.backend->Scan(r.View()), static_cast<uint32_t>(EINVAL)) << n;
        EXPECT_EQ(r.tdoBits[0], 0x55);
    }
    EXPECT_EQ(rig.engine->Counters().bytesIn, bytes);
}

TEST(FtdiScan, ShortReadsStillGiveWholeAnswers) {
    FtdiRig rig;
    rig.engine->readChunk = 1;
    JtagCable cable(rig.state, rig.driver, rig.window);
    EXPECT_EQ(TestJtagConnection(cable), JtagTestResult::Passed);
    ScanBuffer r;
    r = ScanBuffer{};
    r.bitCount = 6;
    r.reg = ScanRegister::Instruction;
    r.port = 0x378;
    r.tdiBits[1] = 1; // SAMPLE/PRELOAD
    std::memset(r.sampleMask, 1, 6);
    ASSERT_EQ(rig.driver.VtKdJtagDataReg(r), 1);
    // The instruction register captures 000001.
    EXPECT_EQ(std::vector<uint8_t>(r.tdoBits, r.tdoBits + 6), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0}));
    EXPECT_GT(rig.engine->Counters().reads, rig.backend->Traffic().roundTrips);
}

TEST(FtdiScan, UnpluggedAdapterFailsTheScanAfterSayingSo) {
    FtdiRig rig;
    ASSERT_TRUE(rig.Open());
    rig.engine->unplugAfterBytes = rig.engine->Counters().bytesIn + 10;
    ScanBuffer r;
    r = ScanBuffer{};
    r.bitCount = 255;
    r.port = 0x378;
    EXPECT_EQ(rig.driver.VtKdJtagDataReg(r), 0);
    EXPECT_EQ(rig.driver.LastErrorCode(), static_cast<uint32_t>(ENODEV));
    const auto texts = rig.window.BoxTexts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_TRUE(Contains(texts[0], "may have been unplugged")) << texts[0];
    EXPECT_EQ(texts[1], "2BufferLen: 255");
    // Nothing more goes to the device, and later requests fail the same way.
    const uint64_t writes = rig.engine->Counters().writes;
    EXPECT_EQ(rig.driver.VtKdJtagDataReg(r), 0);
    EXPECT_EQ(rig.engine->Counters().writes, writes);
}

} // namespace
} // namespace velmora::test
