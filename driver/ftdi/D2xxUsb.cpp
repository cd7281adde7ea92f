// The FTDI back end's USB calls on Windows, through FTDI's own D2XX library (ftd2xx.dll), which
// Windows installs with FTDI's driver when an adapter is plugged in. The library is loaded when
// the adapter is first needed, and its functions are looked up by name: the program starts, and
// every other port access works, on a PC that has none. The few types and codes used here are
// declared below as FTDI's programmer's guide documents them; every function is __stdcall
// (WINAPI).
//
// D2XX lists each channel of a multi-channel chip as a device of its own, its serial number and
// description ending in the channel's letter ("FT4ABCDEA", "Dual RS232-HS A"). FindDevices
// reports each chip once, under the name of its first channel without that letter, as on Linux;
// Open opens the chosen channel's entry.

#include "driver/ftdi/FtdiUsb.h"

#include <windows.h>

#include <cerrno>
#include <string>

namespace velmora {

namespace {

using FtHandle = void*;
using FtStatus = ULONG;

constexpr FtStatus kFtOk = 0;
constexpr FtStatus kFtInvalidHandle = 1;
constexpr FtStatus kFtDeviceNotFound = 2;
constexpr FtStatus kFtDeviceNotOpened = 3;
constexpr FtStatus kFtIoError = 4;
constexpr FtStatus kFtInsufficientResources = 5;
constexpr FtStatus kFtInvalidParameter = 6;

constexpr DWORD kFtFlagsOpened = 1;
constexpr DWORD kFtOpenBySerialNumber = 1;
constexpr ULONG kFtPurgeRx = 1;
constexpr ULONG kFtPurgeTx = 2;

// FT_DEVICE: the chip of an entry.
constexpr DWORD kFtDevice2232C = 4;
constexpr DWORD kFtDevice2232H = 6;
constexpr DWORD kFtDevice4232H = 7;
constexpr DWORD kFtDevice232H = 8;

using FnCreateDeviceInfoList = FtStatus(WINAPI*)(DWORD* count);
using FnGetDeviceInfoDetail = FtStatus(WINAPI*)(DWORD index, DWORD* flags, DWORD* type, DWORD* id,
                                                DWORD* locId, void* serial, void* description,
                                                FtHandle* handle);
using FnOpen = FtStatus(WINAPI*)(int index, FtHandle* handle);
using FnOpenEx = FtStatus(WINAPI*)(void* arg, DWORD flags, FtHandle* handle);
using FnClose = FtStatus(WINAPI*)(FtHandle handle);
using FnResetDevice = FtStatus(WINAPI*)(FtHandle handle);
using FnSetBitMode = FtStatus(WINAPI*)(FtHandle handle, UCHAR mask, UCHAR mode);
using FnSetLatencyTimer = FtStatus(WINAPI*)(FtHandle handle, UCHAR milliseconds);
using FnSetUsbParameters = FtStatus(WINAPI*)(FtHandle handle, ULONG inSize, ULONG outSize);
using FnSetTimeouts = FtStatus(WINAPI*)(FtHandle handle, ULONG readMs, ULONG writeMs);
using FnPurge = FtStatus(WINAPI*)(FtHandle handle, ULONG mask);
using FnWrite = FtStatus(WINAPI*)(FtHandle handle, void* data, DWORD size, DWORD* written);
using FnRead = FtStatus(WINAPI*)(FtHandle handle, void* data, DWORD size, DWORD* got);
using FnGetQueueStatus = FtStatus(WINAPI*)(FtHandle handle, DWORD* queued);

constexpr char kLibraryName[] = "ftd2xx.dll";
constexpr ULONG kWriteTimeoutMs = 5000;

// The chip of an entry as the USB release number the rest of the back end tells chips by.
uint16_t ReleaseOf(DWORD type) {
    switch (type) {
    case kFtDevice2232C:
        return 0x0500;
    case kFtDevice2232H:
        return 0x0700;
    case kFtDevice4232H:
        return 0x0800;
    case kFtDevice232H:
        return 0x0900;
    default:
        return 0;
    }
}

std::string StatusText(FtStatus status) {
    switch (status) {
    case kFtInvalidHandle:
        return "the device handle is no longer valid (FT_INVALID_HANDLE)";
    case kFtDeviceNotFound:
        return "the device is not there (FT_DEVICE_NOT_FOUND)";
    case kFtDeviceNotOpened:
        return "the device could not be opened (FT_DEVICE_NOT_OPENED)";
    case kFtIoError:
        return "USB input/output error (FT_IO_ERROR)";
    case kFtInsufficientResources:
        return "not enough system resources (FT_INSUFFICIENT_RESOURCES)";
    case kFtInvalidParameter:
        return "a parameter was refused (FT_INVALID_PARAMETER)";
    default:
        return "D2XX error " + std::to_string(status);
    }
}

int ErrnoOf(FtStatus status) {
    switch (status) {
    case kFtDeviceNotFound:
    case kFtInvalidHandle:
        return -ENODEV;
    case kFtDeviceNotOpened:
        return -EBUSY;
    case kFtInsufficientResources:
        return -ENOMEM;
    case kFtInvalidParameter:
        return -EINVAL;
    default:
        return -EIO;
    }
}

// One D2XX entry: a channel.
struct Entry {
    DWORD index;
    DWORD type;
    std::string serial;
};

class D2xxUsb : public IFtdiUsb {
public:
    ~D2xxUsb() override {
        Close();
        if (library_)
            FreeLibrary(library_);
    }

    int FindDevices(uint16_t vendorId, uint16_t productId, std::vector<FtdiDeviceInfo>& devices) override {
        devices.clear();
        groups_.clear();
        infos_.clear();
        if (!Load())
            return -ENOSYS;
        DWORD count = 0;
        if (const FtStatus s = createDeviceInfoList_(&count); s != kFtOk)
            return Fail(ErrnoOf(s), "FT_CreateDeviceInfoList: " + StatusText(s));
        for (DWORD i = 0; i < count; ++i) {
            DWORD flags = 0, type = 0, id = 0, locId = 0;
            char serial[64] = {};
            char description[128] = {};
            FtHandle handle = nullptr;
            if (getDeviceInfoDetail_(i, &flags, &type, &id, &locId, serial, description, &handle) != kFtOk)
                continue;
            serial[sizeof serial - 1] = '\0';
            description[sizeof description - 1] = '\0';
            FtdiDeviceInfo info;
            info.vendorId = static_cast<uint16_t>(id >> 16);
            info.productId = static_cast<uint16_t>(id & 0xFFFF);
            info.release = ReleaseOf(type);
            info.manufacturer = "FTDI";
            info.description = description;
            info.serial = serial;
            // An entry another program has open tells nothing but that.
            info.inUse = (flags & kFtFlagsOpened) != 0;
            const int channels = FtdiMpsseChannels(info.Chip()) > 1 ? (type == kFtDevice4232H ? 4 : 2) : 1;
            // A later channel of the chip just listed joins it.
            if (channels > 1 && !groups_.empty() && JoinsLast(type, info.serial)) {
                groups_.back().push_back(Entry{i, type, info.serial});
                continue;
            }
            if (channels > 1) {
                StripLetter(info.serial, 'A');
                if (info.description.size() > 2 &&
                    info.description.compare(info.description.size() - 2, 2, " A") == 0)
                    info.description.resize(info.description.size() - 2);
            }
            groups_.push_back({Entry{i, type, serial}});
            infos_.push_back(info);
            // An entry in use has no ids to tell by: it is listed, so the user hears of it.
            if (info.inUse || (info.vendorId == vendorId && (productId == 0 || info.productId == productId)))
                devices.push_back(info);
        }
        return 0;
    }

    int Open(const FtdiDeviceInfo& device, FtdiChannel channel, bool& detachedSerialDriver) override {
        detachedSerialDriver = false;
        Close();
        if (!Load())
            return -ENOSYS;
        const std::vector<Entry>* group = nullptr;
        for (size_t i = 0; i < infos_.size(); ++i)
            if (infos_[i].serial == device.serial && infos_[i].description == device.description &&
                infos_[i].productId == device.productId)
                group = &groups_[i];
        if (group == nullptr || static_cast<size_t>(channel) >= group->size())
            return Fail(-ENODEV, "the device is no longer plugged in");
        const Entry& entry = (*group)[static_cast<size_t>(channel)];
        if (device.inUse)
            return Fail(-EBUSY, "another program has it open");
        FtStatus s;
        if (!entry.serial.empty()) {
            std::string serial = entry.serial;
            s = openEx_(serial.data(), kFtOpenBySerialNumber, &handle_);
        } else {
            s = open_(static_cast<int>(entry.index), &handle_);
        }
        if (s != kFtOk) {
            handle_ = nullptr;
            return Fail(ErrnoOf(s), "FT_OpenEx: " + StatusText(s));
        }
        // Bulk transfers as large as the chip takes, and writes that cannot hang for ever.
        if (const int r = Check(resetDevice_(handle_), "FT_ResetDevice"); r < 0)
            return CloseFailed(r);
        if (const int r = Check(setUsbParameters_(handle_, 65536, 65536), "FT_SetUSBParameters"); r < 0)
            return CloseFailed(r);
        if (const int r = Check(setTimeouts_(handle_, readTimeoutMs_, kWriteTimeoutMs), "FT_SetTimeouts");
            r < 0)
            return CloseFailed(r);
        return 0;
    }

    int SetBitmode(uint8_t outputMask, uint8_t mode) override {
        return Check(setBitMode_(handle_, outputMask, mode), "FT_SetBitMode");
    }
    int SetLatencyTimer(uint8_t milliseconds) override {
        return Check(setLatencyTimer_(handle_, milliseconds), "FT_SetLatencyTimer");
    }
    int Purge() override { return Check(purge_(handle_, kFtPurgeRx | kFtPurgeTx), "FT_Purge"); }

    int Write(const uint8_t* data, size_t size) override {
        DWORD written = 0;
        const FtStatus s = write_(handle_, const_cast<uint8_t*>(data), static_cast<DWORD>(size), &written);
        if (s != kFtOk)
            return Fail(WriteReadErrno(s), "FT_Write: " + StatusText(s));
        return static_cast<int>(written);
    }

    int Read(uint8_t* data, size_t size, int timeoutMs) override {
        // What has arrived is taken at once; with nothing there FT_Read waits for the rest (or
        // the time-out), as the back end asks for exactly the answer bytes still to come.
        DWORD queued = 0;
        if (const FtStatus s = getQueueStatus_(handle_, &queued); s != kFtOk)
            return Fail(WriteReadErrno(s), "FT_GetQueueStatus: " + StatusText(s));
        DWORD want = static_cast<DWORD>(size);
        if (queued > 0 && queued < want)
            want = queued;
        if (queued == 0 && static_cast<ULONG>(timeoutMs) != readTimeoutMs_) {
            readTimeoutMs_ = static_cast<ULONG>(timeoutMs);
            if (const int r = Check(setTimeouts_(handle_, readTimeoutMs_, kWriteTimeoutMs), "FT_SetTimeouts");
                r < 0)
                return r;
        }
        DWORD got = 0;
        if (const FtStatus s = read_(handle_, data, want, &got); s != kFtOk)
            return Fail(WriteReadErrno(s), "FT_Read: " + StatusText(s));
        return static_cast<int>(got);
    }

    void Close() override {
        if (handle_) {
            setBitMode_(handle_, 0, mpsse::kBitmodeReset);
            close_(handle_);
            handle_ = nullptr;
        }
    }

    std::string ErrorText() const override { return error_; }

private:
    template <typename Fn> bool Find(Fn& fn, const char* name) {
        fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library_, name)));
        if (!fn)
            missing_ = name;
        return fn != nullptr;
    }

    bool Load() {
        if (library_ && missing_.empty())
            return true;
        if (!library_) {
            library_ = LoadLibraryA(kLibraryName);
            if (!library_) {
                error_ = "FTDI's D2XX library (ftd2xx.dll) is not installed. Windows installs it with FTDI's "
                         "driver when the adapter is plugged in while Windows Update may install drivers; "
                         "else install the D2XX driver from the chip maker's site (FTDI, \"D2XX Drivers\"), "
                         "then plug the adapter in again.";
                return false;
            }
        }
        missing_.clear();
        const bool all =
            Find(createDeviceInfoList_, "FT_CreateDeviceInfoList") &&
            Find(getDeviceInfoDetail_, "FT_GetDeviceInfoDetail") && Find(open_, "FT_Open") &&
            Find(openEx_, "FT_OpenEx") && Find(close_, "FT_Close") && Find(resetDevice_, "FT_ResetDevice") &&
            Find(setBitMode_, "FT_SetBitMode") && Find(setLatencyTimer_, "FT_SetLatencyTimer") &&
            Find(setUsbParameters_, "FT_SetUSBParameters") && Find(setTimeouts_, "FT_SetTimeouts") &&
            Find(purge_, "FT_Purge") && Find(write_, "FT_Write") && Find(read_, "FT_Read") &&
            Find(getQueueStatus_, "FT_GetQueueStatus");
        if (!all)
            error_ = "The ftd2xx.dll found has no function " + missing_ +
                     ": it is not FTDI's D2XX library, or a very old one. Install the current D2XX driver "
                     "from the chip maker's site (FTDI, \"D2XX Drivers\").";
        return all;
    }

    // A later channel of the chip behind the last group: the same type, and its serial number
    // (when it has one) the first channel's with the next letter.
    bool JoinsLast(DWORD type, const std::string& serial) const {
        const std::vector<Entry>& last = groups_.back();
        if (last.front().type != type || last.size() >= 4)
            return false;
        const std::string& first = last.front().serial;
        if (first.empty() || serial.empty())
            return first.empty() && serial.empty();
        const char letter = static_cast<char>('A' + last.size());
        return serial.size() == first.size() && serial.back() == letter &&
               serial.compare(0, serial.size() - 1, first, 0, first.size() - 1) == 0;
    }

    static void StripLetter(std::string& serial, char letter) {
        if (serial.size() > 1 && serial.back() == letter)
            serial.pop_back();
    }

    // Once open, a device that is not found any more was unplugged.
    static int WriteReadErrno(FtStatus s) {
        return s == kFtDeviceNotFound || s == kFtInvalidHandle || s == kFtDeviceNotOpened ? -ENODEV : -EIO;
    }

    int Check(FtStatus s, const char* what) {
        return s == kFtOk ? 0 : Fail(WriteReadErrno(s), std::string(what) + ": " + StatusText(s));
    }
    int CloseFailed(int r) {
        close_(handle_);
        handle_ = nullptr;
        return r;
    }
    int Fail(int code, std::string text) {
        error_ = std::move(text);
        return code;
    }

    HMODULE library_ = nullptr;
    std::string missing_;
    FnCreateDeviceInfoList createDeviceInfoList_ = nullptr;
    FnGetDeviceInfoDetail getDeviceInfoDetail_ = nullptr;
    FnOpen open_ = nullptr;
    FnOpenEx openEx_ = nullptr;
    FnClose close_ = nullptr;
    FnResetDevice resetDevice_ = nullptr;
    FnSetBitMode setBitMode_ = nullptr;
    FnSetLatencyTimer setLatencyTimer_ = nullptr;
    FnSetUsbParameters setUsbParameters_ = nullptr;
    FnSetTimeouts setTimeouts_ = nullptr;
    FnPurge purge_ = nullptr;
    FnWrite write_ = nullptr;
    FnRead read_ = nullptr;
    FnGetQueueStatus getQueueStatus_ = nullptr;

    FtHandle handle_ = nullptr;
    ULONG readTimeoutMs_ = 1000;
    std::vector<FtdiDeviceInfo> infos_;      // the chips of the last FindDevices
    std::vector<std::vector<Entry>> groups_; // their channels' entries
    std::string error_;
};

} // namespace

std::unique_ptr<IFtdiUsb> MakeLibFtdiUsb() {
    return std::make_unique<D2xxUsb>();
}

} // namespace velmora
