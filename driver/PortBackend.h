#pragma once
// A port-access back end only transports requests: open, close, and "perform this request code
// on this record". CPortDriver (driver/PortDriver.h) issues the requests and owns the messages.

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora {

class IMessageBoxes;

class IPortBackend {
public:
    virtual ~IPortBackend() = default;

    // Makes the port available. On failure returns false and sets *errorCode to the operating
    // system's error code (errno on Linux) that explains why; it may show a box of its own first
    // through `boxes` that names the device and says what to do.
    virtual bool Open(IMessageBoxes& boxes, uint32_t& errorCode) = 0;
    // Releases the port (and, for a simulated box, leaves its files consistent). Safe when closed.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // Performs one request (IOCTL_VTKD_*) on `record` of `size` bytes, in place. Returns the
    // request's own error code: 0 for success, else an operating-system code (EINVAL for a scan
    // the driver refuses).
    virtual uint32_t Perform(uint32_t requestCode, void* record, size_t size) = 0;

    // A short description for the user, e.g. "simulated box in /tmp/box" or "/dev/parport0".
    virtual std::string Describe() const = 0;
};

} // namespace velmora
