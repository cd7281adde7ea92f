#pragma once
// The velmora commands. Each returns the process's exit code (cli/Args.h).

#include "cli/Args.h"

namespace velmora::cli {

// The whole program on the arguments after its name: parses them, prints the help, the version
// or what is wrong with them, or runs the command (and afterwards says when its standard output
// failed, and ends by the stop signal that ended the command). `makeBackend` goes into the
// Invocation.
int VelmoraMain(const std::vector<std::string>& args, const std::string& programPath,
                const BackendMaker& makeBackend = {});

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
