// velmora: the command-line front end of VelmoraTool.
#include "cli/Args.h"
#include "cli/Commands.h"
#include "core/Format.h"
#include "platform/StopSignals.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace velmora::cli;
    // A closed stdout or stderr (`velmora ... | head`, a dropped session) must never end a job:
    // the writes to it fail and the work goes on.
    velmora::IgnoreBrokenPipes();
    std::vector<std::string> args(argv + 1, argv + argc);
    Invocation inv;
    std::string error;
    if (!ParseCommandLine(args, inv, error)) {
        std::fprintf(stderr, "velmora: %s\n%sTry 'velmora %s--help'.\n", velmora::TerminalText(error).c_str(),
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
    const int code = RunCommand(inv);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        std::fputs("velmora: the standard output could not be written (closed or full): the progress lines "
                   "and the summary from then on were not shown. The jobs were not affected; the exit code "
                   "tells how they went.\n",
                   stderr);
    // Stopped by SIGTERM or SIGHUP: the port is released and the files are closed; end by that
    // signal, so that whoever sent it sees it as the cause.
    if (const int signal = velmora::TerminationSignal()) {
        std::fflush(stdout);
        std::fflush(stderr);
        velmora::EndBySignal(signal);
    }
    return code;
}
