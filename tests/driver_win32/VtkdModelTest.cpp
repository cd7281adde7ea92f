// The whole program on Windows over the test build of the driver, whose ports drive a cable and a
// TAP in BYPASS inside the driver: the main window's "Test JTAG" goes from the program through the
// service manager, the device and the driver's requests and back; a fast scan is shifted through
// the bypass register in the driver; refused scans touch no port; and the window's destruction
// resets the TAP, then removes the service only when this run installed it.
#include "ServiceRig.h"

#include "app/MainDlg.h"
#include "driver/PortDriver.h"
#include "driver/win32/VtkdDriverBackend.h"
#include "resources/ResourceIds.h"
#include "support/RecordingWindow.h"
#include "ui_dialogs/DialogRig.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace velmora {
namespace {

using test::ServiceState;

constexpr uint32_t kPort = 0x378;

// What reached the driver, in order: the bytes written to the data register and the closes.
struct Traffic {
    std::vector<int> events; // a byte written, or kClosed
    static constexpr int kClosed = -1;
    bool serviceRunningAtClose = false;
};

// The program's Windows back end, watched from outside.
class WatchedBackend : public ICable {
public:
    explicit WatchedBackend(Traffic& traffic) : traffic_(traffic) {}
    bool Open(IMessageBoxes& boxes, uint32_t& errorCode) override { return inner_.Open(boxes, errorCode); }
    void Close() override {
        if (inner_.IsOpen()) {
            traffic_.events.push_back(Traffic::kClosed);
            traffic_.serviceRunningAtClose = test::QueryVtkdService() == ServiceState::Running;
        }
        inner_.Close();
    }
    bool IsOpen() const override { return inner_.IsOpen(); }
    uint32_t SetPins(uint32_t port, uint8_t pins) override {
        traffic_.events.push_back(pins);
        return inner_.SetPins(port, pins);
    }
    uint32_t SampleTdo(uint32_t port, uint8_t& status) override { return inner_.SampleTdo(port, status); }
    uint32_t Scan(const JtagScan& scan) override { return inner_.Scan(scan); }
    RequestCall LastCall() const override { return inner_.LastCall(); }
    std::string Describe() const override { return inner_.Describe(); }

private:
    VtkdDriverBackend inner_;
    Traffic& traffic_;
};

struct WindowRig : test::HeadlessUi {
    AppState state;
    Traffic traffic;
    struct Ticks : ITickCounter {
        uint32_t GetTickCount() override { return ::GetTickCount(); }
    } ticks;
    std::unique_ptr<CMainDlg> main;

    void Open(test::TempFolder& work) {
        work.Write("VelmoraTool.ini", "[LPT]\nAddress=378\n[VELMORA]\nModelcode=9F04\n");
        main = std::make_unique<CMainDlg>(
            ui, state, ticks, [this](const AppState&) { return std::make_unique<WatchedBackend>(traffic); });
        ui.Open(*main);
    }
    // Destroys the window; returns everything that reached the driver.
    std::vector<int> Destroy() {
        main.reset();
        return traffic.events;
    }
    std::string Transcript() {
        std::vector<MessageBoxRequest> boxes;
        for (const auto& b : ui.Responder().boxes)
            boxes.push_back(b.request);
        return test::Transcript(boxes);
    }
};

// The bytes of a TAP reset with nTRST wired: one clock with nTRST low, five with TMS high, then
// Run-Test/Idle and Select-DR-Scan; each clock is TCK low, high, low.
std::vector<int> ResetBytes() {
    std::vector<int> bytes;
    auto clock = [&](int tms, int ntrst) {
        const int base = (tms ? 0x01 : 0) | (ntrst ? 0x08 : 0);
        bytes.insert(bytes.end(), {base, base | 0x02, base});
    };
    clock(1, 0);
    for (int i = 0; i < 5; ++i)
        clock(1, 1);
    clock(0, 1);
    clock(1, 1);
    return bytes;
}

bool EndsWithResetThenClose(const std::vector<int>& events) {
    std::vector<int> expected = ResetBytes();
    expected.push_back(Traffic::kClosed);
    return events.size() >= expected.size() &&
           std::equal(expected.begin(), expected.end(), events.end() - static_cast<long>(expected.size()));
}

class VtkdModel : public test::ServiceFixture {};

TEST_F(VtkdModel, TestJtagPassesThroughTheWholeWindowsStackAndClosingTheWindowRemovesTheService) {
    WindowRig rig;
    rig.Open(work);
    rig.user.Click(res::IDC_TESTJTAG);
    ASSERT_FALSE(rig.ui.Responder().boxes.empty());
    EXPECT_EQ(rig.ui.Responder().boxes.back().request.text,
              "Passthrutest was successful (TMS, TCK, TDI and TDO are working).\n"
              "Resettest was successful (nTRST is working).")
        << rig.Transcript();
    EXPECT_EQ(rig.ui.Responder().boxes.size(), 1u) << rig.Transcript();
    EXPECT_EQ(rig.state.DriverLoaded, 1);
    EXPECT_EQ(test::QueryVtkdService(), ServiceState::Running);

    const std::vector<int> events = rig.Destroy();
    EXPECT_TRUE(EndsWithResetThenClose(events))
        << "the TAP is reset while the driver is open, then it is closed";
    EXPECT_TRUE(rig.traffic.serviceRunningAtClose);
    EXPECT_TRUE(test::AwaitVtkdService(ServiceState::Absent))
        << "this run installed the service: it is removed";
    EXPECT_FALSE(DriverFileLeft());
}

TEST_F(VtkdModel, ClosingTheWindowLeavesAServiceThisRunDidNotInstall) {
    PreRegister(test::kCarriedDriver, true);
    WindowRig rig;
    rig.Open(work);
    rig.user.Click(res::IDC_TESTJTAG);
    EXPECT_EQ(rig.state.DriverLoaded, 1) << rig.Transcript();
    EXPECT_TRUE(EndsWithResetThenClose(rig.Destroy()));
    EXPECT_EQ(test::QueryVtkdService(), ServiceState::Running);
}

TEST_F(VtkdModel, ClosingTheWindowBeforeAnyLoadMakesNoRequestAndNoServiceCall) {
    WindowRig rig;
    rig.Open(work);
    EXPECT_TRUE(rig.Destroy().empty());
    EXPECT_EQ(test::QueryVtkdService(), ServiceState::Absent);
}

TEST_F(VtkdModel, AFastScanShiftsThroughTheBypassRegisterAndRefusedScansTouchNoPort) {
    test::RecordingWindow window;
    CPortDriver driver(window);
    driver.SetBackend(std::make_unique<VtkdDriverBackend>());
    ASSERT_EQ(driver.Open(), 1);

    // From reset to Select-DR-Scan (TMS 0, then 1), nTRST high.
    for (uint8_t tms : {0, 1}) {
        driver.VtKdWritePort(kPort, static_cast<uint8_t>(0x08 | tms));
        driver.VtKdWritePort(kPort, static_cast<uint8_t>(0x0A | tms));
        driver.VtKdWritePort(kPort, static_cast<uint8_t>(0x08 | tms));
    }
    ScanBuffer dr;
    dr.bitCount = 8;
    dr.port = kPort;
    const uint8_t in[8] = {1, 0, 0, 1, 1, 0, 1, 0};
    std::memcpy(dr.tdiBits, in, sizeof in);
    std::memset(dr.sampleMask, 1, 7);
    ASSERT_EQ(driver.VtKdJtagDataReg(dr), 1) << test::Transcript(window.boxes);
    const uint8_t out[8] = {0, 1, 0, 0, 1, 1, 0, 8};
    EXPECT_EQ(std::memcmp(dr.tdoBits, out, sizeof out), 0)
        << "captured 0, then TDI one bit late; 8 where not sampled";

    // A known byte on the data register; refused scans must leave it (and the register's
    // address) as it is.
    driver.VtKdWritePort(kPort, 0x05);
    HANDLE device = test::OpenVtkdDevice();
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    // Besides Port 0 and a bit count out of range: addresses no parallel port has (the scan also
    // reads Port + 1, which for 0xCF7 is a PCI configuration port).
    for (const auto& [bits, port] : {std::pair<uint32_t, uint32_t>{8, 0},
                                     {256, kPort},
                                     {8, 0x60},
                                     {8, 0xCF7},
                                     {8, 0xCF8},
                                     {8, 0x10378}}) {
        JtagScanRequest bad;
        std::memset(&bad, 0, sizeof bad);
        bad.BitCount = bits;
        bad.Port = port;
        DWORD bytes = 0;
        EXPECT_FALSE(DeviceIoControl(device, IOCTL_VTKD_JTAG_SCAN, &bad, sizeof bad, &bad, sizeof bad, &bytes,
                                     nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // Byte writes to the system ports are refused the same way; one that got through would move
    // the model's data register to that address.
    for (const uint32_t port : {0x64u, 0xCF9u, 0x10378u}) {
        PortIoRequest write{port, 0xFEu};
        DWORD written = 0;
        EXPECT_FALSE(DeviceIoControl(device, IOCTL_VTKD_WRITE_PORT, &write, sizeof write, &write,
                                     sizeof write, &written, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << port;
    }
    // A port write the driver takes gives nothing back.
    PortIoRequest again{kPort, 0x05};
    DWORD none = 99;
    ASSERT_TRUE(DeviceIoControl(device, IOCTL_VTKD_WRITE_PORT, &again, sizeof again, &again, sizeof again,
                                &none, nullptr));
    EXPECT_EQ(none, 0u);
    // A port read replaces only the lowest byte of Value.
    PortIoRequest read{kPort, 0x11223344u};
    DWORD bytes = 0;
    ASSERT_TRUE(DeviceIoControl(device, IOCTL_VTKD_READ_PORT, &read, sizeof read, &read, sizeof read, &bytes,
                                nullptr));
    EXPECT_EQ(read.Value, 0x11223305u);
    EXPECT_EQ(bytes, sizeof read);
    CloseHandle(device);
    EXPECT_EQ(driver.VtKdReadPort(kPort), 0x05) << "a refused request wrote to a port";
    EXPECT_TRUE(window.boxes.empty()) << test::Transcript(window.boxes);
    driver.Close();
    EXPECT_TRUE(test::AwaitVtkdService(ServiceState::Absent));
}

} // namespace
} // namespace velmora
