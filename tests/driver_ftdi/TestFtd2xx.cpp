// A stand-in for FTDI's D2XX library (ftd2xx.dll) for the Windows programs' tests under Wine:
// the functions the FTDI back end loads, __stdcall and exported under their plain names as the
// real library's are, on the MPSSE engine model wired to a simulated box. Placed beside
// velmora.exe it is the library the program finds. It is arranged through the environment:
//   VELMORA_D2XX_BOX           the simulated box's folder on the adapter's lines
//   VELMORA_D2XX_DEVICES       ft2232h (the default: one FT2232H, listed as its channels A and
//                              B), ft232r (one FT232R, which has no MPSSE), in-use (the FT2232H,
//                              open in another program) or none
//   VELMORA_D2XX_UNPLUG_AFTER  the adapter is gone after taking this many command bytes
// The box is opened when the adapter is, and written back to its folder when it is closed.

#include "MpsseEngine.h"
#include "SimCablePins.h"
#include "sim/SimBox.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using velmora::FtdiChannel;
using velmora::FtdiChip;
using velmora::test::MpsseEngine;
using velmora::test::SimCablePins;

constexpr ULONG kOk = 0;
constexpr ULONG kInvalidHandle = 1;
constexpr ULONG kDeviceNotFound = 2;
constexpr ULONG kDeviceNotOpened = 3;
constexpr ULONG kIoError = 4;
constexpr ULONG kInvalidParameter = 6;
constexpr DWORD kOpenBySerialNumber = 1;

struct Entry {
    DWORD flags, type, id, locId;
    const char* serial;
    const char* description;
};

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::vector<Entry> Entries() {
    const std::string devices = Env("VELMORA_D2XX_DEVICES");
    if (devices == "none")
        return {};
    if (devices == "ft232r")
        return {{0, 5, 0x04036001, 0x2131, "A9XYZ123", "FT232R USB UART"}};
    if (devices == "in-use")
        return {{1, 3, 0, 0, "", ""}, {1, 3, 0, 0, "", ""}};
    return {{2, 6, 0x04036010, 0x2111, "FT0TEST1A", "Dual RS232-HS A"},
            {2, 6, 0x04036010, 0x2112, "FT0TEST1B", "Dual RS232-HS B"}};
}

// One open channel: the engine on the box's lines.
struct Adapter {
    std::unique_ptr<velmora::sim::Box> box;
    std::unique_ptr<SimCablePins> pins;
    MpsseEngine engine{FtdiChip::Ft2232H};
    ULONG readTimeoutMs = 0;
};

ULONG FromEngine(int r) {
    return r >= 0 ? kOk : kIoError;
}

ULONG OpenEntry(size_t index, void** handle) {
    const std::vector<Entry> entries = Entries();
    if (index >= entries.size())
        return kDeviceNotFound;
    if (entries[index].flags & 1)
        return kDeviceNotOpened;
    auto adapter = std::make_unique<Adapter>();
    std::string error;
    adapter->box = velmora::sim::Box::Open(Env("VELMORA_D2XX_BOX"), error);
    if (!adapter->box)
        return kDeviceNotOpened;
    adapter->pins = std::make_unique<SimCablePins>(*adapter->box);
    adapter->engine.SetPins(adapter->pins.get());
    if (const std::string unplug = Env("VELMORA_D2XX_UNPLUG_AFTER"); !unplug.empty())
        adapter->engine.unplugAfterBytes = std::strtoull(unplug.c_str(), nullptr, 10);
    bool detached = false;
    if (adapter->engine.Open(adapter->engine.present.front(), static_cast<FtdiChannel>(index), detached) < 0)
        return kDeviceNotOpened;
    *handle = adapter.release();
    return kOk;
}

Adapter* Of(void* handle) {
    return static_cast<Adapter*>(handle);
}

} // namespace

extern "C" {

__declspec(dllexport) ULONG WINAPI FT_CreateDeviceInfoList(DWORD* count) {
    *count = static_cast<DWORD>(Entries().size());
    return kOk;
}

__declspec(dllexport) ULONG WINAPI
    FT_GetDeviceInfoDetail(DWORD index, DWORD* flags, DWORD* type, DWORD* id, DWORD* locId, void* serial,
                           void* description, void** handle) {
    const std::vector<Entry> entries = Entries();
    if (index >= entries.size())
        return kInvalidParameter;
    const Entry& e = entries[index];
    *flags = e.flags;
    *type = e.type;
    *id = e.id;
    *locId = e.locId;
    std::strcpy(static_cast<char*>(serial), e.serial);
    std::strcpy(static_cast<char*>(description), e.description);
    *handle = nullptr;
    return kOk;
}

__declspec(dllexport) ULONG WINAPI FT_Open(int index, void** handle) {
    return index < 0 ? kDeviceNotFound : OpenEntry(static_cast<size_t>(index), handle);
}

__declspec(dllexport) ULONG WINAPI FT_OpenEx(void* arg, DWORD flags, void** handle) {
    if (flags != kOpenBySerialNumber)
        return kInvalidParameter;
    const std::vector<Entry> entries = Entries();
    for (size_t i = 0; i < entries.size(); ++i)
        if (std::strcmp(entries[i].serial, static_cast<const char*>(arg)) == 0)
            return OpenEntry(i, handle);
    return kDeviceNotFound;
}

__declspec(dllexport) ULONG WINAPI FT_Close(void* handle) {
    if (!handle)
        return kInvalidHandle;
    Adapter* adapter = Of(handle);
    adapter->engine.Close();
    adapter->box->Close();
    delete adapter;
    return kOk;
}

__declspec(dllexport) ULONG WINAPI FT_ResetDevice(void* handle) {
    return handle && !Of(handle)->engine.Unplugged() ? kOk : kIoError;
}

__declspec(dllexport) ULONG WINAPI FT_SetUSBParameters(void* handle, ULONG inSize, ULONG outSize) {
    return handle && inSize >= 64 && outSize >= 64 ? kOk : kInvalidParameter;
}

__declspec(dllexport) ULONG WINAPI FT_SetTimeouts(void* handle, ULONG readMs, ULONG /*writeMs*/) {
    if (!handle)
        return kInvalidHandle;
    Of(handle)->readTimeoutMs = readMs;
    return kOk;
}

__declspec(dllexport) ULONG WINAPI FT_SetBitMode(void* handle, UCHAR mask, UCHAR mode) {
    return handle ? FromEngine(Of(handle)->engine.SetBitmode(mask, mode)) : kInvalidHandle;
}

__declspec(dllexport) ULONG WINAPI FT_SetLatencyTimer(void* handle, UCHAR milliseconds) {
    return handle ? FromEngine(Of(handle)->engine.SetLatencyTimer(milliseconds)) : kInvalidHandle;
}

__declspec(dllexport) ULONG WINAPI FT_Purge(void* handle, ULONG mask) {
    if (!handle)
        return kInvalidHandle;
    return mask == 3 ? FromEngine(Of(handle)->engine.Purge()) : kInvalidParameter;
}

__declspec(dllexport) ULONG WINAPI FT_Write(void* handle, void* data, DWORD size, DWORD* written) {
    if (!handle)
        return kInvalidHandle;
    *written = 0;
    const int r = Of(handle)->engine.Write(static_cast<const uint8_t*>(data), size);
    if (r < 0)
        return FromEngine(r);
    *written = static_cast<DWORD>(r);
    return kOk;
}

// As the real FT_Read: waits until all `size` bytes came or the read time-out passed. The model
// answers at once, so whatever it has not answered by now never comes.
__declspec(dllexport) ULONG WINAPI FT_Read(void* handle, void* data, DWORD size, DWORD* got) {
    if (!handle)
        return kInvalidHandle;
    *got = 0;
    auto* bytes = static_cast<uint8_t*>(data);
    while (*got < size) {
        const int r = Of(handle)->engine.Read(bytes + *got, size - *got, 0);
        if (r < 0)
            return FromEngine(r);
        if (r == 0)
            break;
        *got += static_cast<DWORD>(r);
    }
    return kOk;
}

__declspec(dllexport) ULONG WINAPI FT_GetQueueStatus(void* handle, DWORD* queued) {
    if (!handle)
        return kInvalidHandle;
    if (Of(handle)->engine.Unplugged())
        return kIoError;
    *queued = static_cast<DWORD>(Of(handle)->engine.ReceiveBuffered());
    return kOk;
}

} // extern "C"
