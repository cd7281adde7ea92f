#pragma once
// The command line of velmora: global options, the commands with their arguments and options,
// and the usage texts.
//
//   velmora [--yes] [--sim DIR] [--port-access ppdev|direct|/dev/parportN|ftdi...] COMMAND ARGS...
//
// Options may stand before or after the command; "--" ends them. An option takes its value as
// "--name VALUE" or "--name=VALUE".

#include "cli/PortChoice.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::cli {

// Exit codes. 1 stays the program's own code for a failed boundary-scan exchange.
enum ExitCode : int {
    kExitOk = 0,          // every job finished, the test passed, the files are equal
    kExitScanFailed = 1,  // a boundary-scan exchange failed; the program ended at once
    kExitNotStarted = 2,  // nothing was done: bad arguments, a refused entry, a precondition
    kExitJobAborted = 3,  // the run went through, but at least one job was aborted
    kExitCheckFailed = 4, // verify found a difference; test-jtag: the passthrough test failed
    kExitNtrstFailed = 5, // test-jtag: TMS, TCK, TDI and TDO work, nTRST does not
    kExitInterrupted = 130,
};

enum class Chip { U202, U203, Eeprom };

// How the chosen port access becomes a back end: MakeBackend, unless a test puts a model of the
// hardware behind the choice.
using BackendMaker =
    std::function<std::unique_ptr<ICable>(const BackendChoice& choice, const AppState& state)>;

struct Invocation {
    std::string programPath;       // argv[0]: the application's title is its file name
    std::string command;           // "run", "test-jtag", "read", ..., "sim create", "sim show", "help"
    std::vector<std::string> args; // the positional arguments after the command
    bool help = false;             // --help: the command's usage (the general one without a command)
    bool version = false;          // --version: the program's name and version, whatever else is given
    bool yes = false;
    std::optional<std::string> simFolder;
    std::optional<BackendChoice> portAccess;
    std::optional<std::string> range; // complete, bootloader, firmware
    std::optional<std::string> start; // hexadecimal text as the job editor reads it
    std::optional<std::string> length;
    BackendMaker makeBackend; // not from the command line; empty: MakeBackend
    bool noVerify = false;    // --no-verify: a flash write is not read back (write and run only)
};

// Parses argv[1..]. False with a one-line `error` when the command line is not valid; `inv`
// then holds the command as far as it was recognised (for the usage shown with the error).
bool ParseCommandLine(const std::vector<std::string>& argv, Invocation& inv, std::string& error);

// "U202", "U203", "EEPROM" in either case.
std::optional<Chip> ParseChip(const std::string& text);
const char* ChipName(Chip chip);

// The synopsis lines of a command ("" or unknown: every command), and its full help.
// The help texts in their parts, for the manual page, which is generated from them.
struct CommandHelp {
    const char* name;     // "run", "sim create", ...
    const char* synopsis; // "velmora run [--yes] [--sim DIR] LIST.jl"
    const char* summary;  // one line, lower case, no full stop
    const char* details;  // what it does, its exit codes; "\n" between lines
};
struct OptionHelp {
    const char* option; // "--sim DIR"
    const char* text;
};
struct HelpParts {
    const char* summary = ""; // what the program does, as the general help starts
    std::vector<CommandHelp> commands;
    std::vector<OptionHelp> options;
    const char* settingsNote = ""; // where the settings live
    const char* rangeSynopsis = "";
};
HelpParts GetHelpParts();

std::string UsageText(const std::string& command);
std::string HelpText(const std::string& command);

// "velmora version ...": the program's name and the version line of the About box.
std::string VersionText();

} // namespace velmora::cli
