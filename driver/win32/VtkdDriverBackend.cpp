#include "driver/win32/VtkdDriverBackend.h"

#include "core/WindowInterfaces.h"
#include "driver/PortDriver.h"
#include "vtkd/kernel/vtkd_requests.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace velmora {
namespace {

constexpr int kBinres9x = 134;
constexpr int kBinresNt = 135;

uint32_t SystemPlatformId() {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExW(&info))
        return VER_PLATFORM_WIN32_NT; // only NT systems fail the query itself
    return info.dwPlatformId;
}

// The boxes of the driver object: caption "Error", no owner window.
void ShowDriverBox(IMessageBoxes& boxes, const std::string& text) {
    boxes.ShowMessage(MessageBoxRequest{text, "Error", MsgIcon::None, MsgButtons::Ok, false});
}

void ShowDriverSystemError(IMessageBoxes& boxes, uint32_t code) {
    if (code == 0)
        return;
    boxes.ShowMessage(
        MessageBoxRequest{SystemErrorText(code), "Error", MsgIcon::Information, MsgButtons::Ok, false});
}

// Writes the driver resource of the running system into `file` in the working directory. When
// `hold` is set (NT), the file is then reopened for reading without write or delete sharing and
// its content is compared, through that handle, with the resource: from then until the handle is
// closed, after the system has loaded the driver, no other process can change, replace or rename
// the file that the service loads. Returns the held handle, or an invalid one with `error` set
// when the file could not be written or held, or no longer was the driver when it was reopened.
// A missing resource writes nothing (on 9x there is none): the device open then fails.
HANDLE CarryDriverFile(int resourceId, const char* file, bool hold, DWORD& error) {
    error = ERROR_RESOURCE_DATA_NOT_FOUND;
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(resourceId), L"BINRES");
    if (found == nullptr)
        return INVALID_HANDLE_VALUE;
    HGLOBAL loaded = LoadResource(self, found);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    const DWORD size = SizeofResource(self, found);
    if (bytes == nullptr || size == 0)
        return INVALID_HANDLE_VALUE;
    HANDLE out = CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return INVALID_HANDLE_VALUE;
    }
    DWORD written = 0;
    const bool complete = WriteFile(out, bytes, size, &written, nullptr) && written == size;
    error = complete ? 0 : GetLastError();
    CloseHandle(out);
    if (!hold || !complete)
        return INVALID_HANDLE_VALUE;
    HANDLE held = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return INVALID_HANDLE_VALUE;
    }
    // Between the write and the reopen another process could have put its own file there.
    std::vector<unsigned char> check(size + 1u);
    DWORD read = 0;
    if (!ReadFile(held, check.data(), size + 1u, &read, nullptr) || read != size ||
        std::memcmp(check.data(), bytes, size) != 0) {
        CloseHandle(held);
        error = ERROR_FILE_INVALID;
        return INVALID_HANDLE_VALUE;
    }
    return held;
}

HANDLE OpenNtDevice() {
    return CreateFileA(kVtkdNtDevice, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

std::wstring Widen(const char* text) {
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

// Creates the kernel-driver service, or opens the one that exists, and starts it. The boxes name
// the call that failed and the system's reason. When no service handle exists, the start is not
// tried: its failure would only say that the handle is invalid, so the open's reason is shown.
bool CreateAndStartService(SC_HANDLE manager, DWORD managerError, const std::wstring& name,
                           const std::wstring& path, IMessageBoxes& boxes) {
    SC_HANDLE service = nullptr;
    DWORD error = managerError;
    if (manager != nullptr) {
        service = CreateServiceW(manager, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                 SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                 path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
        // An existing service keeps the driver path it was registered with.
        if (service == nullptr)
            service = OpenServiceW(manager, name.c_str(), SERVICE_ALL_ACCESS);
        if (service == nullptr)
            error = GetLastError();
    }
    if (service == nullptr) {
        ShowDriverBox(boxes, "OpenService returned NULL");
        ShowDriverSystemError(boxes, error);
    }
    bool started = false;
    if (service != nullptr) {
        started = StartServiceW(service, 0, nullptr) != FALSE;
        if (!started)
            error = GetLastError();
    }
    if (!started) {
        ShowDriverBox(boxes, "StartService returned NULL");
        ShowDriverSystemError(boxes, error);
    }
    if (service != nullptr)
        CloseServiceHandle(service);
    return started;
}

std::wstring FullPath(const char* file) {
    const std::wstring name = Widen(file);
    const DWORD needed = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return {};
    std::wstring path(needed, L'\0');
    const DWORD length = GetFullPathNameW(name.c_str(), needed, path.data(), nullptr);
    if (length == 0 || length >= needed)
        return {};
    path.resize(length);
    return path;
}

// Waits until a service that was asked to stop has stopped: a kernel driver stops within a few
// milliseconds. A service that does not stop is left after a few seconds.
void AwaitStopped(SC_HANDLE service, SERVICE_STATUS status) {
    for (int polls = 0; status.dwCurrentState != SERVICE_STOPPED && polls < 500; ++polls) {
        Sleep(10);
        if (!QueryServiceStatus(service, &status))
            return;
    }
}

} // namespace

const char* const kVtkdWow64Text =
    "This is 64-bit Windows: the parallel-port driver vtkd loads on 32-bit Windows only, so the parallel "
    "port "
    "cannot be used here.\r\n"
    "What works instead: a USB JTAG adapter with an FTDI chip (--port-access ftdi), or the simulated box "
    "(--sim DIR).";

std::string VtkdElevationText(const std::string& advice) {
    return "The parallel port is reached through the vtkd driver, which only an administrator can "
           "install.\r\n" +
           (advice.empty() ? std::string("Start the program again with \"Run as administrator\".") : advice);
}

bool VtkdSystemIsWow64() {
    using IsWow64Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    // Through void (*)(): the generic function pointer type GetProcAddress's result converts from.
    const FARPROC found = kernel != nullptr ? GetProcAddress(kernel, "IsWow64Process") : nullptr;
    const auto isWow64 =
        found != nullptr ? reinterpret_cast<IsWow64Fn>(reinterpret_cast<void (*)()>(found)) : nullptr;
    BOOL wow64 = FALSE;
    return isWow64 != nullptr && isWow64(GetCurrentProcess(), &wow64) && wow64 != FALSE;
}

VtkdDriverBackend::Elevation VtkdSystemElevation() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return VtkdDriverBackend::Elevation::Unknown;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool answered =
        GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size) != FALSE;
    CloseHandle(token);
    if (!answered)
        return VtkdDriverBackend::Elevation::Unknown;
    return elevation.TokenIsElevated != 0 ? VtkdDriverBackend::Elevation::Elevated
                                          : VtkdDriverBackend::Elevation::NotElevated;
}

std::wstring VtkdDriverPath() {
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0)
        return {};
    std::wstring path(needed, L'\0');
    const DWORD length = GetCurrentDirectoryW(needed, path.data());
    if (length == 0 || length >= needed)
        return {};
    path.resize(length);
    // A drive's root already ends in a backslash ("C:\").
    if (path.back() != L'\\')
        path += L'\\';
    return path + Widen(kVtkdNtFile);
}

VtkdDriverBackend::VtkdDriverBackend() : VtkdDriverBackend(Options{}) {}

VtkdDriverBackend::VtkdDriverBackend(Options options)
    : options_(std::move(options)), handle_(INVALID_HANDLE_VALUE) {
    if (!options_.platformId)
        options_.platformId = SystemPlatformId;
    if (!options_.isWow64)
        options_.isWow64 = VtkdSystemIsWow64;
    if (!options_.elevation)
        options_.elevation = VtkdSystemElevation;
}

VtkdDriverBackend::~VtkdDriverBackend() {
    if (IsOpen())
        Close();
}

bool VtkdDriverBackend::Open(IMessageBoxes& boxes, uint32_t& errorCode) {
    // CPortDriver::Open has closed this back end first, which removed the service of an earlier
    // failed attempt.
    handle_ = INVALID_HANDLE_VALUE;
    const uint32_t platform = options_.platformId();
    const bool nt = platform == VER_PLATFORM_WIN32_NT;
    // Nothing is written or installed where it cannot work: a 32-bit kernel driver never loads on
    // 64-bit Windows, and only an administrator can install a service. One box says so and what
    // to do; the system's own failures would say neither.
    if (nt && options_.isWow64()) {
        boxes.ShowMessage(MessageBoxRequest{kVtkdWow64Text, {}, MsgIcon::Warning, MsgButtons::Ok, true});
        errorCode = 0;
        return false;
    }
    if (nt && options_.elevation() == Elevation::NotElevated) {
        boxes.ShowMessage(MessageBoxRequest{
            VtkdElevationText(options_.elevationAdvice), {}, MsgIcon::Warning, MsgButtons::Ok, true});
        errorCode = ERROR_ACCESS_DENIED;
        return false;
    }
    const char* file = nt ? kVtkdNtFile : kVtkd9xFile;
    DWORD carryError = 0;
    HANDLE held = CarryDriverFile(nt ? kBinresNt : kBinres9x, file, nt, carryError);
    if (held != INVALID_HANDLE_VALUE && options_.whileDriverFileHeld)
        options_.whileDriverFileHeld();
    uint32_t error = 0;
    handle_ = OpenDevice(platform, !nt || held != INVALID_HANDLE_VALUE, carryError, boxes, error);
    if (held != INVALID_HANDLE_VALUE)
        CloseHandle(held);
    // The file is needed only while the system loads the driver. A system that keeps the loaded
    // image's file open (Wine does) refuses the deletion: the file goes when the driver is
    // released.
    if (!DeleteFileA(file) && GetLastError() != ERROR_FILE_NOT_FOUND)
        leftFile_ = FullPath(file);
    errorCode = error;
    return IsOpen();
}

void* VtkdDriverBackend::OpenDevice(uint32_t platform, bool mayInstall, uint32_t carryError,
                                    IMessageBoxes& boxes, uint32_t& error) {
    installed_ = false;
    if (platform == VER_PLATFORM_WIN32_NT) {
        HANDLE device = OpenNtDevice();
        if (device != INVALID_HANDLE_VALUE)
            return device; // already loaded: this run did not install it and will not remove it
        // A driver file that could not be written and held is never handed to the system: it
        // might be another program's.
        if (!mayInstall) {
            error = carryError != 0 ? carryError : GetLastError();
            return INVALID_HANDLE_VALUE;
        }
        InstallService(boxes);
        installed_ = true;
        device = OpenNtDevice();
        error = device == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        return device;
    }
    // On 9x, opening a name that ends in ".vxd" loads that VxD; delete-on-close unloads it.
    HANDLE device = CreateFileA(kVtkd9xDevice, 0, 0, nullptr, CREATE_NEW,
                                FILE_FLAG_OVERLAPPED | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        ShowDriverSystemError(boxes, error);
    }
    return device;
}

bool VtkdDriverBackend::InstallService(IMessageBoxes& boxes) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    const DWORD managerError = manager == nullptr ? GetLastError() : 0;
    const bool started =
        CreateAndStartService(manager, managerError, Widen(kVtkdServiceName), VtkdDriverPath(), boxes);
    if (manager != nullptr)
        CloseServiceHandle(manager);
    return started;
}

bool VtkdDriverBackend::RemoveService() {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr)
        return false;
    SC_HANDLE service = OpenServiceW(manager, Widen(kVtkdServiceName).c_str(), SERVICE_ALL_ACCESS);
    bool result = false;
    if (service != nullptr) {
        SERVICE_STATUS status{};
        result = ControlService(service, SERVICE_CONTROL_STOP, &status) != FALSE;
        // The driver is unloaded once the service has stopped; until then its file is in use.
        if (result)
            AwaitStopped(service, status);
        // A service that never started (its driver refused to load) is deleted as well, so no
        // registration is left behind for a file that no longer exists.
        if (result || GetLastError() == ERROR_SERVICE_NOT_ACTIVE)
            result = DeleteService(service) != FALSE;
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return result;
}

void VtkdDriverBackend::Close() {
    if (handle_ != INVALID_HANDLE_VALUE) {
        // The device goes before the service: a driver with an open device cannot unload.
        CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
    if (installed_)
        RemoveService(); // failures leave the service; nothing is shown
    if (!leftFile_.empty() && (DeleteFileW(leftFile_.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND))
        leftFile_.clear();
}

bool VtkdDriverBackend::IsOpen() const {
    return handle_ != INVALID_HANDLE_VALUE;
}

// The driver's wire format: each call is one request with its record, in place.
uint32_t VtkdDriverBackend::SetPins(uint32_t port, uint8_t pins) {
    PortIoRequest request{port, pins};
    return Perform(IOCTL_VTKD_WRITE_PORT, &request, sizeof request);
}

uint32_t VtkdDriverBackend::SampleTdo(uint32_t port, uint8_t& status) {
    PortIoRequest request{port, status};
    const uint32_t code = Perform(IOCTL_VTKD_READ_PORT, &request, sizeof request);
    if (code == 0)
        status = static_cast<uint8_t>(request.Value & 0xFFu);
    return code;
}

uint32_t VtkdDriverBackend::Scan(const JtagScan& scan) {
    // A record the driver would refuse is still sent: the driver's own answer is the message.
    JtagScanRequest request{};
    request.IsIrScan = scan.reg == ScanRegister::Instruction ? 1 : 0;
    request.BitCount = scan.bitCount;
    request.Port = scan.port;
    const uint32_t used = scan.bitCount < VTKD_MAX_BITS ? scan.bitCount : VTKD_MAX_BITS;
    std::memcpy(request.TdiBits, scan.tdiBits, used);
    std::memcpy(request.TdoBits, scan.tdoBits, used);
    std::memcpy(request.SampleMask, scan.sampleMask, used);
    const uint32_t code = Perform(IOCTL_VTKD_JTAG_SCAN, &request, sizeof request);
    if (code == 0)
        std::memcpy(scan.tdoBits, request.TdoBits, used);
    return code;
}

uint32_t VtkdDriverBackend::Perform(uint32_t requestCode, void* record, size_t size) {
    lastCall_ = {};
    if (!IsOpen())
        return ERROR_INVALID_HANDLE;
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr)
        return GetLastError();
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    DWORD bytes = 0;
    const DWORD length = static_cast<DWORD>(size);
    const BOOL returned =
        DeviceIoControl(handle_, requestCode, record, length, record, length, &bytes, &overlapped);
    DWORD error = returned ? 0 : GetLastError();
    // Only a request that went pending is waited for: one the driver failed at once never
    // signals the event, and waiting for it would never end.
    if (!returned && error == ERROR_IO_PENDING)
        error = GetOverlappedResult(handle_, &overlapped, &bytes, TRUE) ? 0 : GetLastError();
    else if (!returned && error == 0)
        error = ERROR_GEN_FAILURE; // a failed call must never pass for a good one
    lastCall_ = RequestCall{returned ? 1 : 0, bytes};
    CloseHandle(event);
    return error;
}

std::string VtkdDriverBackend::Describe() const {
    return "the vtkd driver";
}

} // namespace velmora
