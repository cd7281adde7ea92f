#pragma once
// A port-access back end only transports requests: open, close, and "perform this request code
// on this record". CPortDriver (driver/PortDriver.h) issues the requests and owns the messages.

#include <cstddef>
#include <cstdint>
#include <string>

#include "vtkd/kernel/vtkd_requests.h"

namespace velmora {

class IMessageBoxes;

// What the last device call of a request itself returned, for the diagnostic box of a failed
// scan: the call's result (TRUE/FALSE on Windows) and its bytes-returned count.
struct RequestCall {
    int returned = 0;
    uint32_t bytes = 0;
};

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
    // True when the device went away while open (a USB adapter unplugged): every request fails
    // from then on, and only a new Open can reach the device again (once it is back).
    virtual bool DeviceLost() const { return false; }

    // Performs one request (IOCTL_VTKD_*) on `record` of `size` bytes, in place. Returns the
    // request's own error code: 0 for success, else an operating-system code (EINVAL for a scan
    // the driver refuses).
    virtual uint32_t Perform(uint32_t requestCode, void* record, size_t size) = 0;
    // The device call behind the last Perform; back ends without one report a failed call that
    // returned nothing.
    virtual RequestCall LastCall() const { return {}; }

    // A scan whose captures the caller collects later: a back end with a slow round trip (a USB
    // adapter) may hold it and send it together with the scans that follow; its TdoBits are
    // filled by the next Flush at the latest. The record must stay valid until then unless its
    // SampleMask marks no bit. A port back end performs it at once, as Perform does, so its port
    // traffic is the same requests one after another. Returns the scan's error code, which may
    // also be the code of earlier queued scans that failed.
    virtual uint32_t QueueScan(JtagScanRequest& request) {
        return Perform(IOCTL_VTKD_JTAG_SCAN, &request, sizeof request);
    }
    // Sends whatever is queued and waits for its captures; 0 when every queued scan succeeded.
    virtual uint32_t Flush() { return 0; }

    // A short description for the user, e.g. "simulated box in /tmp/box" or "/dev/parport0".
    virtual std::string Describe() const = 0;

    // When `path` names a file this back end itself keeps while it is open (a simulated box's
    // chip images and its own files), what that file is, for a message: "the image of flash U202
    // of the simulated box in /tmp/box". Empty for every other file; a real port keeps none.
    virtual std::string FileInUse(const std::string& /*path*/) const { return {}; }
};

} // namespace velmora
