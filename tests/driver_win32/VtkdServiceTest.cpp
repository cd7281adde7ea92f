// The program's Open and Close on Windows with the driver it ships: the service installed through
// the service control manager and removed again, a service that already exists used as it is, the
// driver file gone after every attempt, the boxes of a failed load; and the driver's answers to
// requests that touch no port (the system runs the driver, but the port need not be real).
#include "ServiceRig.h"

#include "core/AppState.h"
#include "driver/PortDriver.h"
#include "driver/win32/VtkdDriverBackend.h"
#include "support/RecordingWindow.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace velmora {
namespace {

using test::ServiceState;

struct Outcome {
    DWORD error = 0;
    DWORD bytes = 0;
};

// One request on its own overlapped handle, the way the program sends it: `record` as both buffers,
// or with its own input and output lengths.
Outcome Request(HANDLE device, DWORD code, void* record, DWORD inLength, DWORD outLength) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Outcome out;
    if (!DeviceIoControl(device, code, inLength != 0 ? record : nullptr, inLength, record, outLength,
                         &out.bytes, &overlapped)) {
        out.error = GetLastError();
        if (out.error == ERROR_IO_PENDING)
            out.error = GetOverlappedResult(device, &overlapped, &out.bytes, TRUE) ? 0 : GetLastError();
    }
    CloseHandle(overlapped.hEvent);
    return out;
}

Outcome Request(HANDLE device, DWORD code, void* record, DWORD length) {
    return Request(device, code, record, length, length);
}

JtagScanRequest Scan(uint8_t ir, uint32_t bits, uint32_t port) {
    JtagScanRequest r;
    std::memset(&r, 0, sizeof r);
    r.IsIrScan = ir;
    r.BitCount = bits;
    r.Port = port;
    std::memset(r.TdoBits, 0x5A, sizeof r.TdoBits);
    std::memset(r.SampleMask, 1, sizeof r.SampleMask);
    return r;
}

struct Program {
    test::RecordingWindow window;
    AppState state;
    CPortDriver driver{window};
    VtkdDriverBackend* backend = nullptr;

    explicit Program(VtkdDriverBackend::Options options = {}) {
        auto b = std::make_unique<VtkdDriverBackend>(std::move(options));
        backend = b.get();
        driver.SetBackend(std::move(b));
    }
    void Load() { LoadPortDriver(state, driver, window); }
    std::vector<std::string> Captions() const {
        std::vector<std::string> c;
        for (const auto& box : window.boxes)
            c.push_back(box.caption);
        return c;
    }
};

class VtkdService : public test::ServiceFixture {};

TEST_F(VtkdService, FirstLoadInstallsTheServiceAndTheDriverAnswersItsCodes) {
    Program program;
    program.Load();
    ASSERT_EQ(program.state.DriverLoaded, 1) << test::Transcript(program.window.boxes);
    EXPECT_TRUE(program.window.boxes.empty()) << test::Transcript(program.window.boxes);
    EXPECT_TRUE(program.backend->Installed());
    EXPECT_EQ(test::QueryVtkdService(), ServiceState::Running);

    HANDLE device = test::OpenVtkdDevice(FILE_FLAG_OVERLAPPED);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    uint32_t identify[2] = {0, 0x77777777u};
    Outcome id = Request(device, IOCTL_VTKD_IDENTIFY, identify, sizeof identify);
    EXPECT_EQ(id.error, 0u);
    EXPECT_EQ(identify[0], 2u);
    EXPECT_EQ(id.bytes, 4u) << "only the four bytes the driver wrote";
    EXPECT_EQ(identify[1], 0x77777777u);
    // However long the output buffer, nothing the driver did not write comes back.
    std::vector<uint8_t> page(4096, 0xA5);
    Outcome big = Request(device, IOCTL_VTKD_IDENTIFY, page.data(), 0, static_cast<DWORD>(page.size()));
    EXPECT_EQ(big.error, 0u);
    EXPECT_EQ(big.bytes, 4u);
    EXPECT_EQ(std::count(page.begin() + 4, page.end(), uint8_t{0xA5}), 4092)
        << "the rest of the buffer untouched";

    uint32_t unknown[2] = {0, 0};
    EXPECT_EQ(Request(device, 0x22E410u, unknown, sizeof unknown).error,
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // Refused requests: nothing comes back, and the scans are refused before any port access.
    struct Refused {
        const char* what;
        JtagScanRequest scan;
        DWORD length;
        DWORD error;
    };
    const Refused refused[] = {
        {"779-byte scan buffer", Scan(0, 8, 0x378), sizeof(JtagScanRequest) - 1, ERROR_INSUFFICIENT_BUFFER},
        {"scan with Port 0", Scan(0, 8, 0), sizeof(JtagScanRequest), ERROR_INVALID_PARAMETER},
        {"data scan of 256 bits", Scan(0, 256, 0x378), sizeof(JtagScanRequest), ERROR_INVALID_PARAMETER},
        {"instruction scan of 33 bits", Scan(1, 33, 0x378), sizeof(JtagScanRequest), ERROR_INVALID_PARAMETER},
        {"scan of 1 bit", Scan(0, 1, 0x378), sizeof(JtagScanRequest), ERROR_INVALID_PARAMETER},
        // Addresses no parallel port has: the system ports, the PCI configuration ports (a scan
        // also reads Port + 1), and beyond the 16-bit I/O space.
        {"scan at the keyboard controller", Scan(0, 8, 0x60), sizeof(JtagScanRequest),
         ERROR_INVALID_PARAMETER},
        {"scan whose status port is PCI configuration", Scan(0, 8, 0xCF7), sizeof(JtagScanRequest),
         ERROR_INVALID_PARAMETER},
        {"scan at PCI configuration data", Scan(0, 8, 0xCFC), sizeof(JtagScanRequest),
         ERROR_INVALID_PARAMETER},
        {"scan beyond the I/O space", Scan(0, 8, 0x10378), sizeof(JtagScanRequest), ERROR_INVALID_PARAMETER},
    };
    for (const Refused& r : refused) {
        JtagScanRequest scan = r.scan;
        const Outcome out = Request(device, IOCTL_VTKD_JTAG_SCAN, &scan, r.length);
        EXPECT_EQ(out.error, r.error) << r.what;
        EXPECT_EQ(out.bytes, 0u) << r.what;
        EXPECT_EQ(std::memcmp(scan.TdoBits, r.scan.TdoBits, sizeof scan.TdoBits), 0) << r.what;
    }
    // Port bytes at the system ports (the reset line of the keyboard controller, the interrupt
    // controller) and at PCI configuration are refused before the port is touched.
    for (const uint32_t port : {0x64u, 0x20u, 0xCF8u, 0xCF9u, 0x10064u}) {
        PortIoRequest write{port, 0xFEu};
        EXPECT_EQ(Request(device, IOCTL_VTKD_WRITE_PORT, &write, sizeof write).error,
                  static_cast<DWORD>(ERROR_INVALID_PARAMETER))
            << port;
        PortIoRequest read{port, 0x11223344u};
        const Outcome out = Request(device, IOCTL_VTKD_READ_PORT, &read, sizeof read);
        EXPECT_EQ(out.error, static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << port;
        EXPECT_EQ(read.Value, 0x11223344u) << port;
    }
    // A record shorter than its code needs is refused, even behind a long enough output buffer:
    // the driver would read bytes the caller never gave.
    JtagScanRequest shortInput = Scan(0, 8, 0x378);
    const Outcome cut = Request(device, IOCTL_VTKD_JTAG_SCAN, &shortInput, 12, sizeof shortInput);
    EXPECT_EQ(cut.error, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(cut.bytes, 0u);
    PortIoRequest halfWrite{0x378, 0x01};
    EXPECT_EQ(Request(device, IOCTL_VTKD_WRITE_PORT, &halfWrite, 4, sizeof halfWrite).error,
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    CloseHandle(device);

    // Through the program: a refused scan shows the diagnostic boxes with the driver's answer,
    // and returns at once (the driver failed it without going pending).
    ScanBuffer tooLong;
    tooLong.bitCount = 256;
    tooLong.port = 0x378;
    EXPECT_EQ(program.driver.VtKdJtagDataReg(tooLong), 0);
    ASSERT_EQ(program.window.boxes.size(), 3u) << test::Transcript(program.window.boxes);
    EXPECT_EQ(program.window.boxes[0].text, "2BufferLen: 256");
    EXPECT_EQ(program.window.boxes[1].text,
              "VtKdJtagDataReg DeviceIoControl returned: 0 / retBytes: 0 / lasterror: 57 hex.");
    EXPECT_EQ(program.Captions(), (std::vector<std::string>{"DEBUG", "DEBUG", "Error"}));

    program.driver.Close();
    EXPECT_TRUE(test::AwaitVtkdService(ServiceState::Absent)) << "the service this run installed is removed";
    EXPECT_FALSE(test::VtkdDeviceOpens());
    EXPECT_FALSE(DriverFileLeft())
        << "the driver file is deleted after the open, or (if the system still used it) "
           "at the release";
}

TEST_F(VtkdService, AServiceLeftRunningIsUsedAndLeftRunning) {
    PreRegister(test::kCarriedDriver, true);
    Program program;
    program.Load();
    ASSERT_EQ(program.state.DriverLoaded, 1) << test::Transcript(program.window.boxes);
    EXPECT_FALSE(program.backend->Installed());
    EXPECT_FALSE(DriverFileLeft());
    program.driver.Close();
    EXPECT_EQ(test::QueryVtkdService(), ServiceState::Running);
    EXPECT_TRUE(test::VtkdDeviceOpens());
}

TEST_F(VtkdService, ARegisteredButStoppedServiceIsStartedAndThenRemoved) {
    PreRegister(test::kCarriedDriver, false);
    Program program;
    program.Load();
    ASSERT_EQ(program.state.DriverLoaded, 1) << test::Transcript(program.window.boxes);
    EXPECT_TRUE(program.window.boxes.empty()) << test::Transcript(program.window.boxes);
    EXPECT_TRUE(program.backend->Installed());
    EXPECT_EQ(test::QueryVtkdService(), ServiceState::Running);
    EXPECT_FALSE(DriverFileLeft());
    program.driver.Close();
    EXPECT_TRUE(test::AwaitVtkdService(ServiceState::Absent));
}

// The driver deletes its device and refuses to load when the device's security cannot be set:
// no device is left that anyone could open. The program says so, and its next attempt first
// removes the service of the failed one.
TEST_F(VtkdService, ADriverThatRefusesToLoadLeavesNoDeviceAndItsServiceIsRemoved) {
    PreRegister(test::kRefusingDriver, false);
    Program program;
    program.Load();
    EXPECT_EQ(program.state.DriverLoaded, 0);
    EXPECT_TRUE(program.backend->Installed());
    EXPECT_FALSE(DriverFileLeft());
    EXPECT_FALSE(test::VtkdDeviceOpens());
    ASSERT_EQ(program.window.boxes.size(), 4u) << test::Transcript(program.window.boxes);
    EXPECT_EQ(program.window.boxes[0].text, "StartService returned NULL");
    EXPECT_EQ(program.window.boxes[1].text, SystemErrorText(ERROR_ACCESS_DENIED));
    EXPECT_EQ(program.window.boxes[2].text, "Can not load VelmoraToolKernelDriver (VTKD)");
    EXPECT_EQ(program.Captions(),
              (std::vector<std::string>{"Error", "Error", "VelmoraTool", "GetLastError returned"}));
    EXPECT_FALSE(program.window.boxes[0].ownedByMainWindow);
    EXPECT_TRUE(program.window.boxes[2].ownedByMainWindow);

    // The next attempt removes the failed attempt's service first, then installs the driver the
    // program carries, which loads.
    program.window.boxes.clear();
    program.Load();
    EXPECT_EQ(program.state.DriverLoaded, 1) << test::Transcript(program.window.boxes);
    program.driver.Close();
    EXPECT_TRUE(test::AwaitVtkdService(ServiceState::Absent)) << "a service that never ran is removed too";
}

// Where the driver cannot be installed, one box says why and what to do before anything is
// written or installed: on 64-bit Windows (where a 32-bit driver never loads, whoever asks) and in
// a process without an administrator's rights. Where the system cannot tell (before elevation
// existed) the driver is tried as always.
TEST_F(VtkdService, SixtyFourBitWindowsAndMissingRightsAreSaidBeforeAnyServiceWork) {
    using Elevation = VtkdDriverBackend::Elevation;
    const std::string advice = "Close VelmoraTool and start it again with \"Run as administrator\".";
    struct Case {
        const char* name;
        bool wow64;
        Elevation elevation;
        std::vector<std::string> texts; // empty: the driver loads
    };
    const Case cases[] = {
        {"64-bit Windows, as an administrator",
         true,
         Elevation::Elevated,
         {kVtkdWow64Text, "Can not load VelmoraToolKernelDriver (VTKD)"}},
        {"64-bit Windows, without the rights (they would not help)",
         true,
         Elevation::NotElevated,
         {kVtkdWow64Text, "Can not load VelmoraToolKernelDriver (VTKD)"}},
        {"32-bit Windows, without the rights",
         false,
         Elevation::NotElevated,
         {VtkdElevationText(advice), "Can not load VelmoraToolKernelDriver (VTKD)",
          SystemErrorText(ERROR_ACCESS_DENIED)}},
        {"a system that cannot tell", false, Elevation::Unknown, {}},
    };
    for (const Case& c : cases) {
        bool fileWritten = false;
        VtkdDriverBackend::Options options;
        options.isWow64 = [&c] { return c.wow64; };
        options.elevation = [&c] { return c.elevation; };
        options.elevationAdvice = advice;
        options.whileDriverFileHeld = [&fileWritten] { fileWritten = true; };
        Program program(std::move(options));
        program.Load();
        std::vector<std::string> texts;
        for (const MessageBoxRequest& box : program.window.boxes)
            texts.push_back(box.text);
        if (c.texts.empty()) {
            EXPECT_EQ(program.state.DriverLoaded, 1) << c.name << "\n"
                                                     << test::Transcript(program.window.boxes);
            program.driver.Close();
            EXPECT_TRUE(test::AwaitVtkdService(ServiceState::Absent)) << c.name;
            continue;
        }
        EXPECT_EQ(texts, c.texts) << c.name;
        ASSERT_FALSE(program.window.boxes.empty()) << c.name;
        EXPECT_EQ(program.window.boxes[0].icon, MsgIcon::Warning) << c.name;
        EXPECT_TRUE(program.window.boxes[0].ownedByMainWindow) << c.name;
        EXPECT_EQ(program.state.DriverLoaded, 0) << c.name;
        EXPECT_FALSE(program.backend->Installed()) << c.name;
        EXPECT_FALSE(fileWritten) << c.name;
        EXPECT_FALSE(DriverFileLeft()) << c.name;
        EXPECT_EQ(test::QueryVtkdService(), ServiceState::Absent) << c.name << ": no service work";
    }
}

// The word on 64-bit Windows names what works there instead.
TEST(VtkdWords, SixtyFourBitWindowsNamesWhatWorksInstead) {
    const std::string text = kVtkdWow64Text;
    for (const char* part : {"64-bit Windows", "32-bit Windows only", "FTDI", "--sim"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
}

// From its writing until the system has loaded it, the driver file cannot be changed, replaced,
// renamed or deleted by anyone else; afterwards it is gone.
TEST_F(VtkdService, NoOtherProcessCanSwapTheDriverFileBeforeTheSystemLoadsIt) {
    struct Tries {
        DWORD write = 0, replace = 0, rename = 0, remove = 0;
        bool ran = false;
    } tries;
    VtkdDriverBackend::Options options;
    options.whileDriverFileHeld = [&tries] {
        tries.ran = true;
        HANDLE writer =
            CreateFileA("vtkd.sys", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        tries.write = writer == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (writer != INVALID_HANDLE_VALUE)
            CloseHandle(writer);
        HANDLE other = CreateFileA("other.sys", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        CloseHandle(other);
        tries.replace = MoveFileExA("other.sys", "vtkd.sys", MOVEFILE_REPLACE_EXISTING) ? 0 : GetLastError();
        tries.rename = MoveFileA("vtkd.sys", "moved.sys") ? 0 : GetLastError();
        tries.remove = DeleteFileA("vtkd.sys") ? 0 : GetLastError();
        DeleteFileA("other.sys");
    };
    Program program(std::move(options));
    program.Load();
    ASSERT_TRUE(tries.ran);
    EXPECT_NE(tries.write, 0u) << "opened for writing";
    EXPECT_NE(tries.replace, 0u) << "replaced";
    EXPECT_NE(tries.rename, 0u) << "renamed";
    EXPECT_NE(tries.remove, 0u) << "deleted";
    EXPECT_EQ(program.state.DriverLoaded, 1) << test::Transcript(program.window.boxes);
    EXPECT_TRUE(program.window.boxes.empty()) << test::Transcript(program.window.boxes);
    program.driver.Close();
    EXPECT_TRUE(test::AwaitVtkdService(ServiceState::Absent));
    EXPECT_FALSE(DriverFileLeft());
}

// A driver file that another program keeps open cannot be written and held: it is never handed
// to the system, and the user is told why the driver did not load.
TEST_F(VtkdService, ADriverFileThatCannotBeHeldIsNeverInstalled) {
    HANDLE squatter = CreateFileA("vtkd.sys", GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(squatter, INVALID_HANDLE_VALUE);
    Program program;
    program.Load();
    EXPECT_EQ(program.state.DriverLoaded, 0);
    EXPECT_FALSE(program.backend->Installed());
    EXPECT_EQ(test::QueryVtkdService(), ServiceState::Absent) << "no service for a file that is not ours";
    ASSERT_EQ(program.window.boxes.size(), 2u) << test::Transcript(program.window.boxes);
    EXPECT_EQ(program.window.boxes[0].text, "Can not load VelmoraToolKernelDriver (VTKD)");
    EXPECT_EQ(program.window.boxes[1].text, SystemErrorText(ERROR_SHARING_VIOLATION));
    CloseHandle(squatter);

    // Once the file is free again, the next attempt loads the driver.
    program.window.boxes.clear();
    program.Load();
    EXPECT_EQ(program.state.DriverLoaded, 1) << test::Transcript(program.window.boxes);
    program.driver.Close();
    EXPECT_TRUE(test::AwaitVtkdService(ServiceState::Absent));
}

// Windows 9x: the program carries no VxD (no linker for that format here), so the open fails
// with the system's reason, and no service is touched.
TEST_F(VtkdService, OnWindows9xTheMissingVxdIsAFailedOpen) {
    VtkdDriverBackend::Options options;
    options.platformId = [] { return uint32_t{VER_PLATFORM_WIN32_WINDOWS}; };
    Program program(std::move(options));
    program.Load();
    EXPECT_EQ(program.state.DriverLoaded, 0);
    EXPECT_FALSE(program.backend->Installed());
    EXPECT_FALSE(DriverFileLeft());
    EXPECT_EQ(test::QueryVtkdService(), ServiceState::Absent);
    ASSERT_EQ(program.window.boxes.size(), 3u) << test::Transcript(program.window.boxes);
    EXPECT_EQ(program.Captions(),
              (std::vector<std::string>{"Error", "VelmoraTool", "GetLastError returned"}));
    EXPECT_EQ(program.window.boxes[0].text, program.window.boxes[2].text) << "the same reason in both";
    EXPECT_EQ(program.window.boxes[1].text, "Can not load VelmoraToolKernelDriver (VTKD)");
}

// The service's driver path is the working directory's, however long.
TEST_F(VtkdService, TheDriverLoadsFromAWorkingDirectoryOfAnyLength) {
    std::filesystem::path deep = work.Path();
    deep /= std::string(90, 'd') + " with space";
    deep /= std::string(90, 'e');
    std::filesystem::create_directories(deep);
    std::filesystem::current_path(deep);
    ASSERT_GT(VtkdDriverPath().size(), 200u);
    Program program;
    program.Load();
    EXPECT_EQ(program.state.DriverLoaded, 1) << test::Transcript(program.window.boxes);
    program.driver.Close();
    EXPECT_FALSE(std::filesystem::exists(deep / "vtkd.sys"));
    std::filesystem::current_path(work.Path());
}

} // namespace
} // namespace velmora
