/*
 * Answers libusb and libftdi calls from the device list in TheFakeUsbBus(). Enumeration hands out
 * objects holding just an index into that list, so a call on an entry that is gone finds nothing
 * there. ftdi_usb_open_dev ties a context to one entry; from then until ftdi_usb_close the data
 * calls reach that entry's engine through ChipOf, and at other times they fail. Making and
 * releasing contexts, device references and handles moves the bus's counters up and down, so a
 * leak shows as a count above zero.
 */
#include "FakeLibFtdi.h"

#include <ftdi.h>
#include <libusb.h>

#include <cerrno>
#include <cstring>
#include <new>

// The libraries' opaque objects. A device stands for one entry of the bus's list.
struct libusb_context {
    int unused;
};
struct libusb_device {
    size_t index;
    int refs;
};
struct libusb_device_handle {
    size_t index;
};

namespace velmora::test {

// Built on first use and kept for the whole process, so devices and counts left by one test are
// still there in the next.
FakeUsbBus& TheFakeUsbBus() {
    static FakeUsbBus bus;
    return bus;
}

namespace {

// libftdi's context with what this stand-in remembers beside it.
struct Context {
    // Must stay the first member: callers hold only this member's address, and Of() casts it back
    // to the whole Context.
    ftdi_context ftdi;
    libusb_context usb;
    // Points into the bus's vector, so the list must not grow or shrink while a device is open.
    FakeUsbDevice* open = nullptr;
    FtdiChannel channel = FtdiChannel::A;
};

Context& Of(ftdi_context* ftdi) {
    return *reinterpret_cast<Context*>(ftdi);
}

FakeUsbDevice* Device(size_t index) {
    FakeUsbBus& bus = TheFakeUsbBus();
    return index < bus.devices.size() ? &bus.devices[index] : nullptr;
}

// Keeps the pointer, not a copy, so the text must outlive the context; string literals do. A later
// successful call does not clear it.
int Error(ftdi_context* ftdi, int code, const char* text) {
    ftdi->error_str = text;
    return code;
}

// The size counts the closing zero: with size 5, "FT0TEST1" becomes "FT0T". strncpy writes no
// terminator when it cuts a text short, hence the explicit one.
void CopyString(char* out, int size, const std::string& text) {
    if (out == nullptr || size <= 0)
        return;
    std::strncpy(out, text.c_str(), static_cast<size_t>(size) - 1);
    out[size - 1] = '\0';
}

} // namespace
} // namespace velmora::test

using velmora::test::Context;
using velmora::test::Of;
using velmora::test::TheFakeUsbBus;

extern "C" {

// --- libusb ---

const char* libusb_strerror(int errcode) {
    switch (errcode) {
    case LIBUSB_ERROR_ACCESS:
        return "Access denied (insufficient permissions)";
    case LIBUSB_ERROR_NO_DEVICE:
        return "No such device (it may have been disconnected)";
    case LIBUSB_ERROR_NO_MEM:
        return "Insufficient memory";
    default:
        return "Other error";
    }
}

ssize_t libusb_get_device_list(libusb_context* ctx, libusb_device*** list) {
    auto& bus = TheFakeUsbBus();
    if (ctx == nullptr)
        return LIBUSB_ERROR_INVALID_PARAM; // only libftdi's own context is used
    // Returns before anything is allocated or counted, so on an arranged error the caller has no
    // list to free.
    if (bus.listResult < 0)
        return bus.listResult;
    *list = new libusb_device*[bus.devices.size() + 1];
    // Each object starts with one reference, held by the list. Two devices give an array of three
    // slots, the last null, and raise deviceRefs by two.
    for (size_t i = 0; i < bus.devices.size(); ++i)
        (*list)[i] = new libusb_device{i, 1};
    (*list)[bus.devices.size()] = nullptr;
    bus.deviceRefs += static_cast<int>(bus.devices.size());
    return static_cast<ssize_t>(bus.devices.size());
}

libusb_device* libusb_ref_device(libusb_device* dev) {
    ++dev->refs;
    ++TheFakeUsbBus().deviceRefs;
    return dev;
}

// A device taken with libusb_ref_device outlives its list: its count goes 1, 2, then 1 when the
// list is freed, and the last unref deletes it.
void libusb_unref_device(libusb_device* dev) {
    --TheFakeUsbBus().deviceRefs;
    if (--dev->refs == 0)
        delete dev;
}

void libusb_free_device_list(libusb_device** list, int unref_devices) {
    if (list == nullptr)
        return;
    // Without unref_devices only the array goes, and the caller still owes one unref for each
    // device.
    if (unref_devices)
        for (libusb_device** d = list; *d != nullptr; ++d)
            libusb_unref_device(*d);
    delete[] list;
}

int libusb_get_device_descriptor(libusb_device* dev, libusb_device_descriptor* desc) {
    const velmora::test::FakeUsbDevice* d = velmora::test::Device(dev->index);
    if (d == nullptr)
        return LIBUSB_ERROR_NO_DEVICE;
    std::memset(desc, 0, sizeof *desc);
    desc->bLength = LIBUSB_DT_DEVICE_SIZE;
    desc->bDescriptorType = LIBUSB_DT_DEVICE;
    desc->idVendor = d->vendorId;
    desc->idProduct = d->productId;
    desc->bcdDevice = d->release;
    desc->bNumConfigurations = 1;
    return 0;
}

uint8_t libusb_get_bus_number(libusb_device* dev) {
    const velmora::test::FakeUsbDevice* d = velmora::test::Device(dev->index);
    // The call has no way to report an error, so a vanished entry reads as bus 0.
    return d != nullptr ? d->bus : 0;
}

uint8_t libusb_get_device_address(libusb_device* dev) {
    const velmora::test::FakeUsbDevice* d = velmora::test::Device(dev->index);
    return d != nullptr ? d->address : 0;
}

int libusb_open(libusb_device* dev, libusb_device_handle** dev_handle) {
    const velmora::test::FakeUsbDevice* d = velmora::test::Device(dev->index);
    if (d == nullptr)
        return LIBUSB_ERROR_NO_DEVICE;
    if (!d->accessible)
        return LIBUSB_ERROR_ACCESS;
    *dev_handle = new libusb_device_handle{dev->index};
    ++TheFakeUsbBus().handles;
    return 0;
}

void libusb_close(libusb_device_handle* dev_handle) {
    if (dev_handle == nullptr)
        return;
    --TheFakeUsbBus().handles;
    delete dev_handle;
}

int libusb_kernel_driver_active(libusb_device_handle* dev_handle, int) {
    const velmora::test::FakeUsbDevice* d = velmora::test::Device(dev_handle->index);
    if (d == nullptr)
        return LIBUSB_ERROR_NO_DEVICE;
    return d->serialDriverBound ? 1 : 0;
}

// --- libftdi ---

ftdi_context* ftdi_new(void) {
    // The empty braces zero the library fields that are not set below.
    auto* c = new (std::nothrow) Context{};
    if (c == nullptr)
        return nullptr;
    // Must not be null, because libusb_get_device_list refuses a null context.
    c->ftdi.usb_ctx = &c->usb;
    c->ftdi.module_detach_mode = AUTO_DETACH_SIO_MODULE;
    c->ftdi.error_str = "";
    ++TheFakeUsbBus().contexts;
    return &c->ftdi;
}

void ftdi_free(ftdi_context* ftdi) {
    if (ftdi == nullptr)
        return;
    --TheFakeUsbBus().contexts;
    // The allocation was a Context, so it has to be deleted as one and not through the inner
    // ftdi_context.
    delete &Of(ftdi);
}

const char* ftdi_get_error_string(ftdi_context* ftdi) {
    return ftdi->error_str;
}

int ftdi_set_interface(ftdi_context* ftdi, enum ftdi_interface interface) {
    if (Of(ftdi).open != nullptr)
        return velmora::test::Error(ftdi, -3, "Interface can not be changed on an already open device");
    // INTERFACE_ANY lies below INTERFACE_A and is refused too. The cast below relies on
    // FtdiChannel counting from 0 in the same order, so INTERFACE_B gives 1.
    if (interface < INTERFACE_A || interface > INTERFACE_D)
        return velmora::test::Error(ftdi, -1, "Unknown interface");
    Of(ftdi).channel = static_cast<velmora::FtdiChannel>(interface - INTERFACE_A);
    return 0;
}

int ftdi_usb_get_strings(ftdi_context* ftdi, libusb_device* dev, char* manufacturer, int mnf_len,
                         char* description, int desc_len, char* serial, int serial_len) {
    const velmora::test::FakeUsbDevice* d = velmora::test::Device(dev->index);
    // Needs no opened context, and a device claimed elsewhere still gives its strings.
    if (d == nullptr || !d->accessible)
        return velmora::test::Error(ftdi, -4, "libusb_open() failed");
    velmora::test::CopyString(manufacturer, mnf_len, d->manufacturer);
    velmora::test::CopyString(description, desc_len, d->description);
    velmora::test::CopyString(serial, serial_len, d->serial);
    return 0;
}

int ftdi_usb_open_dev(ftdi_context* ftdi, libusb_device* dev) {
    velmora::test::FakeUsbDevice* d = velmora::test::Device(dev->index);
    if (d == nullptr || !d->accessible)
        return velmora::test::Error(ftdi, -4, "libusb_open() failed");
    // Has to come before the claim check: in the automatic mode a bound serial driver is let go
    // and the open succeeds, while in other modes the flag stays and the claim fails with -5.
    if (d->serialDriverBound && ftdi->module_detach_mode == AUTO_DETACH_SIO_MODULE)
        d->serialDriverBound = false;
    if (d->serialDriverBound || d->claimedElsewhere)
        return velmora::test::Error(
            ftdi, -5, "unable to claim usb device. Make sure the default FTDI driver is not in use");
    if (d->chip != nullptr) {
        bool detached = false;
        // The device's own flags have settled the driver question above, so the engine's detached
        // answer is not used. at(0) throws if the engine's present list is empty.
        if (d->chip->Open(d->chip->present.at(0), Of(ftdi).channel, detached) < 0)
            return velmora::test::Error(ftdi, -4, "libusb_open() failed");
    }
    // Set only after every check has passed, so a failed open leaves the context closed.
    Of(ftdi).open = d;
    return 0;
}

// A second call finds nothing open and still returns 0.
int ftdi_usb_close(ftdi_context* ftdi) {
    Context& c = Of(ftdi);
    if (c.open != nullptr && c.open->chip != nullptr)
        c.open->chip->Close();
    c.open = nullptr;
    return 0;
}

} // extern "C"

namespace {

// Null both when nothing is open and when the opened device was arranged without an engine;
// callers report either as unavailable.
velmora::test::MpsseEngine* ChipOf(ftdi_context* ftdi) {
    return Of(ftdi).open != nullptr ? Of(ftdi).open->chip : nullptr;
}

} // namespace

extern "C" {

int ftdi_set_bitmode(ftdi_context* ftdi, unsigned char bitmask, unsigned char mode) {
    velmora::test::MpsseEngine* chip = ChipOf(ftdi);
    // The code for an unavailable device depends on the function: -2 here, -3 for the latency
    // timer and the flush, -666 for reads and writes.
    if (chip == nullptr)
        return velmora::test::Error(ftdi, -2, "USB device unavailable");
    if (chip->SetBitmode(bitmask, mode) < 0)
        return velmora::test::Error(ftdi, -1,
                                    "unable to configure bitbang mode. Perhaps not a BM/2232C type chip?");
    return 0;
}

int ftdi_set_latency_timer(ftdi_context* ftdi, unsigned char latency) {
    velmora::test::MpsseEngine* chip = ChipOf(ftdi);
    if (chip == nullptr)
        return velmora::test::Error(ftdi, -3, "USB device unavailable");
    // An unsigned char cannot exceed 255, so zero is the only value to refuse.
    if (latency < 1)
        return velmora::test::Error(ftdi, -1, "latency out of range. Only valid for 1-255");
    if (chip->SetLatencyTimer(latency) < 0)
        return velmora::test::Error(ftdi, -2, "unable to set latency timer");
    return 0;
}

int ftdi_tcioflush(ftdi_context* ftdi) {
    velmora::test::MpsseEngine* chip = ChipOf(ftdi);
    if (chip == nullptr)
        return velmora::test::Error(ftdi, -3, "USB device unavailable");
    if (chip->Purge() < 0)
        return velmora::test::Error(ftdi, -1, "FTDI purge of RX buffer failed");
    return 0;
}

int ftdi_write_data(ftdi_context* ftdi, const unsigned char* buf, int size) {
    velmora::test::MpsseEngine* chip = ChipOf(ftdi);
    if (chip == nullptr)
        return velmora::test::Error(ftdi, -666, "USB device unavailable");
    // A negative size would turn into a huge count in the cast, so callers must not pass one.
    const int r = chip->Write(buf, static_cast<size_t>(size));
    // The engine fails with negative errno values, libftdi's callers expect libusb codes: -ENODEV
    // becomes LIBUSB_ERROR_NO_DEVICE, and any other failure counts as a timeout.
    if (r < 0)
        return velmora::test::Error(ftdi, r == -ENODEV ? LIBUSB_ERROR_NO_DEVICE : LIBUSB_ERROR_TIMEOUT,
                                    "usb bulk write failed");
    return r;
}

int ftdi_read_data(ftdi_context* ftdi, unsigned char* buf, int size) {
    velmora::test::MpsseEngine* chip = ChipOf(ftdi);
    if (chip == nullptr)
        return velmora::test::Error(ftdi, -666, "USB device unavailable");
    // What the chip has now; nothing when it has nothing yet.
    const int r = chip->Read(buf, static_cast<size_t>(size), 0);
    // Zero bytes is a normal answer here and not a failure, so a caller waiting for data has to
    // ask again. Failures other than -ENODEV become an I/O error, unlike in ftdi_write_data.
    if (r < 0)
        return velmora::test::Error(ftdi, r == -ENODEV ? LIBUSB_ERROR_NO_DEVICE : LIBUSB_ERROR_IO,
                                    "usb bulk read failed");
    return r;
}

} // extern "C"
