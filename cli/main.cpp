// velmora: the command-line front end of VelmoraTool.
#include "cli/Commands.h"
#include "platform/Console.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Before anything is opened: a closed stdout must not become the first file opened.
    if (!velmora::OpenClosedStandardStreams()) {
        std::fputs("velmora: a standard input, output or error is closed and the null device cannot be opened in "
                   "its place; nothing was done.\n",
                   stderr);
        return velmora::cli::kExitNotStarted;
    }
    return velmora::cli::VelmoraMain(std::vector<std::string>(argv + 1, argv + argc), argc > 0 ? argv[0] : "velmora");
}
