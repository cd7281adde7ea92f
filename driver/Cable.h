#pragma once
// ICable: what the cable operations, the scan and the job routines need from a JTAG cable. Every
// back end (parallel port, simulated box, USB adapter, the Windows driver) implements it;
// CPortDriver (driver/PortDriver.h) issues the calls and owns the messages.
//
// Each call returns its own error code: 0 for success, else an operating-system code (EINVAL, or
// ERROR_INVALID_PARAMETER on Windows, for a scan the cable refuses). A call that fails leaves
// the lines where they were and writes no captured bit.

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora {

class IMessageBoxes;

// What the last device call of a request itself returned, for the diagnostic box of a failed
// scan: the call's result (TRUE/FALSE on Windows) and its bytes-returned count.
struct RequestCall {
    int returned = 0;
    uint32_t bytes = 0;
};

enum class ScanRegister : uint8_t { Data, Instruction };

// One whole scan from Select-DR-Scan through the instruction or data register and back, TCK low
// at both ends. Entry i of `tdiBits` is the i-th bit shifted in (non-zero = high); entry i of
// `tdoBits` receives the i-th bit that left the register on TDO: 0 or 1 where `sampleMask` entry
// i is non-zero, 8 where it is zero. Entries from `bitCount` on are neither read nor written.
// A cable refuses (invalid parameter, nothing touched) a port of 0 when it sits on a parallel
// port, and a bit count outside 2..32 for the instruction register or 2..255 for a data register.
struct JtagScan {
    ScanRegister reg = ScanRegister::Data;
    uint32_t bitCount = 0;
    uint32_t port = 0; // the parallel-port base address the scan names (PortAddress)
    const uint8_t* tdiBits = nullptr;
    const uint8_t* sampleMask = nullptr;
    uint8_t* tdoBits = nullptr;
};

// The most bits one scan carries (the boundary-scan register has 255 cells).
constexpr uint32_t kMaxScanBits = 255;

// A scan together with its bits: what the exchange fills and hands to CPortDriver, which passes
// the cable a view of it (JtagScan). Entries as in JtagScan; TdoBits are written by the cable.
struct ScanBuffer {
    ScanRegister reg = ScanRegister::Data;
    uint32_t bitCount = 0;
    uint32_t port = 0;
    uint8_t tdiBits[kMaxScanBits] = {};
    uint8_t tdoBits[kMaxScanBits] = {};
    uint8_t sampleMask[kMaxScanBits] = {};

    JtagScan View() { return JtagScan{reg, bitCount, port, tdiBits, sampleMask, tdoBits}; }
};

class ICable {
public:
    virtual ~ICable() = default;

    // Makes the cable available. On failure returns false and sets `errorCode` to the operating
    // system's code (errno on Linux) that explains why; it may show a box of its own first
    // through `boxes` that names the device and says what to do.
    virtual bool Open(IMessageBoxes& boxes, uint32_t& errorCode) = 0;
    // Releases the cable (and, for a simulated box, leaves its files consistent). Safe when closed.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // True when the device went away while open (a USB adapter unplugged): every call fails from
    // then on, and only a new Open can reach the device again (once it is back).
    virtual bool DeviceLost() const { return false; }

    // True for a cable on a parallel port (and the simulated box, which answers at its port):
    // it needs PortAddress, and answers only at its own address. A cable that is not on a port
    // ignores every address and needs none.
    virtual bool OnParallelPort() const { return true; }

    // Drives TMS, TCK, TDI and nTRST at once: `pins` holds the cable's data-register byte
    // (VTKD_TMS, VTKD_TCK, VTKD_TDI, VTKD_NTRST; bits 4..7 zero in normal use), written to the
    // data register at `port`. A port cable refuses an address that is not its data register.
    virtual uint32_t SetPins(uint32_t port, uint8_t pins) = 0;
    // Reads the status lines at `port` (the status register, base + 1) into `status`, TDO in
    // bit 4 (VTKD_TDO). On failure `status` keeps what it held.
    virtual uint32_t SampleTdo(uint32_t port, uint8_t& status) = 0;
    // One whole scan, waited for: its captured bits are in `scan.tdoBits` when it returns 0.
    virtual uint32_t Scan(const JtagScan& scan) = 0;
    // The device call behind the last call; cables without one report a failed call that
    // returned nothing.
    virtual RequestCall LastCall() const { return {}; }

    // A scan whose captures the caller collects later: a cable with a slow round trip (a USB
    // adapter) may hold it and send it together with the scans that follow; its tdoBits are
    // filled by the next Flush at the latest, so the arrays must stay valid until then unless
    // the mask marks no bit. A port cable performs it at once, as Scan does, so its port traffic
    // is the same scans one after another. Returns the scan's error code, which may also be the
    // code of earlier queued scans that failed.
    virtual uint32_t QueueScan(const JtagScan& scan) { return Scan(scan); }
    // Sends whatever is queued and waits for its captures; 0 when every queued scan succeeded.
    virtual uint32_t Flush() { return 0; }

    // A short description for the user, e.g. "simulated box in /tmp/box" or "/dev/parport0".
    virtual std::string Describe() const = 0;

    // When `path` names a file this cable itself keeps while it is open (a simulated box's chip
    // images and its own files), what that file is, for a message: "the image of flash U202 of
    // the simulated box in /tmp/box". Empty for every other file; a real cable keeps none.
    virtual std::string FileInUse(const std::string& /*path*/) const { return {}; }
};

} // namespace velmora
