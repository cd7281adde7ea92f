#pragma once
// The one way a failed scan is told and ended. A scan reaches the cable as a whole scan, as a
// queued scan, or with the flush that sends the queue; whichever step fails, the user sees, in
// this order:
//   1. only when the back end refused a request (a code other than 0): "2BufferLen: %d" and
//      "VtKdJtagDataReg DeviceIoControl returned: %d / retBytes: %d / lasterror: %X hex."
//      (caption "DEBUG"), then the system's text for the code (caption "Error"), all without
//      owner window. CPortDriver shows these the moment the back end answers, so that a caller of
//      the driver alone (a test tool, the Windows driver's tests) sees them too.
//   2. on the main window "JtagDrFast (Kernel) returned ERROR";
//   3. "JtagDrFast (IR) returned ERROR" for an instruction scan, else "JtagDrFast returned ERROR",
//      with what the box is left with after it (the layers above know that: a flash write's
//      erased sectors);
// and then the program ends with exit code 1 (FatalExit): the box is somewhere inside a bus
// cycle or a TAP walk, and nothing read from the cable since means anything.

#include <cstdint>
#include <functional>
#include <string>

namespace velmora {

class IMessageBoxes;

enum class ScanStep : uint8_t {
    Scan,  // a whole scan, waited for
    Queue, // a scan queued for a later flush (a port performs it at once)
    Flush, // the flush that sends the queued scans
};

struct ScanFailure {
    ScanStep step = ScanStep::Scan;
    bool instruction = false; // an instruction-register scan (only ever a whole scan)
    uint32_t bitCount = 0;    // of the scan; for a flush, of the last scan queued
    // The back end's code; 0 when the step failed before any request (port 0, nothing open).
    uint32_t code = 0;
    // What the device call behind the refused request returned, and its bytes-returned count.
    int callReturned = 0;
    uint32_t callBytes = 0;
};

// Step 1: the driver's boxes for a request the back end refused; nothing when failure.code is 0.
void ShowScanRefused(IMessageBoxes& driverBoxes, const ScanFailure& failure);

// What the box is left with, as the last box's text: `message` with any paragraph appended.
using LeftOnBox = std::function<std::string(const std::string& message)>;

// Steps 2 and 3 on `boxes` (the main window), then FatalExit(1). `leftOnBox` may be empty.
[[noreturn]] void ScanFailed(IMessageBoxes& boxes, const ScanFailure& failure, const LeftOnBox& leftOnBox);

} // namespace velmora
