#include "jtag/JtagTest.h"

namespace velmora {

JtagTestResult TestJtagConnection(JtagCable& cable) {
    AppState& state = cable.State();
    LoadPortDriver(state, cable.Driver(), cable.Boxes());
    if (!state.DriverLoaded)
        return JtagTestResult::Failed; // the load has shown its failure

    state.TrstLevel = 1;
    cable.JtagReset();

    // Through the bypass register the pattern comes back one clock late, behind the register's
    // captured bit; dropping bit 0 makes a bypass that captures 1 pass as well.
    JtagTestResult result = JtagTestResult::Failed;
    uint32_t r = cable.JtagScanIRDR32(kBypassInstruction, kJtagTestPattern);
    if ((r >> 1) == kJtagTestPattern) {
        // With nTRST held low the TAP stays in Test-Logic-Reset and never drives TDO, which
        // floats high: every sample reads 1. A TAP that ignores nTRST returns the pattern again.
        state.TrstLevel = 0;
        r = cable.JtagScanIRDR32(kBypassInstruction, kJtagTestPattern);
        result = r == 0xFFFFFFFFu ? JtagTestResult::Passed : JtagTestResult::ResetFailed;
    }

    state.TrstLevel = 1;
    cable.JtagReset(); // starts with the nTRST pulse
    return result;
}

void OnTestJtag(JtagCable& cable) {
    AppState& state = cable.State();
    if (state.PortAddress == 0 && cable.Driver().NeedsPortAddress()) {
        cable.Boxes().Show(MessageId::PortNotConfigured, "Configure the parallelport first");
        return;
    }
    LoadPortDriver(state, cable.Driver(), cable.Boxes());
    if (!state.DriverLoaded)
        return;

    const char* passthru = "Passthrutest was successful (TMS, TCK, TDI and TDO are working).\n";
    switch (TestJtagConnection(cable)) {
    case JtagTestResult::Failed:
        cable.Boxes().Show(MessageId::PassthruFailed, "JTAG test (Passthrutest) was NOT successful.",
                           "VelmoraTool", MsgIcon::Warning);
        break;
    case JtagTestResult::ResetFailed:
        cable.Boxes().Show(MessageId::ResetTestFailed,
                           std::string(passthru) + "Resettest was NOT successful (nTRST is NOT working).",
                           "VelmoraTool", MsgIcon::Information);
        break;
    case JtagTestResult::Passed:
        cable.Boxes().Show(MessageId::JtagTestPassed,
                           std::string(passthru) + "Resettest was successful (nTRST is working).",
                           "VelmoraTool", MsgIcon::Information);
        break;
    }
}

} // namespace velmora
