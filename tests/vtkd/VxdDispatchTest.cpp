// The 9x driver's dispatch over the VMM stand-in layer: this test supplies the port
// instructions and the completion service, and records what the driver asks of them.
#include "vtkd/kernel/vxd/vtkd_vxd.h"

#include "vtkd/kernel/vtkd_requests.h"

#include <gtest/gtest.h>

#include <cstring>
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
extern "C" void VtkdVmmOutByte(uint16_t port, uint8_t value) { g_calls.push_back({VmmCall::Out, port, value}); }
extern "C" void VtkdVmmDiocCompletion(uint32_t ring0Event) { g_calls.push_back({VmmCall::Complete, ring0Event, 0}); }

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

TEST_F(VxdTest, ByteRequestsUseTheLow16BitsOfPortAndComplete) {
    PortIoRequest w{0x12340378u, 0xAABBCC3Fu};
    EXPECT_EQ(Send(IOCTL_VTKD_WRITE_PORT, &w, sizeof w), 0u);
    PortIoRequest r{0xFFFF0379u, 0x11223344u};
    EXPECT_EQ(Send(IOCTL_VTKD_READ_PORT, &r, sizeof r), 0u);
    EXPECT_EQ(r.Value, 0x1122335Cu) << "only the lowest byte of Value is replaced";
    EXPECT_EQ(g_calls, (std::vector<VmmCall>{{VmmCall::Out, 0x0378, 0x3F},
                                             {VmmCall::Complete, kEvent, 0},
                                             {VmmCall::In, 0x0379, 0x5C},
                                             {VmmCall::Complete, kEvent, 0}}));
    EXPECT_EQ(bytesReturned, 0xDEADu) << "the bytes-returned count is not written";
}

TEST_F(VxdTest, IdentifyWritesTwoAndCompletes) {
    uint32_t record[2] = {0, 0x77u};
    EXPECT_EQ(Send(IOCTL_VTKD_IDENTIFY, record, sizeof record), 0u);
    EXPECT_EQ(record[0], 2u);
    EXPECT_EQ(record[1], 0x77u);
    EXPECT_EQ(g_calls, (std::vector<VmmCall>{{VmmCall::Complete, kEvent, 0}}));
}

TEST_F(VxdTest, ScanWalksThePortsAndRefusalsTouchNothing) {
    JtagScanRequest ok = Scan(true, 6, 0x10378u);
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
    EXPECT_TRUE(g_calls.empty()) << "nothing touched, nothing completed";

    // Without an overlapped record there is no event to signal; the request still runs.
    params.lpoOverlapped = nullptr;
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
