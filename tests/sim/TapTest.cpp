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
