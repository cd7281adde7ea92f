// The FTDI back end's USB calls on the real libftdi1. libusb is called beside it, on the context
// libftdi opened, only for what libftdi has no call of its own: listing every device of a vendor
// whatever its product id, a device's bus, address and release (which tells the chip), whether
// its node may be opened at all and whether the kernel's serial driver holds the channel. The
// tests link a stand-in for both libraries (tests/driver_ftdi/FakeLibFtdi.cpp), so that this file
// runs in them as it is.

#include "driver/ftdi/FtdiUsb.h"

#include <ftdi.h>
#include <libusb.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace velmora {

namespace {

int FromLibusb(int code) {
    switch (code) {
    case LIBUSB_ERROR_ACCESS:
        return -EACCES;
    case LIBUSB_ERROR_BUSY:
        return -EBUSY;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
        return -ENODEV;
    case LIBUSB_ERROR_TIMEOUT:
        return -ETIMEDOUT;
    case LIBUSB_ERROR_NO_MEM:
        return -ENOMEM;
    default:
        return -EIO;
    }
}

class LibFtdiUsb : public IFtdiUsb {
public:
    LibFtdiUsb() : ftdi_(ftdi_new()) {}
    ~LibFtdiUsb() override {
        Close();
        ForgetDevices();
        if (ftdi_)
            ftdi_free(ftdi_);
    }

    int FindDevices(uint16_t vendorId, uint16_t productId, std::vector<FtdiDeviceInfo>& devices) override {
        devices.clear();
        if (!ftdi_)
            return Fail(-ENOMEM, "libftdi could not start (out of memory or no USB support)");
        ForgetDevices();
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(ftdi_->usb_ctx, &list);
        if (count < 0)
            return Fail(FromLibusb(static_cast<int>(count)), libusb_strerror(static_cast<int>(count)));
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device_descriptor desc{};
            if (libusb_get_device_descriptor(list[i], &desc) != 0 || desc.idVendor != vendorId ||
                (productId != 0 && desc.idProduct != productId))
                continue;
            FtdiDeviceInfo info;
            info.vendorId = desc.idVendor;
            info.productId = desc.idProduct;
            info.release = desc.bcdDevice;
            info.bus = libusb_get_bus_number(list[i]);
            info.address = libusb_get_device_address(list[i]);
            char manufacturer[128] = {};
            char description[128] = {};
            char serial[128] = {};
            // Without permission on the device node the strings cannot be read: they stay empty.
            if (ftdi_usb_get_strings(ftdi_, list[i], manufacturer, sizeof manufacturer, description,
                                     sizeof description, serial, sizeof serial) == 0) {
                info.manufacturer = manufacturer;
                info.description = description;
                info.serial = serial;
            }
            devices_.push_back(libusb_ref_device(list[i]));
            devices.push_back(info);
            infos_.push_back(info);
        }
        libusb_free_device_list(list, 1);
        return 0;
    }

    int Open(const FtdiDeviceInfo& device, FtdiChannel channel, bool& detachedSerialDriver) override {
        detachedSerialDriver = false;
        Close();
        libusb_device* dev = nullptr;
        for (size_t i = 0; i < infos_.size(); ++i)
            if (infos_[i].bus == device.bus && infos_[i].address == device.address)
                dev = devices_[i];
        if (dev == nullptr)
            return Fail(-ENODEV, "the device is no longer on the bus");
        const auto interface =
            static_cast<ftdi_interface>(static_cast<int>(INTERFACE_A) + static_cast<int>(channel));
        if (ftdi_set_interface(ftdi_, interface) < 0)
            return Fail(-EINVAL, ftdi_get_error_string(ftdi_));
        // Whether the kernel's serial driver holds the channel: libftdi detaches it on open.
        libusb_device_handle* probe = nullptr;
        if (const int r = libusb_open(dev, &probe); r != 0)
            return Fail(FromLibusb(r), libusb_strerror(r));
        detachedSerialDriver = libusb_kernel_driver_active(probe, static_cast<int>(channel)) == 1;
        libusb_close(probe);
        ftdi_->module_detach_mode = AUTO_DETACH_SIO_MODULE;
        if (const int r = ftdi_usb_open_dev(ftdi_, dev); r < 0) {
            detachedSerialDriver = false;
            // libftdi's codes: -8 no permission, -5 the interface cannot be claimed.
            return Fail(r == -8 ? -EACCES : r == -5 ? -EBUSY : -EIO, ftdi_get_error_string(ftdi_));
        }
        open_ = true;
        return 0;
    }

    int SetBitmode(uint8_t outputMask, uint8_t mode) override {
        return Check(ftdi_set_bitmode(ftdi_, outputMask, mode));
    }
    int SetLatencyTimer(uint8_t milliseconds) override {
        return Check(ftdi_set_latency_timer(ftdi_, milliseconds));
    }
    int Purge() override { return Check(ftdi_tcioflush(ftdi_)); }

    int Write(const uint8_t* data, size_t size) override {
        const int r = ftdi_write_data(ftdi_, data, static_cast<int>(size));
        return r < 0 ? Fail(r == LIBUSB_ERROR_NO_DEVICE ? -ENODEV : -EIO, ftdi_get_error_string(ftdi_)) : r;
    }

    int Read(uint8_t* data, size_t size, int timeoutMs) override {
        // ftdi_read_data returns at once with what the chip had (nothing until its latency timer
        // has passed): ask again until something came or the time is up.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const int r = ftdi_read_data(ftdi_, data, static_cast<int>(size));
            if (r < 0)
                return Fail(r == LIBUSB_ERROR_NO_DEVICE ? -ENODEV : -EIO, ftdi_get_error_string(ftdi_));
            if (r > 0 || std::chrono::steady_clock::now() >= until)
                return r;
        }
    }

    void Close() override {
        if (open_) {
            ftdi_set_bitmode(ftdi_, 0, BITMODE_RESET);
            ftdi_usb_close(ftdi_);
            open_ = false;
        }
    }

    std::string ErrorText() const override { return error_; }

private:
    int Fail(int code, const char* text) {
        error_ = text != nullptr ? text : "";
        return code;
    }
    int Check(int r) { return r < 0 ? Fail(r == -2 ? -ENODEV : -EIO, ftdi_get_error_string(ftdi_)) : 0; }
    void ForgetDevices() {
        for (libusb_device* d : devices_)
            libusb_unref_device(d);
        devices_.clear();
        infos_.clear();
    }

    ftdi_context* ftdi_;
    bool open_ = false;
    std::vector<libusb_device*> devices_;
    std::vector<FtdiDeviceInfo> infos_;
    std::string error_;
};

} // namespace

std::unique_ptr<IFtdiUsb> MakeLibFtdiUsb() {
    return std::make_unique<LibFtdiUsb>();
}

} // namespace velmora
