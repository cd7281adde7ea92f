#include "cli/Hints.h"

#include "core/BoxGeometry.h"
#include "core/Format.h"

namespace velmora::cli {

std::string FixHint(const std::string& text, const HintFacts& facts) {
    if (text == "Configure the parallelport first") {
        if (facts.simulated)
            return StrPrintf("Set the port with: velmora port %X (the simulated box in %s answers there)",
                             facts.simPort, facts.simFolder.c_str());
        return "Set the port with: velmora port 378 (or 278, 3BC, or the address of your port in hexadecimal)";
    }
    if (text == "Configure the velmoratype first") {
        if (facts.simulated)
            return StrPrintf("Confirm the model code with: velmora model %s (the simulated box is a PACE2500N)",
                             kSupportedModelCode);
        return StrPrintf("Confirm the model code with: velmora model CODE (the code printed underneath the box; "
                         "only %s is supported)",
                         kSupportedModelCode);
    }
    // The run's warning has no full stop, the "Test JTAG" box has one.
    if (text == "JTAG test (Passthrutest) was NOT successful" || text == "JTAG test (Passthrutest) was NOT successful.") {
        if (facts.simulated && facts.portAddress != facts.simPort)
            return StrPrintf("The simulated box in %s answers at port %X hex., not at %X hex. Set the port with: "
                             "velmora port %X",
                             facts.simFolder.c_str(), facts.simPort, facts.portAddress, facts.simPort);
    }
    return {};
}

} // namespace velmora::cli
