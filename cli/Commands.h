#pragma once
// The velmora commands. Each returns the process's exit code (cli/Args.h).

#include "cli/Args.h"

namespace velmora::cli {

// Runs the command of a parsed command line.
int RunCommand(const Invocation& inv);

// Commands that do not touch the box.
int CommandShow(const Invocation& inv);
int CommandSimCreate(const Invocation& inv);
int CommandSimShow(const Invocation& inv);

// Commands that drive the main window (cli/Session.cpp).
int CommandRun(const Invocation& inv);
int CommandTestJtag(const Invocation& inv);
int CommandReadWrite(const Invocation& inv, bool write);
int CommandVerify(const Invocation& inv);
int CommandInfo(const Invocation& inv);
int CommandPort(const Invocation& inv);
int CommandModel(const Invocation& inv);

} // namespace velmora::cli
