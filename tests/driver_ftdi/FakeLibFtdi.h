#pragma once
// A stand-in for libftdi1 and the few libusb calls made beside it, linked into a test program in
// place of the real libraries, so that driver/ftdi/LibFtdiUsb.cpp runs there unchanged. Its
// functions are the ones the libraries' public headers declare, answering as their documentation
// says; the USB devices are a list the test arranges, and the data calls of an opened device go
// to that device's MPSSE engine model.

#include "MpsseEngine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::test {

struct FakeUsbDevice {
    uint16_t vendorId = 0x0403;
    uint16_t productId = 0x6010;
    uint16_t release = 0x0700; // bcdDevice: FT2232H
    uint8_t bus = 1;
    uint8_t address = 7;
    std::string manufacturer = "FTDI";
    std::string description = "Dual RS232-HS";
    std::string serial = "FT0TEST1";
    bool accessible = true;         // false: no permission on its node, it opens for nobody
    bool claimedElsewhere = false;  // another program has claimed the interface
    bool serialDriverBound = false; // the kernel's serial driver holds the interface
    MpsseEngine* chip = nullptr;    // what its data calls reach (not owned)
};

struct FakeUsbBus {
    std::vector<FakeUsbDevice> devices;
    int listResult = 0; // a libusb error code for libusb_get_device_list to return
    // Objects handed out and not yet given back: all zero again once the user is done.
    int contexts = 0;
    int deviceRefs = 0;
    int handles = 0;
};

// The one bus of the test program; each test sets it up anew.
FakeUsbBus& TheFakeUsbBus();

} // namespace velmora::test
