// The 9x driver's dispatch over the VMM stand-in layer: this test supplies the port
// instructions and the completion service, and records what the driver asks of them.
#include "vtkd/kernel/vxd/vtkd_vxd.h"

#include "vtkd/kernel/vtkd_requests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct VmmCall {
    enum Kind { In, Out, Complete } kind;
    uint32_t value1; // port, or the completed event
    uint32_t value2; // the byte written or read
    bool operator==(const VmmCall&) const = default;
};

std::vector<VmmCall> g_calls;
uint8_t g_inValue = 0x5C;

} // namespace

extern "C" uint8_t VtkdVmmInByte(uint16_t port) {
    g_calls.push_back({VmmCall::In, port, g_inValue});
    return g_inValue;
}
extern "C" void VtkdVmmOutByte(uint16_t port, uint8_t value) {
    g_calls.push_back({VmmCall::Out, port, value});
}
extern "C" void VtkdVmmDiocCompletion(uint32_t ring0Event) {
    g_calls.push_back({VmmCall::Complete, ring0Event, 0});
}

namespace {

constexpr uint32_t kEvent = 0xC1A0E7u;

struct VxdTest : ::testing::Test {
    uint32_t overlapped[5] = {kEvent, 0, 0, 0, 0}; // the ring-0 event sits in the first field
    uint32_t bytesReturned = 0xDEADu;
    VtkdDiocParams params{};

    void SetUp() override { g_calls.clear(); }
    // One W32_DEVICEIOCONTROL through the control procedure, in place on `record`.
    uint32_t Send(uint32_t code, void* record, uint32_t size) {
        params.dwIoControlCode = code;
        params.lpvInBuffer = record;
        params.cbInBuffer = size;
        params.lpvOutBuffer = record;
        params.cbOutBuffer = size;
        params.lpcbBytesReturned = &bytesReturned;
        params.lpoOverlapped = overlapped;
        return VtkdControl(VTKD_W32_DEVICEIOCONTROL, &params);
    }
    static JtagScanRequest Scan(bool ir, uint32_t bits, uint32_t port) {
        JtagScanRequest r;
        std::memset(&r, 0x5A, sizeof r);
        r.IsIrScan = ir;
        r.BitCount = bits;
        r.Port = port;
        std::memset(r.SampleMask, 1, sizeof r.SampleMask);
        return r;
    }
};

TEST_F(VxdTest, ByteRequestsReachTheirPortAndComplete) {
    PortIoRequest w{0x0378u, 0xAABBCC3Fu};
    EXPECT_EQ(Send(IOCTL_VTKD_WRITE_PORT, &w, sizeof w), 0u);
    EXPECT_EQ(bytesReturned, 0u) << "a port write gives nothing back";
    PortIoRequest r{0x0379u, 0x11223344u};
    EXPECT_EQ(Send(IOCTL_VTKD_READ_PORT, &r, sizeof r), 0u);
    EXPECT_EQ(r.Value, 0x1122335Cu) << "only the lowest byte of Value is replaced";
    EXPECT_EQ(bytesReturned, sizeof r) << "a port read gives the record back";
    EXPECT_EQ(g_calls, (std::vector<VmmCall>{{VmmCall::Out, 0x0378, 0x3F},
                                             {VmmCall::Complete, kEvent, 0},
                                             {VmmCall::In, 0x0379, 0x5C},
                                             {VmmCall::Complete, kEvent, 0}}));
}

// The device must never reach the PC's own ports: the fixed system ports below 0x100 (the
// keyboard controller's reset line, the interrupt controllers, the timer), the PCI configuration
// ports 0xCF8-0xCFF, or an address above the 16-bit I/O space that the port instructions would
// cut down to one of those. A scan reaches Port and Port + 1, and both must be allowed.
TEST_F(VxdTest, RequestsReachOnlyAddressesAParallelPortCanHave) {
    struct Case {
        uint32_t port;
        bool bytesAllowed; // a write or read of Port
        bool scanAllowed;  // a scan on Port (and so Port + 1)
    };
    const Case cases[] = {
        {0x0378, true, true},       {0x0278, true, true},        {0x03BC, true, true},
        {0xE800, true, true},       {0x0100, true, true},        {0x00FF, false, false},
        {0x0064, false, false},     {0x0020, false, false},      {0x0000, false, false},
        {0x0CF7, true, false},      {0x0CF8, false, false},      {0x0CFC, false, false},
        {0x0CFF, false, false},     {0x0D00, true, true},        {0xFFFE, true, true},
        {0xFFFF, true, false},      {0x10000, false, false},     {0x10064, false, false},
        {0x12340378, false, false}, {0xFFFFFFFFu, false, false},
    };
    for (const Case& c : cases) {
        const std::string what = "port " + std::to_string(c.port);
        const uint32_t refused = 87u; // ERROR_INVALID_PARAMETER, as for a refused scan

        g_calls.clear();
        PortIoRequest w{c.port, 0x0Fu};
        EXPECT_EQ(Send(IOCTL_VTKD_WRITE_PORT, &w, sizeof w), c.bytesAllowed ? 0u : refused) << what;
        PortIoRequest r{c.port, 0x11223344u};
        EXPECT_EQ(Send(IOCTL_VTKD_READ_PORT, &r, sizeof r), c.bytesAllowed ? 0u : refused) << what;
        if (!c.bytesAllowed) {
            EXPECT_EQ(r.Value, 0x11223344u) << what;
            EXPECT_EQ(bytesReturned, 0u) << what;
            EXPECT_EQ(g_calls,
                      (std::vector<VmmCall>{{VmmCall::Complete, kEvent, 0}, {VmmCall::Complete, kEvent, 0}}))
                << what << ": refused without a port access";
        }

        g_calls.clear();
        const JtagScanRequest before = Scan(false, 8, c.port);
        JtagScanRequest scan = before;
        EXPECT_EQ(Send(IOCTL_VTKD_JTAG_SCAN, &scan, sizeof scan), c.scanAllowed ? 0u : refused) << what;
        if (!c.scanAllowed) {
            EXPECT_EQ(std::memcmp(&scan, &before, sizeof scan), 0) << what << ": TdoBits untouched";
            EXPECT_EQ(g_calls, (std::vector<VmmCall>{{VmmCall::Complete, kEvent, 0}})) << what;
        } else {
            EXPECT_EQ(bytesReturned, sizeof scan) << what;
        }
    }
}

TEST_F(VxdTest, IdentifyWritesTwoAndCompletes) {
    uint32_t record[2] = {0, 0x77u};
    EXPECT_EQ(Send(IOCTL_VTKD_IDENTIFY, record, sizeof record), 0u);
    EXPECT_EQ(record[0], 2u);
    EXPECT_EQ(bytesReturned, 4u) << "only the four bytes written are reported";
    EXPECT_EQ(record[1], 0x77u);
    EXPECT_EQ(g_calls, (std::vector<VmmCall>{{VmmCall::Complete, kEvent, 0}}));
}

TEST_F(VxdTest, ScanWalksThePortsAndRefusalsTouchNothing) {
    JtagScanRequest ok = Scan(true, 6, 0x0378u);
    EXPECT_EQ(Send(IOCTL_VTKD_JTAG_SCAN, &ok, sizeof ok), 0u);
    size_t writes = 0;
    for (const VmmCall& c : g_calls) {
        if (c.kind == VmmCall::Out) {
            EXPECT_EQ(c.value1, 0x0378u);
            ++writes;
        } else if (c.kind == VmmCall::In) {
            EXPECT_EQ(c.value1, 0x0379u);
        }
    }
    EXPECT_EQ(writes, 23u) << "a 6-bit instruction scan";
    EXPECT_EQ(g_calls.back(), (VmmCall{VmmCall::Complete, kEvent, 0}));
    EXPECT_EQ(ok.TdoBits[0], 1) << "status 0x5C has bit 4 set";

    for (const JtagScanRequest& bad : {Scan(false, 256, 0x378), Scan(true, 33, 0x378), Scan(false, 8, 0)}) {
        g_calls.clear();
        JtagScanRequest r = bad;
        EXPECT_EQ(Send(IOCTL_VTKD_JTAG_SCAN, &r, sizeof r), 87u);
        EXPECT_EQ(std::memcmp(&r, &bad, sizeof r), 0) << "TdoBits untouched";
        EXPECT_EQ(g_calls, (std::vector<VmmCall>{{VmmCall::Complete, kEvent, 0}})) << "no port access";
    }
}

TEST_F(VxdTest, UnknownCodesShortBuffersAndNotifications) {
    PortIoRequest w{0x378, 0x01};
    EXPECT_EQ(Send(0x22E410u, &w, sizeof w), 50u) << "unknown code: ERROR_NOT_SUPPORTED";
    EXPECT_EQ(Send(VTKD_DIOC_OPEN, &w, sizeof w), 0u) << "the open succeeds";
    EXPECT_EQ(Send(VTKD_DIOC_CLOSEHANDLE, &w, sizeof w), 0u);
    // A record shorter than its code needs would have the driver write past the caller's buffer.
    JtagScanRequest scan = Scan(false, 8, 0x378);
    EXPECT_EQ(Send(IOCTL_VTKD_JTAG_SCAN, &scan, sizeof scan - 1), 122u);
    EXPECT_EQ(Send(IOCTL_VTKD_WRITE_PORT, &w, 7), 122u);
    EXPECT_EQ(Send(IOCTL_VTKD_IDENTIFY, &w, 3), 122u);
    // The input must hold the whole record the driver reads, even when the output is long enough.
    Send(IOCTL_VTKD_WRITE_PORT, &w, sizeof w); // sets both lengths
    g_calls.clear();
    params.cbInBuffer = sizeof w - 1;
    EXPECT_EQ(VtkdControl(VTKD_W32_DEVICEIOCONTROL, &params), 122u);
    params.cbInBuffer = 0;
    params.dwIoControlCode = IOCTL_VTKD_JTAG_SCAN;
    params.lpvOutBuffer = &scan;
    params.cbOutBuffer = sizeof scan;
    EXPECT_EQ(VtkdControl(VTKD_W32_DEVICEIOCONTROL, &params), 122u);
    EXPECT_TRUE(g_calls.empty()) << "nothing touched, nothing completed";
    params.lpvOutBuffer = &w;

    // Without an overlapped record there is no event to signal; the request still runs.
    params.lpoOverlapped = nullptr;
    params.cbInBuffer = sizeof w;
    params.cbOutBuffer = sizeof w;
    EXPECT_EQ(VtkdW32DeviceIoControl(IOCTL_VTKD_WRITE_PORT, &params), 0u);
    EXPECT_EQ(g_calls, (std::vector<VmmCall>{{VmmCall::Out, 0x0378, 0x01}}));
}

TEST_F(VxdTest, ControlMessagesAndTheDescriptorBlock) {
    EXPECT_EQ(VtkdControl(VTKD_SYS_DYNAMIC_DEVICE_INIT, nullptr), 0u);
    EXPECT_EQ(VtkdControl(VTKD_SYS_DYNAMIC_DEVICE_EXIT, nullptr), 0u);
    EXPECT_EQ(VtkdControl(0x05u, nullptr), 0u) << "other messages succeed, doing nothing";
    EXPECT_TRUE(g_calls.empty());

    EXPECT_EQ(VTKD_DDB.SdkVersion, 0x040A);
    EXPECT_EQ(VTKD_DDB.ReqDeviceNumber, VTKD_UNDEFINED_DEVICE_ID);
    EXPECT_EQ(VTKD_DDB.DevMajorVersion, 1);
    EXPECT_EQ(VTKD_DDB.DevMinorVersion, 0);
    EXPECT_EQ(VTKD_DDB.Flags, 0);
    EXPECT_EQ(std::string(VTKD_DDB.Name, 8), "VTKD    ");
    EXPECT_EQ(VTKD_DDB.InitOrder, VTKD_UNDEFINED_INIT_ORDER);
    EXPECT_EQ(VTKD_DDB.ControlProc, &VtkdControl);
    EXPECT_EQ(VTKD_DDB.V86ApiProc, nullptr);
    EXPECT_EQ(VTKD_DDB.PmApiProc, nullptr);
    EXPECT_EQ(VTKD_DDB.ServiceTable, nullptr);
    EXPECT_EQ(VTKD_DDB.ServiceTableSize, 0u);
}

} // namespace
