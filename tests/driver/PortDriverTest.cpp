// CPortDriver over the recording back end: the byte requests, the scan's success rule and its
// boxes, and bringing the driver up with LoadPortDriver.
#include "driver/PortDriver.h"
#include "core/Format.h"
#include "core/SystemCodes.h"
#include "driver/RecordingBackend.h"

#include "support/RecordingWindow.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace velmora {
namespace {

using test::RecordingWindow;

struct DriverFixture : ::testing::Test {
    RecordingWindow window;
    CPortDriver driver{window};
    RecordingBackend* port = nullptr;
    AppState state;

    void UseRecordingPort() {
        auto backend = std::make_unique<RecordingBackend>();
        port = backend.get();
        driver.SetBackend(std::move(backend));
    }
    void OpenRecordingPort() {
        UseRecordingPort();
        ASSERT_EQ(driver.Open(), 1);
    }
    static ScanBuffer Scan(uint32_t bits, uint32_t portAddress = 0x378) {
        ScanBuffer r{};
        r.bitCount = bits;
        r.port = portAddress;
        std::memset(r.tdoBits, 0x5A, sizeof r.tdoBits);
        return r;
    }
};

TEST_F(DriverFixture, NothingOpenMeansNoRequestAndZeroResults) {
    EXPECT_EQ(driver.Open(), 0) << "no back end chosen";
    EXPECT_EQ(driver.LastErrorCode(), kSysNoDevice);
    UseRecordingPort(); // chosen but not opened
    EXPECT_EQ(driver.VtKdWritePort(0x378, 0x0F), 0);
    EXPECT_EQ(driver.VtKdReadPort(0x379), 0);
    ScanBuffer r = Scan(8);
    EXPECT_EQ(driver.VtKdJtagDataReg(r), 0);
    EXPECT_TRUE(port->calls.empty());
    EXPECT_TRUE(window.boxes.empty()) << "a scan with no driver fails without a message";
}

TEST_F(DriverFixture, ByteRequestsUseTheMemberRecordAndKeepItsUpperBytes) {
    OpenRecordingPort();
    port->readValue = [](uint32_t) { return uint8_t{0xA7}; };
    driver.PortIoRequest.Value = 0x12345678;
    EXPECT_EQ(driver.VtKdWritePort(0x378, 0x0B), 1);
    EXPECT_EQ(driver.PortIoRequest.Port, 0x378u);
    EXPECT_EQ(driver.PortIoRequest.Value, 0x1234560Bu);
    EXPECT_EQ(driver.VtKdReadPort(0x379), 0xA7);
    EXPECT_EQ(driver.PortIoRequest.Value, 0x123456A7u) << "Value keeps the last byte read";
    EXPECT_EQ(port->accesses, (std::vector<PortAccess>{{PortAccess::Kind::Write, 0x378, 0x0B},
                                                       {PortAccess::Kind::Read, 0x379, 0xA7}}));
}

// A port write or read the back end refuses is reported to the caller with its code, after the
// system's text for it; the next request that succeeds clears the report.
TEST_F(DriverFixture, RefusedByteRequestsShowTheSystemTextAndReportTheirCode) {
    OpenRecordingPort();
    port->readValue = [](uint32_t) { return uint8_t{0xA7}; };
    driver.PortIoRequest.Value = 0x12345666;
    port->failFrom = 0;
    port->requestError = kSysIoError;
    EXPECT_EQ(driver.VtKdWritePort(0x378, 0x0B), 0);
    EXPECT_EQ(driver.PortRequestError(), kSysIoError);
    EXPECT_EQ(driver.VtKdReadPort(0x379), 0x0B) << "a failed read returns whatever Value held";
    EXPECT_EQ(driver.PortRequestError(), kSysIoError);
    EXPECT_EQ(driver.PortIoRequest.Value, 0x1234560Bu);
    EXPECT_TRUE(port->accesses.empty()) << "the refused requests reached no port";
    ASSERT_EQ(window.boxes.size(), 2u);
    for (const MessageBoxRequest& b : window.boxes) {
        EXPECT_EQ(b.text, SystemErrorText(kSysIoError));
        EXPECT_EQ(b.caption, "Error");
        EXPECT_EQ(b.icon, MsgIcon::Information);
        EXPECT_FALSE(b.ownedByMainWindow);
    }

    port->requestError = 0;
    EXPECT_EQ(driver.VtKdReadPort(0x379), 0xA7);
    EXPECT_EQ(driver.PortRequestError(), 0u);
    port->requestError = kSysIoError;
    EXPECT_EQ(driver.VtKdWritePort(0x378, 0x0B), 0);
    driver.Close(); // nothing open: no request, so nothing failed
    EXPECT_EQ(driver.VtKdWritePort(0x378, 0x0B), 0);
    EXPECT_EQ(driver.PortRequestError(), 0u);
    EXPECT_EQ(driver.VtKdReadPort(0x379), 0);
    EXPECT_EQ(driver.PortRequestError(), 0u);
    EXPECT_EQ(window.boxes.size(), 3u);
}

TEST_F(DriverFixture, GoodScanSucceedsWhateverErrnoHeld) {
    OpenRecordingPort();
    ScanBuffer r = Scan(16);
    r.sampleMask[3] = 1;
    // A stale errno (never cleared on success) must not fail a good scan.
    errno = EINVAL;
    EXPECT_EQ(driver.VtKdJtagDataReg(r), 1);
    EXPECT_TRUE(window.boxes.empty());
    EXPECT_EQ(r.tdoBits[3], 1) << "nothing attached: TDO floats high";
    EXPECT_EQ(r.tdoBits[4], 8);
    EXPECT_EQ(r.tdoBits[16], 0x5A);
}

// The rest of a failed scan's boxes and the end of the program: ScanFailureTest.cpp.
TEST_F(DriverFixture, RefusedScanShowsTheRequestsOwnCode) {
    OpenRecordingPort();
    ScanBuffer r = Scan(256);
    errno = 0;
    EXPECT_EQ(driver.VtKdJtagDataReg(r), 0);
    EXPECT_EQ(driver.LastErrorCode(), kSysInvalidParameter);
    ASSERT_EQ(window.boxes.size(), 3u);
    const auto& b = window.boxes;
    EXPECT_EQ(b[0].text, "2BufferLen: 256");
    EXPECT_EQ(b[1].text,
              StrPrintf("VtKdJtagDataReg DeviceIoControl returned: 0 / retBytes: 0 / lasterror: %X hex.",
                        kSysInvalidParameter));
    EXPECT_EQ(b[2].text, SystemErrorText(kSysInvalidParameter));
    EXPECT_FALSE(b[2].text.empty());
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(b[i].ownedByMainWindow) << i;
        EXPECT_EQ(b[i].buttons, MsgButtons::Ok);
    }
    EXPECT_EQ(b[0].caption, "DEBUG");
    EXPECT_EQ(b[1].caption, "DEBUG");
    EXPECT_EQ(b[2].caption, "Error");
    EXPECT_EQ(b[2].icon, MsgIcon::Information);
    for (uint8_t v : r.tdoBits)
        ASSERT_EQ(v, 0x5A);
}

TEST_F(DriverFixture, BackendErrorCodeReachesTheBoxes) {
    OpenRecordingPort();
    port->scanError = kSysIoError;
    ScanBuffer r = Scan(8);
    EXPECT_EQ(driver.VtKdJtagDataReg(r), 0);
    ASSERT_EQ(window.boxes.size(), 3u);
    EXPECT_EQ(window.boxes[1].text,
              StrPrintf("VtKdJtagDataReg DeviceIoControl returned: 0 / retBytes: 0 / lasterror: %X hex.",
                        kSysIoError));
    EXPECT_EQ(window.boxes[2].text, SystemErrorText(kSysIoError));
}

TEST_F(DriverFixture, ScanWithPortZeroFailsBeforeAnyRequest) {
    OpenRecordingPort();
    ScanBuffer r = Scan(8, 0);
    EXPECT_EQ(driver.VtKdJtagDataReg(r), 0);
    EXPECT_EQ(driver.VtKdJtagQueue(r), 0);
    EXPECT_TRUE(port->calls.empty());
    EXPECT_TRUE(window.boxes.empty()) << "no request, so nothing the driver could report";
}

TEST_F(DriverFixture, LoadPortDriverOpensOnceAndKeepsTheDriver) {
    UseRecordingPort();
    LoadPortDriver(state, driver, window);
    EXPECT_EQ(state.DriverLoaded, 1);
    LoadPortDriver(state, driver, window);
    EXPECT_EQ(port->opens, 1) << "a loaded driver is not opened again";
    EXPECT_TRUE(window.boxes.empty());
}

TEST_F(DriverFixture, FailedLoadShowsBothBoxesAndIsRetriedNextTime) {
    UseRecordingPort();
    port->openError = kSysAccessDenied;
    LoadPortDriver(state, driver, window);
    EXPECT_EQ(state.DriverLoaded, 0);
    ASSERT_EQ(window.boxes.size(), 2u);
    EXPECT_EQ(window.boxes[0].text, "Can not load VelmoraToolKernelDriver (VTKD)");
    EXPECT_EQ(window.boxes[0].caption, "VelmoraTool");
    EXPECT_EQ(window.boxes[0].icon, MsgIcon::Error);
    EXPECT_EQ(window.boxes[1].text, SystemErrorText(kSysAccessDenied));
    EXPECT_EQ(window.boxes[1].caption, "GetLastError returned");
    EXPECT_EQ(window.boxes[1].icon, MsgIcon::Information);
    EXPECT_TRUE(window.boxes[1].ownedByMainWindow);

    // The next action that needs the port tries again.
    window.boxes.clear();
    port->openError = 0;
    port->scanError = 0;
    LoadPortDriver(state, driver, window);
    EXPECT_EQ(state.DriverLoaded, 1);
    EXPECT_EQ(port->opens, 2);
}

TEST(SystemErrorBoxes, NothingForCodeZero) {
    RecordingWindow window;
    CPortDriver driver{window};
    driver.ShowSystemError(0);
    ShowLastError(window, 0);
    EXPECT_TRUE(window.boxes.empty());
    ShowLastError(window, kSysFileNotFound);
    EXPECT_EQ(window.BoxTexts(), std::vector<std::string>{SystemErrorText(kSysFileNotFound)});
#if defined(_WIN32)
    EXPECT_EQ(SystemErrorText(kSysFileNotFound).substr(0, 4), "File") << "the system's own text, not errno's";
#else
    EXPECT_EQ(SystemErrorText(kSysFileNotFound), std::strerror(ENOENT));
#endif
}

} // namespace
} // namespace velmora
