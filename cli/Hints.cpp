#include "cli/Hints.h"

#include "core/BoxGeometry.h"
#include "core/Format.h"

namespace velmora::cli {

std::string FixHint(MessageId id, const HintFacts& facts) {
    switch (id) {
    case MessageId::PortNotConfigured:
        if (facts.simulated)
            return StrPrintf("Set the port with: velmora port %X (the simulated box in %s answers there)",
                             facts.simPort, facts.simFolder.c_str());
        return "Set the port with: velmora port 378 (or 278, 3BC, or the address of your port in "
               "hexadecimal)";
    case MessageId::ModelNotConfirmed:
        if (facts.simulated)
            return StrPrintf(
                "Confirm the model code with: velmora model %s (the simulated box is a PACE2500N)",
                kSupportedModelCode);
        return StrPrintf(
            "Confirm the model code with: velmora model CODE (the code printed underneath the box; "
            "only %s is supported)",
            kSupportedModelCode);
    // A simulated box at another port than the one configured never answers: that is the cause.
    case MessageId::PassthruFailed:
    case MessageId::RunPassthruFailed:
        if (facts.simulated && facts.portAddress != facts.simPort)
            return StrPrintf(
                "The simulated box in %s answers at port %X hex., not at %X hex. Set the port with: "
                "velmora port %X",
                facts.simFolder.c_str(), facts.simPort, facts.portAddress, facts.simPort);
        return {};
    default:
        return {};
    }
}

} // namespace velmora::cli
