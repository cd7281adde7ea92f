#pragma once
// A test stand-in for what the main window gives the target operations: the program state, a
// port driver over a chosen back end, a recording window, a test clock and a trace receiver.

#include "board/TargetContext.h"
#include "core/AppState.h"
#include "driver/PortDriver.h"
#include "platform/TickCounter.h"
#include "support/RecordingWindow.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

// The job routines' millisecond clock: a hand-set counter, or any source a test attaches (the
// simulated box's own clock, so that busy times and time-outs agree with the box).
class TestClock : public ITickCounter {
public:
    uint32_t GetTickCount() override { return source ? source() : manual.GetTickCount(); }
    ManualTickCounter manual;
    std::function<uint32_t()> source;
};

struct TargetRig {
    AppState state;
    RecordingWindow window;
    CPortDriver driver{window};
    TestClock ticks;
    DebugTrace trace;
    std::vector<std::string> traceLines;
    TargetContext ctx{state, driver, window, window, window, window, ticks, &trace, nullptr};

    explicit TargetRig(std::unique_ptr<ICable> backend, uint32_t port = 0x378) {
        state.PortAddress = port;
        trace.SetReceiver([this](const std::string& line) { traceLines.push_back(line); });
        driver.SetBackend(std::move(backend));
        if (driver.Open() == 1)
            state.DriverLoaded = 1;
    }

    // Puts one job into the list, with its progress reset as the run does it.
    Job& SetJob(uint8_t dir, uint8_t ic, uint32_t start, uint32_t len, const std::string& filename) {
        Job job;
        job.Dir = dir;
        job.Ic = ic;
        job.Start = start;
        job.Len = len;
        job.RemBytes = len;
        job.JobStatus = StatusTodo;
        std::strncpy(job.Filename, filename.c_str(), sizeof job.Filename - 1);
        state.jobList.Jobs[0] = job;
        state.jobList.Count = 1;
        ++jobsSet;
        return state.jobList.Jobs[0];
    }
    Job& JobZero() { return state.jobList.Jobs[0]; }

    int jobsSet = 0; // how many jobs SetJob has put into the list
};

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace velmora::test
