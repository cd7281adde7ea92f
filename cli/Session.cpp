#include "cli/Commands.h"

#include <cstdio>

namespace velmora::cli {

namespace {
int NotYet(const Invocation& inv) {
    std::fprintf(stderr, "velmora: %s is not available in this build\n", inv.command.c_str());
    return kExitNotStarted;
}
} // namespace

int CommandRun(const Invocation& inv) { return NotYet(inv); }
int CommandTestJtag(const Invocation& inv) { return NotYet(inv); }
int CommandReadWrite(const Invocation& inv, bool /*write*/) { return NotYet(inv); }
int CommandVerify(const Invocation& inv) { return NotYet(inv); }
int CommandInfo(const Invocation& inv) { return NotYet(inv); }
int CommandPort(const Invocation& inv) { return NotYet(inv); }
int CommandModel(const Invocation& inv) { return NotYet(inv); }

} // namespace velmora::cli
