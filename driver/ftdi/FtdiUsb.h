#pragma once
// The few libftdi1 calls the FTDI back end makes, behind an interface of the same shape, so that
// the back end runs unchanged on the real library (LibFtdiUsb.cpp) and on the MPSSE engine model
// of the tests. Every call returns 0 (or a byte count) on success and a negative errno on
// failure; ErrorText() then holds the library's own words for it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

// The FTDI chips with an MPSSE, told apart by their USB release number (bcdDevice).
enum class FtdiChip : uint8_t { Other, Ft2232C, Ft2232H, Ft4232H, Ft232H };

FtdiChip FtdiChipFromRelease(uint16_t bcdDevice);
const char* FtdiChipName(FtdiChip chip);
// The chip's receive buffer (chip to host, per channel): the answers of the commands written
// since the last read must fit in it, or the chip stops taking commands until the host reads.
size_t FtdiReceiveBufferBytes(FtdiChip chip);
// H chips run the MPSSE from 60 MHz and know the 0x8A..0x97 set-up commands; the FT2232C/D
// runs from 12 MHz and answers those as bad commands.
bool FtdiIsHighSpeed(FtdiChip chip);
// Channels with an MPSSE: A on FT232H and FT2232C/D, A and B on FT2232H and FT4232H.
int FtdiMpsseChannels(FtdiChip chip);
// FT4232H channels have no high byte (xCBUS) of GPIO.
bool FtdiHasHighByte(FtdiChip chip);

enum class FtdiChannel : uint8_t { A = 0, B = 1, C = 2, D = 3 };

struct FtdiDeviceInfo {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t release = 0; // bcdDevice
    uint8_t bus = 0;      // 0 with address 0: not known (FTDI's D2XX library on Windows)
    uint8_t address = 0;
    std::string manufacturer; // empty when the strings could not be read (no access)
    std::string description;
    std::string serial;
    bool inUse = false; // another program has it open, so nothing else of it could be read
    FtdiChip Chip() const { return FtdiChipFromRelease(release); }
};

class IFtdiUsb {
public:
    virtual ~IFtdiUsb() = default;

    // Every device with this vendor id (and product id, unless 0) on the USB buses.
    // -ENOSYS: there is no library to reach USB devices with; ErrorText() says what to install.
    virtual int FindDevices(uint16_t vendorId, uint16_t productId, std::vector<FtdiDeviceInfo>& devices) = 0;
    // Opens one channel of `device` (found by FindDevices). -EACCES: no permission on the USB
    // device node; -EBUSY: another program holds the interface; -ENODEV: gone. When the kernel's
    // serial driver had bound the interface, it is detached and `detachedSerialDriver` is set.
    virtual int Open(const FtdiDeviceInfo& device, FtdiChannel channel, bool& detachedSerialDriver) = 0;
    // ftdi_set_bitmode: BITMODE_RESET (0) or BITMODE_MPSSE (2).
    virtual int SetBitmode(uint8_t outputMask, uint8_t mode) = 0;
    virtual int SetLatencyTimer(uint8_t milliseconds) = 0;
    // Drops whatever sits in the chip's buffers in both directions.
    virtual int Purge() = 0;
    // Writes all `size` bytes (the library splits them into bulk transfers); returns `size`.
    virtual int Write(const uint8_t* data, size_t size) = 0;
    // Returns the bytes that arrived, 1 to `size`, waiting up to `timeoutMs` for the first of
    // them; 0 when none came in that time. The modem status bytes of each packet are removed.
    virtual int Read(uint8_t* data, size_t size, int timeoutMs) = 0;
    virtual void Close() = 0;
    virtual std::string ErrorText() const = 0;
};

// The real library: libftdi1 on Linux (nullptr when this build has none), FTDI's D2XX library
// (ftd2xx.dll, loaded when first needed) on Windows.
std::unique_ptr<IFtdiUsb> MakeLibFtdiUsb();

// Makes the USB side of an FTDI back end: MakeLibFtdiUsb in the programs; tests put a model of
// the chip there, so that the programs' own way to the back end runs unchanged over it.
using FtdiUsbFactory = std::function<std::unique_ptr<IFtdiUsb>()>;

// ftdi_set_bitmode's modes (FT_SetBitMode's in FTDI's own driver).
namespace mpsse {
constexpr uint8_t kBitmodeReset = 0x00;
constexpr uint8_t kBitmodeMpsse = 0x02;
} // namespace mpsse

} // namespace velmora
