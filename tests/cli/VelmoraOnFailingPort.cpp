// velmora as the user runs it, with one thing changed: its port (whichever port access the command
// chose, usually the simulated box of --sim) stops working part way. Every request from number
// $VELMORA_FAIL_PORT_FROM on (counted from 0: port writes, port reads and scans alike, in the
// order the program makes them) is refused with the system's input/output error code and never
// reaches the port, as a port that went away would do.

#include "cli/Commands.h"
#include "core/SystemCodes.h"
#include "driver/BackendChoice.h"
#include "driver/RecordingBackend.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace velmora;
    const char* from = std::getenv("VELMORA_FAIL_PORT_FROM");
    if (!from) {
        std::fprintf(stderr, "velmora_on_failing_port: set VELMORA_FAIL_PORT_FROM to a request number\n");
        return 126;
    }
    const size_t failFrom = std::strtoull(from, nullptr, 10);
    return cli::VelmoraMain(std::vector<std::string>(argv + 1, argv + argc), "velmora",
                            [failFrom](const BackendChoice& choice, const AppState& state) {
                                auto port = std::make_unique<RecordingBackend>(MakeBackend(choice, state));
                                port->failFrom = failFrom;
                                port->requestError = kSysIoError;
                                return std::unique_ptr<ICable>(std::move(port));
                            });
}
