// velmora: the command-line front end of VelmoraTool.
#include "cli/Commands.h"
#include "platform/Console.h"
#include "platform/Utf8.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Before anything is opened: a closed stdout must not become the first file opened.
    if (!velmora::OpenClosedStandardStreams()) {
        std::fputs(
            "velmora: a standard input, output or error is closed and the null device cannot be opened in "
            "its place; nothing was done.\n",
            stderr);
        return velmora::cli::kExitNotStarted;
    }
    // UTF-8 from here on, whatever the system's code page.
    const std::vector<std::string> words = velmora::ProgramArguments(argc, argv);
    if (words.empty())
        return velmora::cli::VelmoraMain({}, "velmora");
    return velmora::cli::VelmoraMain(std::vector<std::string>(words.begin() + 1, words.end()), words[0]);
}
