#pragma once
// The service "vtkd" as the tests see it: its state through the service control manager, set up
// beforehand (registered, or also started, from a driver file that the test program carries) and
// removed afterwards whatever the test did. The working directory is a fresh folder, so the
// driver file that Open writes there can be looked for. The service and its device belong to the
// whole system (under Wine, the whole prefix): the tests that use this rig hold one CTest lock.

#include "core/WindowInterfaces.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::test {

// The driver builds the test programs carry: 135 the one under test (as the program does),
// 1135 the build whose device security step fails.
constexpr int kCarriedDriver = 135;
constexpr int kRefusingDriver = 1135;

// The boxes shown, one line each, for failure messages.
inline std::string Transcript(const std::vector<MessageBoxRequest>& boxes) {
    std::string all;
    for (const MessageBoxRequest& box : boxes)
        all += "[" + box.caption + "] " + box.text + "\n";
    return all;
}

enum class ServiceState { Absent, Stopped, Running, Other };

inline const char* StateName(ServiceState s) {
    switch (s) {
    case ServiceState::Absent:
        return "absent";
    case ServiceState::Stopped:
        return "stopped";
    case ServiceState::Running:
        return "running";
    default:
        return "starting or stopping";
    }
}

inline ServiceState QueryVtkdService() {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr)
        return ServiceState::Other;
    SC_HANDLE service = OpenServiceW(manager, L"vtkd", SERVICE_QUERY_STATUS);
    ServiceState state = ServiceState::Absent;
    if (service != nullptr) {
        SERVICE_STATUS status{};
        state = ServiceState::Other;
        if (QueryServiceStatus(service, &status)) {
            if (status.dwCurrentState == SERVICE_STOPPED)
                state = ServiceState::Stopped;
            else if (status.dwCurrentState == SERVICE_RUNNING)
                state = ServiceState::Running;
        }
        CloseServiceHandle(service);
    } else if (GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST) {
        state = ServiceState::Other; // e.g. marked for deletion, still going
    }
    CloseServiceHandle(manager);
    return state;
}

// Waits until the service reaches `wanted` (a stop or a deletion completes after the call that
// asked for it). False when it does not within a generous bound.
inline bool AwaitVtkdService(ServiceState wanted) {
    for (int i = 0; i < 3000; ++i) {
        if (QueryVtkdService() == wanted)
            return true;
        Sleep(10);
    }
    return QueryVtkdService() == wanted;
}

// Stops and deletes the service, whoever made it, and waits until it is gone.
inline void RemoveVtkdService() {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr)
        return;
    SC_HANDLE service = OpenServiceW(manager, L"vtkd", SERVICE_ALL_ACCESS);
    if (service != nullptr) {
        SERVICE_STATUS status{};
        if (ControlService(service, SERVICE_CONTROL_STOP, &status))
            AwaitVtkdService(ServiceState::Stopped);
        DeleteService(service);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    AwaitVtkdService(ServiceState::Absent);
}

// Writes resource BINRES `id` of this test program to `path`.
inline bool WriteCarriedDriver(int id, const std::string& path) {
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(id), L"BINRES");
    HGLOBAL loaded = found != nullptr ? LoadResource(self, found) : nullptr;
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr)
        return false;
    HANDLE out =
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const DWORD size = SizeofResource(self, found);
    const bool ok = WriteFile(out, bytes, size, &written, nullptr) && written == size;
    CloseHandle(out);
    return ok;
}

// Registers the service "vtkd" as the program does, for the driver file `path`; starts it when
// asked. The file stays where it is (the tests put it outside the working directory).
inline bool RegisterVtkdService(const std::string& path, bool start) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr)
        return false;
    SC_HANDLE service = CreateServiceA(manager, "vtkd", "vtkd", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                                       SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, path.c_str(), nullptr,
                                       nullptr, nullptr, nullptr, nullptr);
    bool ok = service != nullptr;
    if (ok && start)
        ok = StartServiceA(service, 0, nullptr) != FALSE;
    if (service != nullptr)
        CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return ok;
}

inline HANDLE OpenVtkdDevice(DWORD flags = 0) {
    return CreateFileA("\\\\.\\vtkd", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, flags, nullptr);
}

inline bool VtkdDeviceOpens() {
    HANDLE h = OpenVtkdDevice();
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

// A fresh working directory and no service "vtkd", before and after every test.
class ServiceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        RemoveVtkdService();
        ASSERT_EQ(QueryVtkdService(), ServiceState::Absent) << "a service \"vtkd\" cannot be removed";
        oldCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(work.Path());
    }
    void TearDown() override {
        std::filesystem::current_path(oldCwd_);
        RemoveVtkdService();
    }

    bool DriverFileLeft() const {
        return std::filesystem::exists(work.File("vtkd.sys")) ||
               std::filesystem::exists(work.File("vtkd.vxd"));
    }
    // A service registered (and started, if asked) from a driver file outside the working folder.
    void PreRegister(int driverId, bool start) {
        const std::string file = elsewhere.File("vtkd.sys");
        ASSERT_TRUE(WriteCarriedDriver(driverId, file));
        ASSERT_TRUE(RegisterVtkdService(file, start));
        ASSERT_TRUE(AwaitVtkdService(start ? ServiceState::Running : ServiceState::Stopped));
    }

    TempFolder work;
    TempFolder elsewhere;

private:
    std::filesystem::path oldCwd_;
};

} // namespace velmora::test
