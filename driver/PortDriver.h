#pragma once
// CPortDriver: owns the open cable (driver/Cable.h) and issues its calls: the data-register
// write, the status-register read and the whole JTAG scan, with their messages. Its callers
// still hand it the scan record of the driver interface; the cable sees a typed scan. The
// main-window side of bringing the driver up (LoadPortDriver, ShowLastError) is below; what
// follows a failed scan is driver/ScanFailure.h.

#include "core/AppState.h"
#include "core/WindowInterfaces.h"
#include "driver/Cable.h"
#include "driver/ScanFailure.h"
#include "vtkd/kernel/vtkd_requests.h"

#include <memory>
#include <string>

namespace velmora {

class CPortDriver {
public:
    // `boxes` receives the boxes "without owner window" (caption "Error", "DEBUG").
    explicit CPortDriver(IMessageBoxes& boxes);
    virtual ~CPortDriver(); // closes the back end if it is open

    CPortDriver(const CPortDriver&) = delete;
    CPortDriver& operator=(const CPortDriver&) = delete;

    // The back end that Open will open; replaces (and closes) any previous one.
    void SetBackend(std::unique_ptr<ICable> backend);
    ICable* Backend() const { return backend_.get(); }

    // 1 when the back end is open afterwards, else 0; LastErrorCode() then tells why (kSysNoDevice when
    // no back end was chosen). Closes whatever was open first.
    int Open();
    // Closes the back end; safe when nothing is open.
    void Close();
    bool IsOpen() const;
    // The open back end's device went away (ICable::DeviceLost).
    bool DeviceLost() const;
    // False only when the chosen cable is not on a parallel port (ICable::OnParallelPort): then
    // a PortAddress of 0 is no reason to stop. True while no cable is chosen.
    bool NeedsPortAddress() const;
    // The code of the last Open, or of the last scan request (0 = success).
    uint32_t LastErrorCode() const { return lastError_; }

    // The system's text for `code` in a box without owner, caption "Error", information icon.
    void ShowSystemError(uint32_t code);

    // 1 after a request that succeeded, 0 without one when nothing is open. A request the back end
    // refuses shows the system text of its code (ShowSystemError) and returns 0 with
    // PortRequestError() set to that code.
    int VtKdWritePort(uint32_t port, uint8_t value);
    // The byte read, or 0 without a request when nothing is open. A request the back end refuses
    // shows the system text of its code and returns what Value held, with PortRequestError() set.
    uint8_t VtKdReadPort(uint32_t port);
    // The code the last port write or read returned: 0 when it succeeded or none was issued.
    uint32_t PortRequestError() const { return portError_; }
    // 1 when the scan succeeded (tdoBits filled), 0 on failure. Nothing open, or port 0 for a
    // cable on a parallel port, fails at once without a message; a request the back end refuses
    // shows the driver's boxes of a failed scan (ShowScanRefused: "2BufferLen: %d", the
    // "DeviceIoControl returned" box, the system text of the code the request itself returned).
    // The caller ends the program (ScanFailed).
    int VtKdJtagDataReg(ScanBuffer& request);
    // The same scan, queued: a back end with a slow round trip (a USB adapter) may send it with
    // the scans that follow, and fills its tdoBits by the next VtKdJtagFlush at the latest; a port
    // back end performs it at once. The record must stay valid until then unless it samples
    // nothing. 1 when queued (or performed), 0 on failure with the boxes of VtKdJtagDataReg.
    int VtKdJtagQueue(ScanBuffer& request);
    // Sends the queued scans and waits for their captures. 1 on success; 0 after the boxes of a
    // failed scan (with the bit count of the last scan queued).
    int VtKdJtagFlush();

    // Reused by every byte request; Value keeps the last byte written or read.
    ::PortIoRequest PortIoRequest{};

private:
    IMessageBoxes& boxes_;
    std::unique_ptr<ICable> backend_;
    uint32_t lastError_ = 0;
    uint32_t portError_ = 0;
    uint32_t lastQueuedBits_ = 0;

    // True when the last port write or read succeeded; false after showing the system text of
    // the code the back end refused it with.
    bool PortRequestSucceeded();
    // The boxes of a scan step the back end refused with `code` (ShowScanRefused); `request` is
    // null for a flush, which reports the last scan queued.
    void ShowScanFailure(ScanStep step, const ScanBuffer* request, uint32_t code);
};

// The operating system's own message text for an error code (strerror on Linux).
std::string SystemErrorText(uint32_t code);

// Opens the driver unless state.DriverLoaded is set (and its device has not gone away since); on
// failure shows "Can not load VelmoraToolKernelDriver (VTKD)" and then ShowLastError. Callers
// test DriverLoaded afterwards.
void LoadPortDriver(AppState& state, CPortDriver& driver, IMessageBoxes& boxes);
// The system's text for `code` on the main window, caption "GetLastError returned"; nothing for 0.
void ShowLastError(IMessageBoxes& boxes, uint32_t code);

} // namespace velmora
