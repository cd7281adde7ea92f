#include "jtag/JtagCable.h"

#include "driver/FatalExit.h"
#include "vtkd/kernel/vtkd_scan.h"

namespace velmora {

namespace {

// Bit `position` of the 8-bit instruction; positions outside 0..7 shift out as 0 (this also
// keeps a length of 0 or less from asking for bit -1).
bool InstructionBit(uint8_t instruction, int position) {
    return position >= 0 && position < 8 && ((instruction >> position) & 1u) != 0;
}

} // namespace

JtagCable::JtagCable(AppState& state, CPortDriver& driver, IMessageBoxes& boxes)
    : state_(state), driver_(driver), boxes_(boxes) {}

void JtagCable::SettJtagBits(bool tdi, bool tms, bool tck, bool ntrst) {
    if (!state_.DriverLoaded)
        boxes_.Show("SettJtagBits but Driver not loaded");
    // No shadow of the data register: every write carries all four levels.
    driver_.VtKdWritePort(state_.PortAddress, VtkdPinByte(tdi, tms, tck, ntrst));
    if (driver_.PortRequestError() != 0)
        PortRequestFailed("VtKdWritePort returned ERROR");
}

int JtagCable::GetJtagDataBit() {
    if (!state_.DriverLoaded)
        boxes_.Show("GetJtagDataBit but Driver not loaded");
    const uint8_t status = driver_.VtKdReadPort(state_.PortAddress + 1);
    if (driver_.PortRequestError() != 0)
        PortRequestFailed("VtKdReadPort returned ERROR");
    return VtkdTdoBit(status);
}

void JtagCable::PortRequestFailed(const char* text) {
    // The driver has shown the system's text for the request's code. The lines now stand
    // somewhere in a clock, and a TDO that was not read would turn into a verdict on the cable
    // or an answer from the box: nothing can go on, as after a failed scan.
    boxes_.Show(text);
    FatalExit(1);
}

int JtagCable::JtagClock(bool tdi, bool tms) {
    const bool ntrst = state_.TrstLevel != 0;
    SettJtagBits(tdi, tms, false, ntrst);
    SettJtagBits(tdi, tms, true, ntrst);  // rising edge: the TAP takes TMS (and TDI when shifting)
    SettJtagBits(tdi, tms, false, ntrst); // falling edge: the TAP puts its next bit on TDO
    return GetJtagDataBit();
}

void JtagCable::JtagReset() {
    if (state_.TrstLevel == 1) {
        // nTRST low for exactly one clock resets a TAP that has the line wired.
        state_.TrstLevel = 0;
        JtagClock(false, true);
        state_.TrstLevel = 1;
    }
    // Five clocks with TMS high reach Test-Logic-Reset from any state, nTRST or not.
    for (int i = 0; i < 5; ++i)
        JtagClock(false, true);
    JtagClock(false, false); // Run-Test/Idle
    JtagClock(false, true);  // Select-DR-Scan
}

void JtagCable::JtagSendIR(uint8_t instruction, int length) {
    if (length <= 1)
        boxes_.Show("JtagSendIR: Length must be > 1.");
    JtagClock(true, true);  // Select-IR-Scan
    JtagClock(true, false); // Capture-IR
    // The first clock moves Capture-IR to Shift-IR (the register captures on that edge, its TDI
    // is not shifted in); the following ones shift bits 0 .. length-2.
    for (int i = 0; i < length; ++i)
        JtagClock(i == 0 ? true : InstructionBit(instruction, i - 1), false);
    JtagClock(InstructionBit(instruction, length - 1), true); // last bit, on to Exit1-IR
    JtagClock(true, true);                                    // Update-IR: the instruction takes effect
    JtagClock(true, true);                                    // Select-DR-Scan
}

uint32_t JtagCable::JtagShiftDR32(uint32_t value) {
    JtagClock(true, false); // Capture-DR
    uint32_t result = 0;
    for (int i = 0; i < 32; ++i) {
        const bool tdi = i == 0 ? true : ((value >> (i - 1)) & 1u) != 0;
        // The TDO sampled after this clock is the bit the next clock shifts out: bit i.
        if (JtagClock(tdi, false))
            result |= 1u << i;
    }
    JtagClock(((value >> 31) & 1u) != 0, true); // bit 31 shifted in on to Exit1-DR, never seen
    JtagClock(true, true);                      // Update-DR
    JtagClock(true, true);                      // Select-DR-Scan
    return result;
}

uint32_t JtagCable::JtagScanIRDR32(uint8_t instruction, uint32_t value) {
    JtagSendIR(instruction, kBoxIrLength);
    return JtagShiftDR32(value);
}

} // namespace velmora
