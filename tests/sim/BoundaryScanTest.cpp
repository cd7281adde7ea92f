// The boundary-scan register against the board: preload, EXTEST, the capture pipeline and the
// power-up state of the update stage.
#include "SimHarness.h"

#include "sim/Tables.h"

namespace velmora::sim::test {
namespace {

bool Has(const Box& box, ViolationKind kind) {
    for (const Violation& v : box.Violations())
        if (v.kind == kind)
            return true;
    return false;
}

TEST(SimBoundaryScan, CellMapAndSectorTablesPassTheirSelfCheck) {
    EXPECT_EQ(SelfCheckTables(), "");
}

TEST(SimBoundaryScan, CellMapMatchesTheBoardWiring) {
    const CellMap& m = Cells();
    for (int k = 0; k < 22; ++k)
        EXPECT_EQ(m.address[k].value, cell::AddressValue(k)) << "A" << k;
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(m.data[k].input, cell::DataInput(k)) << "D" << k;
    EXPECT_EQ(m.latchSelect, cell::LatchSelect);
    EXPECT_EQ(SectorAt(9).start, 0x18000u);
    EXPECT_EQ(SectorAt(39).start + SectorAt(39).size, 0x200000u);
}

TEST(SimBoundaryScan, SamplePreloadLeavesThePinsWithTheCpu) {
    BoxFolder folder;
    auto box = folder.Open();
    Master m{*box};
    m.cable.ResetToSelectDr();
    m.cable.Instruction(2);
    // A write cycle pattern preloaded in SAMPLE/PRELOAD reaches nobody.
    m.Select(0);
    m.Write(0x5555, 0xAAAA);
    EXPECT_TRUE(box->CycleLog().empty());
    EXPECT_EQ(box->GetCounters().chip[0].writeCycles, 0u);
    // The capture shows the idle bus: nothing drives the data lines, the pull-ups win.
    EXPECT_EQ(DataOf(m.Exchange()), 0xFFFF);
    EXPECT_EQ(box->ViolationCount(), 0u);
}

TEST(SimBoundaryScan, CaptureShowsThePinsOfThePreviousUpdate) {
    BoxFolder folder;
    auto box = folder.Open();
    Master m{*box};
    m.EnterExtest();
    m.img = SafeImage();
    DriveData(m.img, 0x1234);
    const uint16_t before = DataOf(m.Exchange()); // captured before this pattern was applied
    EXPECT_EQ(before, 0xFFFF);
    DriveData(m.img, 0xBEEF);
    EXPECT_EQ(DataOf(m.Exchange()), 0x1234);
    ReleaseData(m.img);
    EXPECT_EQ(DataOf(m.Exchange()), 0xBEEF);
    EXPECT_EQ(DataOf(m.Exchange()), 0xFFFF);
}

TEST(SimBoundaryScan, ExtestWithoutPreloadDrivesTheWorstState) {
    BoxFolder folder;
    auto box = folder.Open();
    Cable cable{*box};
    cable.ResetToSelectDr();
    cable.Instruction(0); // straight into EXTEST: every enable 1, every value 0
    // Both chips selected with OE and WE low; with WE low they do not output, so the CPU's
    // driven-low data lines meet no other driver.
    int oeWe = 0;
    for (const Violation& v : box->Violations())
        oeWe += v.kind == ViolationKind::OeWeLowTogether;
    EXPECT_EQ(oeWe, 2);
    EXPECT_FALSE(Has(*box, ViolationKind::DataBusContention));
    EXPECT_FALSE(Has(*box, ViolationKind::BothChipsSelected));
}

TEST(SimBoundaryScan, LeavingExtestGivesThePinsBack) {
    BoxFolder folder;
    auto box = folder.Open();
    Master m{*box};
    m.EnterExtest();
    DriveData(m.img, 0x0F0F);
    m.Exchange();
    EXPECT_EQ(DataOf(m.Exchange()), 0x0F0F);
    m.cable.ResetToSelectDr(); // Test-Logic-Reset: the CPU owns its pins again
    m.cable.Instruction(2);
    EXPECT_EQ(DataOf(m.Exchange()), 0xFFFF);
}

} // namespace
} // namespace velmora::sim::test
