#pragma once
// Port access on Windows through the program's own kernel driver. Open carries the driver file
// that suits the system out of the program's resources (type "BINRES": 134 the 9x VxD, 135 the
// NT driver) into the working directory, has the system load it (on NT as the kernel-driver
// service "vtkd", installed only when the device cannot be opened at once), opens the device for
// overlapped I/O and deletes the file again. On NT the file is held open without write or delete
// sharing from its writing until the device is open, so that no other process can swap it before
// the system loads it; a file that cannot be written and held is never installed. Close closes the device and
// stops and deletes the service when this back end went through installing it. Each cable call is one request
// of the driver interface with its record (the driver's wire format, vtkd/kernel/vtkd_requests.h): one
// DeviceIoControl with an event in its overlapped record, waited for before the call returns.

#include "driver/Cable.h"

#include <cstdint>
#include <functional>
#include <string>

namespace velmora {

class VtkdDriverBackend : public ICable {
public:
    // Systems before elevation existed (32-bit XP) cannot tell: there the driver's own steps say
    // what failed, if anything does.
    enum class Elevation : uint8_t { Elevated, NotElevated, Unknown };

    struct Options {
        // The platform id of the version query (2 = NT); empty asks the system.
        std::function<uint32_t()> platformId;
        // Called while the driver file is written and held, just before the device is opened
        // (a test watches the file there).
        std::function<void()> whileDriverFileHeld;
        // True when this 32-bit program runs on 64-bit Windows (WOW64); empty asks the system.
        std::function<bool()> isWow64;
        // Whether the process has an administrator's full rights; empty asks the system.
        std::function<Elevation()> elevation;
        // The line that says how to get those rights, e.g. "Close VelmoraTool and start it again
        // with "Run as administrator"."; empty for a general one.
        std::string elevationAdvice;
    };

    VtkdDriverBackend();
    explicit VtkdDriverBackend(Options options);
    ~VtkdDriverBackend() override; // closes an open device, as Close does

    VtkdDriverBackend(const VtkdDriverBackend&) = delete;
    VtkdDriverBackend& operator=(const VtkdDriverBackend&) = delete;

    // On NT, two checks come before anything is written or installed, each one box on the main
    // window that says what to do: 64-bit Windows, where the driver cannot load (error code 0),
    // and a process without an administrator's full rights (ERROR_ACCESS_DENIED).
    // Otherwise fails with the system's error code of the last failed device open, after the
    // boxes that a failed 9x open or a failed service installation show (caption "Error", no owner).
    bool Open(IMessageBoxes& boxes, uint32_t& errorCode) override;
    void Close() override;
    bool IsOpen() const override;
    // IOCTL_VTKD_WRITE_PORT, IOCTL_VTKD_READ_PORT and IOCTL_VTKD_JTAG_SCAN. Each returns 0, or
    // the system's error code of the failing call (DeviceIoControl, or GetOverlappedResult for a
    // request that went pending).
    uint32_t SetPins(uint32_t port, uint8_t pins) override;
    uint32_t SampleTdo(uint32_t port, uint8_t& status) override;
    uint32_t Scan(const JtagScan& scan) override;
    RequestCall LastCall() const override { return lastCall_; }
    std::string Describe() const override;

    // Set once this back end went through the service installation (whether or not it worked);
    // Close then stops and deletes the service. The next Open clears it.
    bool Installed() const { return installed_; }

    // One request `requestCode` on `record` of `size` bytes, in place.
    uint32_t Perform(uint32_t requestCode, void* record, size_t size);

private:
    void* OpenDevice(uint32_t platform, bool mayInstall, uint32_t carryError, IMessageBoxes& boxes,
                     uint32_t& error);
    bool InstallService(IMessageBoxes& boxes);
    bool RemoveService();

    Options options_;
    void* handle_;
    bool installed_ = false;
    std::wstring leftFile_; // the driver file, when the system kept it in use after the open
    RequestCall lastCall_;
};

// The device and service names, and the names of the driver files in the working directory.
inline constexpr const char* kVtkdServiceName = "vtkd";
inline constexpr const char* kVtkdNtDevice = "\\\\.\\vtkd";
inline constexpr const char* kVtkd9xDevice = "\\\\.\\vtkd.vxd";
inline constexpr const char* kVtkdNtFile = "vtkd.sys";
inline constexpr const char* kVtkd9xFile = "vtkd.vxd";

// The driver path of the service: the working directory followed by "\vtkd.sys", however long
// the directory is. Empty when the directory cannot be read.
std::wstring VtkdDriverPath();

// The boxes of the two checks before the driver is installed.
extern const char* const kVtkdWow64Text;
std::string VtkdElevationText(const std::string& advice);

// What the system says about this process: WOW64 (IsWow64Process, looked up at run time: systems
// before it have no WOW64) and elevation (the token's elevation, Unknown where there is none).
bool VtkdSystemIsWow64();
VtkdDriverBackend::Elevation VtkdSystemElevation();

} // namespace velmora
