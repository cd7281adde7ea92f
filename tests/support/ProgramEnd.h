#pragma once
// FatalExit inside a test that goes on afterwards: the exit hook runs where the program would
// end, and here it unwinds back to the test instead, so that one test can look at many ways of
// ending (a table of failing requests) without a child process for each. The death tests check
// the real end of the process (exit code 1) once.

#include "driver/FatalExit.h"

#include <functional>

namespace velmora::test {

struct ProgramEnded {};

// Runs `action`; true when it ended the program through FatalExit.
inline bool EndsTheProgram(const std::function<void()>& action) {
    SetFatalExitHook([] { throw ProgramEnded{}; });
    bool ended = false;
    try {
        action();
    } catch (const ProgramEnded&) {
        ended = true;
    }
    SetFatalExitHook({});
    return ended;
}

} // namespace velmora::test
