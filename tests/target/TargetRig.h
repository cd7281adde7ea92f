#pragma once
// A test stand-in for what the main window gives the target operations: the program state, a
// port driver over a chosen back end, a recording window, a test clock and a trace receiver.

#include "core/AppState.h"
#include "driver/PortDriver.h"
#include "platform/TickCounter.h"
#include "support/RecordingWindow.h"
#include "target/TargetContext.h"

#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

struct TargetRig {
    AppState state;
    RecordingWindow window;
    CPortDriver driver{window};
    ManualTickCounter ticks;
    DebugTrace trace;
    std::vector<std::string> traceLines;
    TargetContext ctx{state, driver, window, window, window, window, ticks, &trace, nullptr};

    explicit TargetRig(std::unique_ptr<IPortBackend> backend, uint32_t port = 0x378) {
        state.PortAddress = port;
        trace.SetReceiver([this](const std::string& line) { traceLines.push_back(line); });
        driver.SetBackend(std::move(backend));
        if (driver.Open() == 1)
            state.DriverLoaded = 1;
    }
};

} // namespace velmora::test
