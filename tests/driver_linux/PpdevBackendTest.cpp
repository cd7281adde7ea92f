#include "driver/linux/PpdevBackend.h"

#include "FakeLinuxKernel.h"
#include "driver/PortDriver.h"
#include "driver/RecordingBackend.h"
#include "support/RecordingWindow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

namespace velmora {
namespace {

using ::testing::HasSubstr;

ScanBuffer FullScan(uint32_t port, uint8_t sample) {
    ScanBuffer request{};
    request.bitCount = 255;
    request.port = port;
    for (int i = 0; i < 255; ++i) {
        request.tdiBits[i] = static_cast<uint8_t>((i * 7) % 3 == 0);
        request.sampleMask[i] = sample;
    }
    return request;
}

// Two ports, the box's cable on the one at 378 behind a recording piece of hardware.
class PpdevFixture : public ::testing::Test {
protected:
    PpdevFixture() : kernel(std::make_shared<test::FakeLinuxKernel>()) {
        kernel->AddPort(0, 0x3BC);
        kernel->AddPort(1, 0x378, 0x778).hardware = &hardware;
        state.PortAddress = 0x378;
    }
    std::shared_ptr<test::FakeLinuxKernel> kernel;
    test::RecordingHardware hardware;
    AppState state;
    test::RecordingWindow window;
};

TEST_F(PpdevFixture, OpenFindsThePortByItsBaseAndClaimsItExclusively) {
    PpdevBackend backend(kernel, state);
    uint32_t error = 1;
    ASSERT_TRUE(backend.Open(window, error));
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(window.boxes.empty());
    EXPECT_TRUE(kernel->Claimed(1));
    EXPECT_EQ(backend.Describe(), "/dev/parport1 (port at 378)");
    std::vector<unsigned long> ioctls;
    for (const auto& call : kernel->calls)
        if (call.name == "ioctl")
            ioctls.push_back(call.request);
    EXPECT_EQ(ioctls, (std::vector<unsigned long>{PPEXCL, PPCLAIM}));

    backend.Close();
    EXPECT_FALSE(backend.IsOpen());
    EXPECT_EQ(kernel->IoctlCount(PPRELEASE), 1u);
    EXPECT_EQ(kernel->OpenDescriptors(), 0u);
    EXPECT_TRUE(hardware.log.empty()) << "opening and closing must not touch the port registers";

    // A second open, as LoadPortDriver does after a failure, works the same way.
    ASSERT_TRUE(backend.Open(window, error));
    backend.Close();
    EXPECT_EQ(kernel->OpenDescriptors(), 0u);
}

TEST_F(PpdevFixture, ByteRequestsReachOnlyThePortsOwnThreeRegisters) {
    PpdevBackend backend(kernel, state);
    uint32_t error = 0;
    ASSERT_TRUE(backend.Open(window, error));
    kernel->calls.clear();
    hardware.status = 0x5A;

    enum class Call : uint8_t { Pins, Tdo };
    const struct {
        Call call;
        uint32_t port;
        uint32_t result;
        unsigned long ioctl; // 0: no system call at all
    } cases[] = {
        {Call::Pins, 0x378, 0, PPWDATA}, {Call::Tdo, 0x379, 0, PPRSTATUS},
        {Call::Pins, 0x379, ENXIO, 0}, // the status register carries no pins
        {Call::Tdo, 0x378, ENXIO, 0},  // nor the data register TDO
        {Call::Pins, 0x37A, ENXIO, 0}, // the control register is not wired by the cable
        {Call::Pins, 0x37B, ENXIO, 0},   {Call::Tdo, 0x377, ENXIO, 0},
        {Call::Pins, 0x3BC, ENXIO, 0}, // the other port's data register
        {Call::Tdo, 0x778, ENXIO, 0},  // our own upper (ECP) registers
    };
    for (const auto& c : cases) {
        kernel->calls.clear();
        uint8_t status = 0xA5;
        const uint32_t result =
            c.call == Call::Pins ? backend.SetPins(c.port, 0x0B) : backend.SampleTdo(c.port, status);
        EXPECT_EQ(result, c.result) << std::hex << c.port;
        if (c.ioctl == 0) {
            EXPECT_TRUE(kernel->calls.empty()) << std::hex << c.port;
            EXPECT_EQ(status, 0xA5) << "a refused read leaves the status alone";
        } else {
            ASSERT_EQ(kernel->calls.size(), 1u) << "exactly one system call per port access";
            EXPECT_EQ(kernel->calls[0].request, c.ioctl);
        }
        if (c.call == Call::Tdo && c.result == 0) {
            EXPECT_EQ(status, 0x5A) << "the raw status byte";
        }
    }
    EXPECT_EQ(hardware.Addresses(), (std::set<uint32_t>{0x378, 0x379}));
    EXPECT_EQ(hardware.Written(), (std::vector<uint8_t>{0x0B}));
}

TEST_F(PpdevFixture, ScanWalksTheTapExactlyAsTheReferenceWithOneIoctlPerAccess) {
    PpdevBackend backend(kernel, state);
    uint32_t error = 0;
    ASSERT_TRUE(backend.Open(window, error));
    kernel->calls.clear();
    // TDO is bit 4 of the raw status byte: every other bit set, TDO low, then TDO alone high.
    for (uint8_t status : {uint8_t{0xEF}, uint8_t{0x10}}) {
        hardware.status = status;
        hardware.log.clear();
        kernel->calls.clear();
        ScanBuffer request = FullScan(0x378, 1);
        ASSERT_EQ(backend.Scan(request.View()), 0u);
        for (int i = 0; i < 255; ++i)
            ASSERT_EQ(request.tdoBits[i], status == 0x10 ? 1 : 0) << i;

        RecordingBackend reference;
        reference.readValue = [status](uint32_t) { return status; };
        uint32_t referenceError = 0;
        ASSERT_TRUE(reference.Open(window, referenceError));
        ScanBuffer expected = FullScan(0x378, 1);
        ASSERT_EQ(reference.Scan(expected.View()), 0u);
        ASSERT_EQ(hardware.log.size(), reference.accesses.size());
        for (size_t i = 0; i < hardware.log.size(); ++i) {
            const auto& a = reference.accesses[i];
            ASSERT_EQ(hardware.log[i], (test::RecordingHardware::Access{a.kind == PortAccess::Kind::Write,
                                                                        a.address, a.value}))
                << "access " << i;
        }
        EXPECT_EQ(kernel->calls.size(), 519u + 255u);
        EXPECT_EQ(kernel->IoctlCount(PPWDATA), 519u);
        EXPECT_EQ(kernel->IoctlCount(PPRSTATUS), 255u);
    }
}

TEST_F(PpdevFixture, RefusedScansTouchNothing) {
    PpdevBackend backend(kernel, state);
    uint32_t error = 0;
    const struct {
        uint32_t port;
        uint32_t bits;
        uint8_t ir;
        uint32_t result;
    } cases[] = {
        {0x378, 256, 0, EINVAL}, {0x378, 1, 0, EINVAL},  {0x378, 33, 1, EINVAL},
        {0, 255, 0, EINVAL},     {0x3BC, 255, 0, ENXIO}, {0x379, 255, 0, ENXIO},
    };
    ScanBuffer request = FullScan(0x378, 1);
    EXPECT_EQ(backend.Scan(request.View()), static_cast<uint32_t>(EBADF));
    ASSERT_TRUE(backend.Open(window, error));
    kernel->calls.clear();
    for (const auto& c : cases) {
        request = FullScan(c.port, 1);
        request.bitCount = c.bits;
        request.reg = c.ir ? ScanRegister::Instruction : ScanRegister::Data;
        std::memset(request.tdoBits, 0x55, sizeof request.tdoBits);
        EXPECT_EQ(backend.Scan(request.View()), c.result) << c.port << "/" << c.bits;
        EXPECT_EQ(request.tdoBits[0], 0x55);
    }
    EXPECT_TRUE(kernel->calls.empty());
    EXPECT_TRUE(hardware.log.empty());
}

TEST_F(PpdevFixture, ANamedDeviceIsOpenedAsItIsAndAnswersAtPortAddress) {
    // A card whose address the kernel does not publish.
    kernel->AddPort(2, 0).publishedInSysctl = false;
    kernel->Port(2).hardware = &hardware;
    kernel->hideIoportAddresses = true;
    state.PortAddress = 0xD000;
    PpdevBackend backend(kernel, state, "/dev/parport2");
    uint32_t error = 0;
    ASSERT_TRUE(backend.Open(window, error)) << window.BoxTexts()[0];
    EXPECT_TRUE(kernel->Claimed(2));
    ScanBuffer request = FullScan(0xD000, 0);
    EXPECT_EQ(backend.Scan(request.View()), 0u);
    EXPECT_EQ(hardware.log.size(), 519u);
    EXPECT_EQ(request.tdoBits[254], 8);
}

// Each reason Open can fail for: the code LoadPortDriver reports and what the box says.
struct OpenFailure {
    const char* name;
    void (*arrange)(test::FakeLinuxKernel& kernel, AppState& state);
    const char* device; // named device, or "" to search by PortAddress
    uint32_t code;
    std::vector<std::string> text;
};

void PrintTo(const OpenFailure& failure, std::ostream* os) {
    *os << failure.name;
}

class PpdevOpenFailures : public PpdevFixture, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(PpdevOpenFailures, ExplainWhatFailedAndWhatToDo) {
    const OpenFailure& f = GetParam();
    f.arrange(*kernel, state);
    auto backend = f.device[0] ? std::make_unique<PpdevBackend>(kernel, state, f.device)
                               : std::make_unique<PpdevBackend>(kernel, state);
    uint32_t error = 0;
    EXPECT_FALSE(backend->Open(window, error));
    EXPECT_FALSE(backend->IsOpen());
    EXPECT_EQ(error, f.code) << SystemErrorText(error);
    ASSERT_EQ(window.boxes.size(), 1u);
    for (const std::string& part : f.text)
        EXPECT_THAT(window.boxes[0].text, HasSubstr(part));
    EXPECT_EQ(window.boxes[0].icon, MsgIcon::Error);
    EXPECT_EQ(kernel->OpenDescriptors(), 0u) << "a failed open leaves no descriptor behind";
    EXPECT_TRUE(hardware.log.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, PpdevOpenFailures,
    ::testing::Values(
        OpenFailure{"NoPortAtThatBase",
                    [](test::FakeLinuxKernel&, AppState& s) { s.PortAddress = 0x278; },
                    "",
                    ENODEV,
                    {"There is no parallel port at address 278.", "/dev/parport0 at 3BC",
                     "/dev/parport1 at 378", "--port-access /dev/parportN"}},
        OpenFailure{"NoPortAtAll",
                    [](test::FakeLinuxKernel& k, AppState&) { k = test::FakeLinuxKernel(); },
                    "",
                    ENODEV,
                    {"address 378", "knows no parallel port", "modprobe parport_pc"}},
        OpenFailure{"NoAddressSet",
                    [](test::FakeLinuxKernel&, AppState& s) { s.PortAddress = 0; },
                    "",
                    ENODEV,
                    {"No parallel-port address is set."}},
        OpenFailure{"PpdevNotLoaded",
                    [](test::FakeLinuxKernel& k, AppState&) { k.ppdevLoaded = false; },
                    "",
                    ENOENT,
                    {"/dev/parport1 (port at 378)", "ppdev module is not loaded", "sudo modprobe ppdev"}},
        OpenFailure{"NodeWithoutDriver",
                    [](test::FakeLinuxKernel& k, AppState&) { k.openErrors["/dev/parport1"] = ENXIO; },
                    "",
                    ENXIO,
                    {"ppdev module is not loaded", "sudo modprobe ppdev"}},
        OpenFailure{"PermissionDenied",
                    [](test::FakeLinuxKernel& k, AppState&) { k.openErrors["/dev/parport1"] = EACCES; },
                    "",
                    EACCES,
                    {"Permission denied opening /dev/parport1 (port at 378)", "group lp", "usermod -aG lp"}},
        OpenFailure{"HeldByThePrinterDriver",
                    [](test::FakeLinuxKernel& k, AppState&) { k.Port(1).otherDriverRegistered = true; },
                    "",
                    EBUSY,
                    {"/dev/parport1 (port at 378) is busy", "printer driver lp", "sudo modprobe -r lp"}},
        OpenFailure{"NamedDeviceMissing",
                    [](test::FakeLinuxKernel&, AppState&) {},
                    "/dev/parport7",
                    ENOENT,
                    {"/dev/parport7 (port at 378) does not exist.", "/dev/parport1 at 378"}},
        OpenFailure{"NamedDeviceNotPpdev",
                    [](test::FakeLinuxKernel& k, AppState&) {
                        k.otherDevices["/dev/ttyS0"] = {4, 64};
                    },
                    "/dev/ttyS0",
                    ENOTTY,
                    {"/dev/ttyS0 (port at 378) is not a parallel-port device"}},
        OpenFailure{"NamedDeviceWithoutPort",
                    [](test::FakeLinuxKernel& k, AppState&) {
                        k.otherDevices["/dev/parport3"] = {99, 3};
                    },
                    "/dev/parport3",
                    ENODEV,
                    {"There is no parallel port behind /dev/parport3", "/dev/parport0 at 3BC"}}),
    [](const ::testing::TestParamInfo<OpenFailure>& param) { return std::string(param.param.name); });

TEST_F(PpdevFixture, AFailedOpenStillShowsTheDriverBoxesAfterItsOwn) {
    kernel->openErrors["/dev/parport1"] = EACCES;
    CPortDriver driver(window);
    driver.SetBackend(std::make_unique<PpdevBackend>(kernel, state));
    LoadPortDriver(state, driver, window);
    EXPECT_EQ(state.DriverLoaded, 0);
    ASSERT_EQ(window.boxes.size(), 3u);
    EXPECT_THAT(window.boxes[0].text, HasSubstr("group lp"));
    EXPECT_EQ(window.boxes[1].text, "Can not load VelmoraToolKernelDriver (VTKD)");
    EXPECT_EQ(window.boxes[2].caption, "GetLastError returned");
    EXPECT_EQ(window.boxes[2].text, SystemErrorText(EACCES));

    // Once the user is in the group, the next action that needs the port loads it.
    kernel->openErrors.clear();
    window.boxes.clear();
    LoadPortDriver(state, driver, window);
    EXPECT_EQ(state.DriverLoaded, 1);
    EXPECT_TRUE(window.boxes.empty());
}

} // namespace
} // namespace velmora
