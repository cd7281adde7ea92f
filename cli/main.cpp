// velmora: the command-line front end of VelmoraTool.
#include "cli/Args.h"
#include "cli/Commands.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace velmora::cli;
    std::vector<std::string> args(argv + 1, argv + argc);
    Invocation inv;
    std::string error;
    if (!ParseCommandLine(args, inv, error)) {
        std::fprintf(stderr, "velmora: %s\n%sTry 'velmora %s--help'.\n", error.c_str(),
                     UsageText(inv.command).c_str(), inv.command.empty() ? "" : (inv.command + " ").c_str());
        return kExitNotStarted;
    }
    inv.programPath = argc > 0 ? argv[0] : "velmora";
    if (inv.version) {
        std::fputs(VersionText().c_str(), stdout);
        return kExitOk;
    }
    if (inv.help) {
        std::fputs(HelpText(inv.command).c_str(), stdout);
        return kExitOk;
    }
    return RunCommand(inv);
}
