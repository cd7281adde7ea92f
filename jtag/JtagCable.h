#pragma once
// The parallel-port JTAG cable and bit-banged TAP control. Every line change is one port byte
// request through CPortDriver; these operations serve the TAP reset and the connection test,
// all bulk access goes through the fast scan (jtag/Exchange.h).
//
// The cable wiring (which bit carries which line) is described once, in vtkd/kernel/vtkd_scan.h,
// for these operations, the fast scan and the drivers alike.
// Every operation except SettJtagBits/GetJtagDataBit starts and ends with the TAP in
// Select-DR-Scan and TCK low, the same resting state as the fast scan, so both mix freely.
// A port request that fails ends the program as a failed scan does (driver/FatalExit.h): none of
// these operations returns after one.

#include "core/AppState.h"
#include "core/WindowInterfaces.h"
#include "driver/PortDriver.h"

#include <cstdint>

namespace velmora {

// The instruction-register length of the box CPU.
constexpr int kBoxIrLength = 6;

class JtagCable {
public:
    // `boxes` shows the warnings on the main window.
    JtagCable(AppState& state, CPortDriver& driver, IMessageBoxes& boxes);

    // Writes the four lines at once to the data register. While DriverLoaded is 0 it first warns
    // "SettJtagBits but Driver not loaded" and then writes anyway (a closed driver drops it).
    // A write the port refuses is fatal: after the driver's box with the system's text,
    // "VtKdWritePort returned ERROR", then FatalExit(1). So is every operation below built on it.
    void SettJtagBits(bool tdi, bool tms, bool tck, bool ntrst);
    // TDO (bit 4 of the status register) as 0 or 1. While DriverLoaded is 0 it first warns
    // "GetJtagDataBit but Driver not loaded"; a closed driver reads 0. A read the port refuses is
    // fatal in the same way, with "VtKdReadPort returned ERROR".
    int GetJtagDataBit();

    // One TCK cycle with nTRST at TrstLevel: TCK low, rising edge (the TAP takes TMS and TDI),
    // falling edge (the TAP presents its next bit), then TDO is sampled. Returns that TDO, the
    // bit the next clock shifts out. Three writes and one read.
    int JtagClock(bool tdi, bool tms);

    // Test-Logic-Reset from any state, then Run-Test/Idle and Select-DR-Scan. With TrstLevel 1
    // it starts with a one-clock nTRST pulse (8 clocks); with TrstLevel 0 the seven clocks run
    // with nTRST held low and TrstLevel stays 0.
    void JtagReset();
    // Shifts `length` bits of `instruction` (LSB first; positions outside 0..7 shift out 0)
    // into the instruction register and makes it take effect: length + 5 clocks. A length of 1
    // or less is warned about ("JtagSendIR: Length must be > 1.") and then shifted anyway.
    void JtagSendIR(uint8_t instruction, int length);
    // Shifts 32 bits through the selected data register, LSB first; bit i of the result is the
    // i-th bit that came out (for a register of length L <= 32: its capture in bits 0..L-1,
    // then value passed through). 36 clocks.
    uint32_t JtagShiftDR32(uint32_t value);
    // JtagSendIR(instruction, 6) then JtagShiftDR32(value).
    uint32_t JtagScanIRDR32(uint8_t instruction, uint32_t value);

    AppState& State() const { return state_; }
    CPortDriver& Driver() const { return driver_; }
    IMessageBoxes& Boxes() const { return boxes_; }

private:
    [[noreturn]] void PortRequestFailed(const char* text);

    AppState& state_;
    CPortDriver& driver_;
    IMessageBoxes& boxes_;
};

} // namespace velmora
