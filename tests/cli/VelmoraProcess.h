#pragma once
// Runs the velmora binary as a subprocess in a folder, with stdin from a string (never a
// terminal), and collects its exit code, stdout and stderr.

#include "support/TempFolder.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::test {

struct ProcessResult {
    int exitCode = -1; // 128 + signal when the process was killed by a signal
    std::string out;
    std::string err;
};

struct ProcessOptions {
    std::string input; // written to stdin, which is then closed
    // Called with the output so far each time more arrives; returns true once it has sent what
    // it wanted (signals to `pid`), after which it is not called again.
    std::function<bool(int pid, const std::string& out, const std::string& err)> watch;
    // The reading end of velmora's stdout or stderr closed before it starts, as by `| head`
    // that has ended: every write to it fails.
    bool closeStdout = false;
    bool closeStderr = false;
    // Descriptors (0, 1, 2) that velmora starts with closed, as by `<&-`, `>&-` or `2>&-`.
    std::vector<int> closedDescriptors;
    // Signals that velmora starts with ignored, as a background job of a script does.
    std::vector<int> ignoredSignals;
    std::vector<std::pair<std::string, std::string>> environment; // set in velmora's environment
    std::string program; // the program to start; empty: the velmora binary
};

ProcessResult RunVelmora(const std::string& folder, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

// Lines of a text.
std::vector<std::string> Lines(const std::string& text);

} // namespace velmora::test
