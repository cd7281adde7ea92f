// The cable and the TAP as a bit-banging master sees them at the port.
#include "SimHarness.h"

namespace velmora::sim::test {
namespace {

TEST(SimTap, PowersUpInResetWithTdoReleased) {
    BoxFolder folder;
    auto box = folder.Open();
    EXPECT_EQ(box->GetTapState(), TapState::TestLogicReset);
    EXPECT_EQ(box->ReadPort(kBase + 1) & 0x10, 0x10); // nobody drives TDO: pull-up
    EXPECT_EQ(box->ReadPort(kBase + 2), 0xFF);
    EXPECT_EQ(box->ReadPort(0x278 + 1), 0xFF);
}

TEST(SimTap, FollowsTheStateDiagramOnRisingEdges) {
    BoxFolder folder;
    auto box = folder.Open();
    Cable cable{*box};
    cable.ResetToSelectDr();
    EXPECT_EQ(box->GetTapState(), TapState::SelectDrScan);
    // TMS only counts on the rising edge: moving it while TCK is high, or on the falling edge,
    // changes nothing.
    cable.Set(false, false, true);
    EXPECT_EQ(box->GetTapState(), TapState::CaptureDr);
    cable.Set(false, true, true);
    cable.Set(false, false, true);
    cable.Set(false, true, false);
    EXPECT_EQ(box->GetTapState(), TapState::CaptureDr);
    struct Step {
        bool tms;
        TapState after;
    };
    const Step walk[] = {
        {false, TapState::ShiftDr},     {true, TapState::Exit1Dr},        {false, TapState::PauseDr},
        {true, TapState::Exit2Dr},      {false, TapState::ShiftDr},       {true, TapState::Exit1Dr},
        {true, TapState::UpdateDr},     {true, TapState::SelectDrScan},   {true, TapState::SelectIrScan},
        {false, TapState::CaptureIr},   {true, TapState::Exit1Ir},        {false, TapState::PauseIr},
        {true, TapState::Exit2Ir},      {false, TapState::ShiftIr},       {true, TapState::Exit1Ir},
        {true, TapState::UpdateIr},     {false, TapState::RunTestIdle},   {true, TapState::SelectDrScan},
        {true, TapState::SelectIrScan}, {true, TapState::TestLogicReset}, {true, TapState::TestLogicReset},
        {false, TapState::RunTestIdle},
    };
    for (const Step& s : walk) {
        cable.Clock(false, s.tms);
        EXPECT_EQ(box->GetTapState(), s.after) << TapStateName(s.after);
    }
}

TEST(SimTap, ResetByTmsAndByNtrstSelectsBypass) {
    BoxFolder folder;
    auto box = folder.Open();
    Cable cable{*box};
    cable.ResetToSelectDr();
    cable.Instruction(0);
    EXPECT_EQ(box->Instruction(), 0);
    cable.ResetToSelectDr();
    EXPECT_EQ(box->Instruction(), 63);

    cable.Instruction(2);
    cable.Clock(false, false); // Capture-DR
    cable.Clock(false, false); // Shift-DR
    ASSERT_EQ(box->GetTapState(), TapState::ShiftDr);
    cable.ntrst = false;
    cable.Set(false, false, false);
    EXPECT_EQ(box->GetTapState(), TapState::TestLogicReset);
    EXPECT_EQ(box->Instruction(), 63);
    // nTRST held low: clocks with TMS low cannot leave reset.
    cable.Clock(false, false);
    cable.Clock(false, false);
    EXPECT_EQ(box->GetTapState(), TapState::TestLogicReset);
    EXPECT_EQ(cable.Tdo(), 1);
    cable.ntrst = true;
    cable.Clock(false, false);
    EXPECT_EQ(box->GetTapState(), TapState::RunTestIdle);
}

TEST(SimTap, InstructionRegisterCapturesBinary000001) {
    BoxFolder folder;
    auto box = folder.Open();
    Cable cable{*box};
    cable.ResetToSelectDr();
    EXPECT_EQ(cable.Instruction(0x2A), 0x01u);
    EXPECT_EQ(box->Instruction(), 0x2A);
    EXPECT_EQ(box->GetCounters().irUpdates, 1u);
}

TEST(SimTap, BypassIsOneStageCapturingZero) {
    BoxFolder folder;
    auto box = folder.Open();
    Cable cable{*box};
    cable.ResetToSelectDr();
    for (uint8_t code : {uint8_t{63}, uint8_t{1}, uint8_t{5}, uint8_t{0x3E}}) {
        cable.Instruction(code);
        const auto out = cable.ScanDr({1, 0, 1, 1, 0, 0, 1});
        EXPECT_EQ(out, (std::vector<uint8_t>{0, 1, 0, 1, 1, 0, 0})) << "instruction " << int(code);
    }
}

TEST(SimTap, BoundaryScanRegisterIs255CellsLong) {
    BoxFolder folder;
    auto box = folder.Open();
    Cable cable{*box};
    cable.ResetToSelectDr();
    cable.Instruction(2);
    // A walking one placed in cell 0 comes out after the 255 captured bits.
    std::vector<uint8_t> in(255 + 8, 0);
    in[0] = 1;
    cable.ScanDr(std::vector<uint8_t>(255, 0));
    const auto out = cable.ScanDr(in);
    std::vector<uint8_t> tail(out.begin() + 255, out.end());
    EXPECT_EQ(tail, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(SimTap, TdoDrivenOnlyInShiftStates) {
    BoxFolder folder;
    auto box = folder.Open();
    Cable cable{*box};
    cable.ResetToSelectDr();
    cable.Instruction(63);
    cable.Clock(false, false); // Capture-DR
    cable.Clock(false, false); // Shift-DR: presents the captured 0
    EXPECT_EQ(cable.Tdo(), 0);
    // TDO changes on the falling edge only: after the rising edge it still shows the old bit.
    cable.Set(true, false, false);
    cable.Set(true, false, true);
    EXPECT_EQ(cable.Tdo(), 0);
    cable.Set(true, false, false);
    EXPECT_EQ(cable.Tdo(), 1);
    cable.Clock(false, false);
    EXPECT_EQ(cable.Tdo(), 0);
    cable.Clock(false, true); // Exit1-DR: released
    EXPECT_EQ(cable.Tdo(), 1);
}

TEST(SimTap, AnswersOnlyAtItsBaseAddress) {
    Config config;
    config.portAddress = 0x278;
    BoxFolder folder(config);
    auto box = folder.Open();
    Cable wrong{*box, 0x378};
    wrong.ResetToSelectDr();
    EXPECT_EQ(box->GetTapState(), TapState::TestLogicReset);
    EXPECT_EQ(box->ReadPort(0x379), 0xFF);
    Cable right{*box, 0x278};
    right.ResetToSelectDr();
    EXPECT_EQ(box->GetTapState(), TapState::SelectDrScan);
    EXPECT_EQ(box->ReadPort(0x278), 0x09); // the data register reads back
}

} // namespace
} // namespace velmora::sim::test

namespace velmora::sim::test {
namespace {

// The port has a fast path (no faults, no trace) and a slow one; the same random but
// well-formed traffic (resets, instruction scans, long data scans with pauses) must give the
// same TDO, TAP state and board effects on both.
TEST(SimTap, FastAndSlowPortPathsAgree) {
    Config traced;
    traced.trace = true;
    BoxFolder fastFolder(Config{}, "_fast"), slowFolder(traced, "_slow");
    auto fast = fastFolder.Open();
    auto slow = slowFolder.Open();
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    int reads = 0;
    auto write = [&](bool tdi, bool tms, bool tck, bool ntrst = true) {
        const uint8_t v =
            static_cast<uint8_t>((tms ? 1 : 0) | (tck ? 2 : 0) | (tdi ? 4 : 0) | (ntrst ? 8 : 0));
        fast->WritePort(kBase, v);
        slow->WritePort(kBase, v);
    };
    auto clock = [&](bool tdi, bool tms) {
        write(tdi, tms, false);
        write(tdi, tms, true);
        write(tdi, tms, false);
        const uint8_t a = fast->ReadPort(kBase + 1), b = slow->ReadPort(kBase + 1);
        ++reads;
        EXPECT_EQ(a, b) << "read " << reads;
    };
    auto toSelectDr = [&] {
        for (int i = 0; i < 5; ++i)
            clock(false, true);
        clock(false, false);
        clock(false, true);
    };
    toSelectDr();
    for (int op = 0; op < 400; ++op) {
        const uint32_t kind = next() % 10;
        if (kind == 0) {
            toSelectDr();
        } else if (kind == 1) {
            write(false, false, false, false); // nTRST pulse
            write(false, false, true, false);
            toSelectDr();
        } else if (kind <= 3) {
            const uint8_t codes[] = {0, 2, 0, 2, 63, static_cast<uint8_t>(next() & 0x3F)};
            const uint8_t code = codes[next() % 6];
            clock(true, true);  // Select-IR-Scan
            clock(true, false); // Capture-IR
            clock(true, false); // Shift-IR
            for (int i = 0; i < 6; ++i)
                clock((code >> i) & 1, i == 5);
            clock(true, true); // Update-IR
            clock(true, true); // Select-DR-Scan
        } else {
            const int length = 1 + static_cast<int>(next() % 600);
            clock(true, false); // Capture-DR
            clock(true, false); // Shift-DR
            for (int i = 0; i < length; ++i) {
                const bool last = i + 1 == length;
                clock(next() & 1, last);
                if (!last && next() % 50 == 0) {
                    clock(false, true); // Exit1-DR to Pause-DR and back through Exit2-DR
                    clock(false, false);
                    clock(false, true);
                    clock(false, false);
                }
            }
            clock(false, true); // Update-DR
            clock(false, true); // Select-DR-Scan
        }
    }
    EXPECT_EQ(fast->GetTapState(), slow->GetTapState());
    EXPECT_EQ(fast->Instruction(), slow->Instruction());
    EXPECT_EQ(fast->GetCounters().drUpdates, slow->GetCounters().drUpdates);
    EXPECT_EQ(fast->ViolationCount(), slow->ViolationCount());
    EXPECT_EQ(fast->CycleLog(), slow->CycleLog());
    EXPECT_GT(fast->GetCounters().drUpdates, 100u);
}

} // namespace
} // namespace velmora::sim::test
