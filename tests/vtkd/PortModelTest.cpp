// The cable-and-TAP model that the NT driver's test build answers its port requests from: the
// program's own connection test must pass through it with both stages, as on a working box.
#include "driver/PortDriver.h"
#include "driver/ScanWalk.h"
#include "jtag/JtagTest.h"
#include "vtkd/kernel/vtkd_port_model.h"

#include "support/RecordingWindow.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velmora {
namespace {

constexpr uint32_t kPort = 0x378;

class ModelBackend : public ICable {
public:
    ModelBackend() { VtkdPortModelReset(&model); }
    bool Open(IMessageBoxes&, uint32_t&) override { return open_ = true; }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    uint32_t SetPins(uint32_t port, uint8_t pins) override {
        VtkdPortModelWrite(&model, port, pins);
        return 0;
    }
    uint32_t SampleTdo(uint32_t port, uint8_t& status) override {
        status = VtkdPortModelRead(&model, port);
        return 0;
    }
    uint32_t Scan(const JtagScan& scan) override { return WalkScan(io_, scan); }
    std::string Describe() const override { return "port model"; }

    VtkdPortModel model{};

private:
    VtkdPortAccess io_{VtkdPortModelWrite, VtkdPortModelRead, &model};
    bool open_ = false;
};

TEST(PortModel, ConnectionTestPassesBothStages) {
    test::RecordingWindow window;
    CPortDriver driver(window);
    driver.SetBackend(std::make_unique<ModelBackend>());
    AppState state;
    state.PortAddress = kPort;
    JtagCable cable(state, driver, window);
    EXPECT_EQ(TestJtagConnection(cable), JtagTestResult::Passed);
    EXPECT_TRUE(window.boxes.empty());
}

TEST(PortModel, FastScansThroughInstructionAndBypassRegisters) {
    ModelBackend port;
    // Bring the TAP from reset to Select-DR-Scan: TMS 0 (Run-Test/Idle), then TMS 1.
    for (uint8_t tms : {0, 1}) {
        VtkdPortModelWrite(&port.model, kPort, static_cast<uint8_t>(0x08 | tms));
        VtkdPortModelWrite(&port.model, kPort, static_cast<uint8_t>(0x0A | tms));
        VtkdPortModelWrite(&port.model, kPort, static_cast<uint8_t>(0x08 | tms));
    }
    ScanBuffer ir;
    ir = ScanBuffer{};
    ir.reg = ScanRegister::Instruction;
    ir.bitCount = 6;
    ir.port = kPort;
    std::memset(ir.tdiBits, 1, 6);
    std::memset(ir.sampleMask, 1, 6);
    ASSERT_EQ(port.Scan(ir.View()), 0u);
    const uint8_t capturedIr[6] = {1, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(ir.tdoBits, capturedIr, 6), 0) << "the instruction register captures 01";

    ScanBuffer dr;
    dr = ScanBuffer{};
    dr.bitCount = 8;
    dr.port = kPort;
    const uint8_t in[8] = {1, 0, 1, 1, 0, 0, 1, 0};
    std::memcpy(dr.tdiBits, in, 8);
    std::memset(dr.sampleMask, 1, 8);
    ASSERT_EQ(port.Scan(dr.View()), 0u);
    const uint8_t out[8] = {0, 1, 0, 1, 1, 0, 0, 1};
    EXPECT_EQ(std::memcmp(dr.tdoBits, out, 8), 0) << "bypass: captured 0, then TDI one bit late";
    EXPECT_EQ(VtkdPortModelRead(&port.model, kPort + 1), 0x10) << "TDO not driven outside a shift reads high";
}

} // namespace
} // namespace velmora
