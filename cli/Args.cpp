#include "cli/Args.h"

#include "core/CommandLine.h"
#include "resources/Strings.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace velmora::cli {

namespace {

// Bits are joined with | in a table row, so write has 1 + 2 + 4 = 7 and run has 1 + 4 = 5. A row
// with 0 refuses all three groups. --help and --version need no bit because parsing returns for
// them before the groups are checked.
enum OptionSet : unsigned {
    kBoxOptions = 1u << 0,   // --sim, --port-access, --yes: the command works on the box
    kRangeOptions = 1u << 1, // --range, --start, --length
    kVerifyOption = 1u << 2, // --no-verify: the command writes flash
};

// Rows are filled by position, so a field inserted in the middle shifts every value after it. Both
// argument limits are inclusive and count only the words after the command name.
struct CommandSpec {
    const char* name;
    const char* synopsis;
    const char* summary;
    const char* details;
    size_t minArgs;
    size_t maxArgs;
    unsigned options;
};

// Spells out the [RANGE] placeholder that the synopses of read, write and verify leave short.
constexpr const char* kRangeSynopsis = "[--range complete|bootloader|firmware | --start HEX --length HEX]";

const CommandSpec kCommands[] = {
    {"run", "velmora run [--yes] [--sim DIR] [--no-verify] LIST.jl", "run a job list",
     "Loads LIST.jl with \"Load Joblist\" and runs it with \"Execute Joblist\", as in the desktop\n"
     "program: the port and model code must be set, every job passes the pre-run checks, the\n"
     "cable is tested and the flash reset reminder is asked (OK/Cancel) before the jobs run.\n"
     "Each flash write reads back the sectors it erased and compares them with its file; a\n"
     "difference aborts the job. --no-verify skips that read-back.\n"
     "Exit code 0 when every job finished, 3 when a job was aborted, 2 when the run did not\n"
     "start, 1 when a boundary-scan exchange or a port request of the cable test failed, 130\n"
     "when stopped with Ctrl-C. Stopped by a signal (SIGTERM, SIGHUP, Ctrl-\\ and the like;\n"
     "during a flash write the write ends first), velmora ends by that signal: a shell shows\n"
     "143 for SIGTERM, 129 for SIGHUP, 131 for SIGQUIT (Ctrl-\\). A signal ignored when\n"
     "velmora started stays ignored.",
     1, 1, kBoxOptions | kVerifyOption},
    {"test-jtag", "velmora test-jtag [--sim DIR]", "test the cable and the box's JTAG port",
     "Presses \"Test JTAG\": a passthrough test through the CPU's bypass register (TMS, TCK, TDI,\n"
     "TDO) and a reset test (nTRST). Exit code 0 when both pass, 5 when only nTRST does not\n"
     "work (the box can still be used), 4 when the passthrough test fails, 2 when no port is set\n"
     "or the port cannot be opened, 1 when the port failed a request (no verdict then).",
     0, 0, kBoxOptions},
    {"read", "velmora read U202|U203|EEPROM FILE [RANGE] [--yes] [--sim DIR]", "back up a chip into FILE",
     "Adds one read job with the job editor and runs it as a one-job list, with every check of\n"
     "a run. RANGE is --range complete (the default), bootloader or firmware for a flash chip,\n"
     "or --start HEX --length HEX (hexadecimal digits, no 0x; even for a flash chip).\n"
     "Exit codes as for run.",
     2, 2, kBoxOptions | kRangeOptions},
    {"write", "velmora write U202|U203|EEPROM FILE [RANGE] [--yes] [--sim DIR] [--no-verify]",
     "restore FILE into a chip",
     "Adds one write job with the job editor and runs it as a one-job list. A flash chip takes\n"
     "--range complete (the default, 200000 hex. bytes), bootloader (20000 hex. bytes at 0) or\n"
     "firmware (1E0000 hex. bytes at 20000); the file must have exactly that length. The EEPROM\n"
     "takes the whole chip or --start HEX --length HEX. Only the flash sectors that differ are\n"
     "erased and programmed; then the erased sectors are read back and compared with FILE, and a\n"
     "difference aborts the job (--no-verify skips the read-back). A write that stops part way\n"
     "names the sectors it left erased. Exit codes as for run. On Windows, do not close the\n"
     "console window while a flash write runs: Windows ends the program a few seconds after its\n"
     "console closes, and a write cut short can leave sectors erased.",
     2, 2, kBoxOptions | kRangeOptions | kVerifyOption},
    {"verify", "velmora verify U202|U203|EEPROM FILE [RANGE] [--yes] [--sim DIR]", "compare a chip with FILE",
     "Reads the range from the box (as a read job, so the box is never written) and compares it\n"
     "with FILE, which must have the range's length; prints the first differing addresses.\n"
     "Exit code 0 when they are equal, 4 when they differ, otherwise as for run.",
     2, 2, kBoxOptions | kRangeOptions},
    {"info", "velmora info U202|U203 [--yes] [--sim DIR]", "flash codes and sector protection",
     "Takes the start steps of a run (port, model code, cable test, reminder), then reads the\n"
     "chip's manufacturer and device codes and the protection of its 40 sectors. Exit code 0\n"
     "when the chip is a supported one, 4 when it is not, otherwise as for run.",
     1, 1, kBoxOptions},
    {"show", "velmora show LIST.jl", "show a job list file and whether a run of it would start",
     "Loads LIST.jl as \"Load Joblist\" does and prints its jobs as the job list shows them, with\n"
     "their image files, then what a run checks before it starts: the port configured, the model\n"
     "code confirmed, and the pre-run checks of the jobs. Nothing is sent to the box. Exit code 0\n"
     "when a run would start, 2 when it would not (the file invalid, a setting missing, a check\n"
     "failed).",
     1, 1, 0},
    {"port", "velmora port none|378|278|3BC|HEX", "set the parallel-port address",
     "Sets the port address in VelmoraTool.ini through the \"Parallelport\" dialog: none, one of\n"
     "the three usual addresses, or another address typed in hexadecimal (1 to 8 digits).\n"
     "With a USB adapter (--port-access ftdi) set any address but none, e.g. 378: the adapter\n"
     "ignores it, but a run needs a port to be set. Exit code 0 when stored, 2 when the address\n"
     "is invalid.",
     1, 1, 0},
    {"model", "velmora model CODE", "confirm the model code printed underneath the box",
     "Enters CODE in the \"Velmoratype\" dialog. Only 9F04 (the PACE2500N) is compatible; any other\n"
     "code is stored as empty and no run starts. Exit code 0 when compatible, 2 otherwise.",
     1, 1, 0},
    {"sim create", "velmora sim create DIR", "create a simulated box",
     "Creates a simulated PACE2500N box in the folder DIR (Box.ini and the images U202.bin,\n"
     "U203.bin, EEPROM.bin). Faults are switched on in Box.ini. An existing box is not\n"
     "replaced.",
     1, 1, 0},
    {"sim show", "velmora sim show DIR", "show a simulated box",
     "Prints the simulated box's configuration, its faults, and the counters and rule violations\n"
     "of its last session.",
     1, 1, 0},
    {"help", "velmora help [COMMAND]", "show help", "Shows the help of a command, or the list of commands.",
     0, 2, 0},
};

constexpr const char* kProgramSummary =
    "back up and restore the PACE2500N's flash chips and EEPROM over a\nparallel-port JTAG cable.";

const OptionHelp kGeneralOptions[] = {
    {"--sim DIR", "use the simulated box in DIR, for this command only"},
#if defined(_WIN32)
    {"--port-access parallel|ftdi...",
     "how the real box is reached (remembered in VelmoraTool.ini): parallel, the default, is the parallel "
     "port through the vtkd driver; ftdi or ftdi:VID:PID names a USB adapter with an FTDI MPSSE, reached "
     "through FTDI's ftd2xx.dll, followed by options such as ,channel=B ,khz=6000 ,trst=ADBUS4 (see the "
     "manual)"},
#else
    {"--port-access ppdev|direct|/dev/parportN|ftdi...",
     "how the real port is reached (remembered in VelmoraTool.ini); ftdi or ftdi:VID:PID names a USB adapter "
     "with an FTDI MPSSE, followed by options such as ,channel=B ,khz=6000 ,trst=ADBUS4 (see the manual)"},
#endif
    {"--yes, -y", "answer OK/Cancel questions with OK"},
    {"--no-verify", "write and run: do not read back the flash sectors a write has erased and programmed "
                    "(the read-back is on by default and costs about as long as reading those sectors)"},
    {"--help, -h", "help of a command (velmora COMMAND --help)"},
    {"--version", "the program's name and version"},
};

constexpr const char* kSettingsNote = "Settings are read from VelmoraTool.ini in the working directory.";

// The match is exact and case-sensitive, and the result points into the constant table, so it
// stays valid and must not be freed. A bare "sim" gives null because only its two-word forms have
// rows; callers that accept it test for it separately.
const CommandSpec* FindCommand(const std::string& name) {
    for (const CommandSpec& c : kCommands)
        if (name == c.name)
            return &c;
    return nullptr;
}

// The cast to unsigned char is needed because tolower is undefined for negative values other than
// EOF, which a signed char holding a byte above 127 would give.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Checks how the range options fit together and whether they suit the chip and command. Only the
// presence of --start and --length is examined; their text is passed on without being read as a
// number. The order matters: later tests rely on the earlier ones having passed.
bool CheckRange(const Invocation& inv, std::string& error) {
    if (inv.range && (inv.start || inv.length)) {
        error = "--range cannot be combined with --start/--length";
        return false;
    }
    // Exactly one of the two being present is an error; both or neither passes. From here on,
    // testing inv.start alone is enough to know that a start and a length were given.
    if (inv.start.has_value() != inv.length.has_value()) {
        error = "--start and --length go together";
        return false;
    }
    // Plain comparison is enough because ParseCommandLine has already put the value in lower case,
    // so "--range Firmware" arrives as "firmware".
    if (inv.range && *inv.range != "complete" && *inv.range != "bootloader" && *inv.range != "firmware") {
        error = "--range takes complete, bootloader or firmware, not '" + *inv.range + "'";
        return false;
    }
    if (inv.args.empty())
        return true;
    const std::optional<Chip> chip = ParseChip(inv.args[0]);
    if (!chip) {
        error = "unknown chip '" + inv.args[0] + "': use U202, U203 or EEPROM";
        return false;
    }
    // "complete" is let through for the EEPROM since it names the whole chip; bootloader and
    // firmware are sections of the flash chips only.
    if (*chip == Chip::Eeprom && inv.range && *inv.range != "complete") {
        error = "the EEPROM has no " + *inv.range + " section: use --range complete or --start/--length";
        return false;
    }
    // Limits flash writes to the named sections. read and verify may still use --start and
    // --length on a flash chip, and an EEPROM write may too.
    if (*chip != Chip::Eeprom && inv.command == "write" && inv.start) {
        error = "a flash write takes --range complete, bootloader or firmware, not --start/--length";
        return false;
    }
    return true;
}

} // namespace

// Unknown text, including an empty string, gives nullopt rather than a default chip, so callers
// must test the result before using it.
std::optional<Chip> ParseChip(const std::string& text) {
    const std::string lower = Lower(text);
    if (lower == "u202")
        return Chip::U202;
    if (lower == "u203")
        return Chip::U203;
    if (lower == "eeprom")
        return Chip::Eeprom;
    return std::nullopt;
}

// Gives the upper-case spelling, which ParseChip accepts back. The EEPROM case leaves the switch
// so that the final return serves it and every path ends with a value.
const char* ChipName(Chip chip) {
    switch (chip) {
    case Chip::U202:
        return "U202";
    case Chip::U203:
        return "U203";
    case Chip::Eeprom:
        break;
    }
    return "EEPROM";
}

// The row-dependent checks run from general to specific: argument count, option groups, then chip
// or help topic. Later checks index inv.args without testing its size where the count check has
// already guaranteed the element.
bool ParseCommandLine(const std::vector<std::string>& argv, Invocation& inv, std::string& error) {
    // Clears everything, programPath and makeBackend included, so values a caller put there before
    // this call are lost.
    inv = Invocation{};
    std::vector<std::string> args = argv;
    // The loop below has no branch for --port-access, so one still present in args before "--"
    // would be refused as an unknown option. This call therefore has to come first, and it gets a
    // modifiable copy of the arguments.
    if (!TakeBackendOption(args, inv.portAccess, error))
        return false;

    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty argument and a lone "-" count as positional words. After "--", so does
        // everything else, which allows a file name that starts with a dash: "read U202 -- -x.bin"
        // yields the word "-x.bin".
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.push_back(arg);
            continue;
        }
        std::string value;
        if (arg == "--") {
            // The first "--" is dropped; a second one is already past the end of the options and
            // is kept as a positional word.
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            inv.help = true;
        } else if (arg == "--version") {
            inv.version = true;
        } else if (arg == "--yes" || arg == "-y") {
            inv.yes = true;
        } else if (IsOption(arg, "--sim")) {
            if (!TakeOptionValue(args, i, "--sim", value, error))
                return false;
            // Repeating the option is not an error: the last value replaces the earlier ones.
            // --range, --start and --length behave the same way.
            inv.simFolder = value;
        } else if (arg == "--no-verify") {
            inv.noVerify = true;
        } else if (IsOption(arg, "--range")) {
            if (!TakeOptionValue(args, i, "--range", value, error))
                return false;
            inv.range = Lower(value);
        } else if (IsOption(arg, "--start")) {
            if (!TakeOptionValue(args, i, "--start", value, error))
                return false;
            inv.start = value;
        } else if (IsOption(arg, "--length")) {
            if (!TakeOptionValue(args, i, "--length", value, error))
                return false;
            inv.length = value;
        } else {
            error = "unknown option '" + arg + "'";
            return false;
        }
    }

    // Returns before the command is looked at, so "--version nonsense" succeeds with an empty
    // command. An unknown option or a missing value has already failed in the loop, even with
    // --version present.
    if (inv.version)
        return true;
    // "--help" alone is valid and leaves the command empty, for which HelpText gives the general
    // help.
    if (positional.empty()) {
        if (inv.help)
            return true;
        error = "no command given";
        return false;
    }
    size_t used = 1;
    inv.command = positional[0];
    if (inv.command == "sim") {
        // For "sim --help" the command stays "sim", which has no table row, but HelpText and
        // UsageText expand it to both sim commands. The error path leaves it the same, so the
        // usage can show just those two.
        if (positional.size() < 2 || (positional[1] != "create" && positional[1] != "show")) {
            if (inv.help)
                return true;
            error = "sim takes create or show";
            return false;
        }
        inv.command += " " + positional[1];
        // Number of positional words that made up the command name: for "sim create DIR" it is 2,
        // which leaves DIR as the only argument.
        used = 2;
    }
    const CommandSpec* entry = FindCommand(inv.command);
    if (!entry) {
        error = "unknown command '" + inv.command + "'";
        // With the name emptied, UsageText lists every command instead of searching for one that
        // does not exist.
        inv.command.clear();
        return false;
    }
    inv.args.assign(positional.begin() + static_cast<std::ptrdiff_t>(used), positional.end());
    // Help is granted before the argument count is checked, so "read --help" works although read
    // needs two arguments.
    if (inv.help)
        return true;

    if (inv.args.size() < entry->minArgs) {
        error = inv.command + ": missing arguments";
        return false;
    }
    if (inv.args.size() > entry->maxArgs) {
        // The index maxArgs is that of the first surplus argument and is in range because the size
        // is larger: for show with "a.jl b.jl", maxArgs is 1 and the message names "b.jl".
        error = inv.command + ": unexpected argument '" + inv.args[entry->maxArgs] + "'";
        return false;
    }
    // This comes before the test for combined options, so a command that does not use the box
    // reports that fact even when both --sim and --port-access were given.
    if (!(entry->options & kBoxOptions) && (inv.simFolder || inv.portAccess || inv.yes)) {
        error = inv.command + " does not work on the box: --sim, --port-access and --yes do not apply";
        return false;
    }
    if (inv.simFolder && inv.portAccess) {
        error = "--sim and --port-access cannot be combined: a simulated box has no port";
        return false;
    }
    if (!(entry->options & kVerifyOption) && inv.noVerify) {
        error = inv.command + " writes no flash: --no-verify applies to write and run";
        return false;
    }
    if (!(entry->options & kRangeOptions) && (inv.range || inv.start || inv.length)) {
        error = inv.command + " takes no --range, --start or --length";
        return false;
    }
    if ((entry->options & kRangeOptions) && !CheckRange(inv, error))
        return false;
    // info has no range bit, so CheckRange never looks at its chip name, and the name has to be
    // tested here. args[0] exists because the row requires one argument.
    if (inv.command == "info") {
        const std::optional<Chip> chip = ParseChip(inv.args[0]);
        if (!chip || *chip == Chip::Eeprom) {
            error = "info takes U202 or U203, not '" + inv.args[0] + "'";
            return false;
        }
    }
    if (inv.command == "help" && !inv.args.empty()) {
        // Two words are joined as in the table, so "help sim create" looks up "sim create", while
        // "help read write" fails as the unknown command "read write". A bare "sim" is accepted
        // although it has no row.
        std::string topic = inv.args[0] + (inv.args.size() > 1 ? " " + inv.args[1] : "");
        if (!FindCommand(topic) && topic != "sim") {
            error = "help: unknown command '" + topic + "'";
            return false;
        }
    }
    return true;
}

std::string UsageText(const std::string& command) {
    std::string text;
    for (const CommandSpec& c : kCommands) {
        const std::string name = c.name;
        const bool match =
            command.empty() || name == command || (command == "sim" && name.rfind("sim ", 0) == 0);
        if (!match)
            continue;
        text += (text.empty() ? "usage: " : "       ") + std::string(c.synopsis) + "\n";
    }
    if (text.empty())
        return UsageText("");
    return text;
}

std::string HelpText(const std::string& command) {
    // An unknown name falls back to the general help, so the part after this block can count on at
    // least one matching row.
    if (command.empty() || !(FindCommand(command) || command == "sim")) {
        std::string text = std::string("velmora: ") + kProgramSummary +
                           "\n\nusage: velmora [OPTIONS] COMMAND [ARGS]\n\nCommands:\n";
        for (const CommandSpec& c : kCommands) {
            std::string line = "  " + std::string(c.name);
            // Pads names to column 14 but keeps at least one space after a longer one: "  run"
            // grows from 5 to 14 characters, and a name taking 14 or more would get just one
            // space.
            line.resize(std::max<size_t>(line.size() + 1, 14), ' ');
            text += line + c.summary + "\n";
        }
        text += "\nOptions for the commands that work on the box:\n";
        for (const OptionHelp& o : kGeneralOptions) {
            // An option too long for its column gets a line of its own.
            std::string line = "  " + std::string(o.option);
            // The limit includes 17 itself, because a line of exactly 17 characters would leave no
            // space before the text. "  --sim DIR" has 11 and is padded to 17.
            if (line.size() >= 17)
                line += "\n" + std::string(17, ' ');
            else
                line.resize(17, ' ');
            text += line + o.text + "\n";
        }
        text += std::string("\n") + kSettingsNote + "\n";
        text += std::string("\nRange options of read, write and verify: ") + kRangeSynopsis + "\n";
        return text;
    }
    std::string text = UsageText(command) + "\n";
    for (const CommandSpec& c : kCommands) {
        const std::string name = c.name;
        if (name == command || (command == "sim" && name.rfind("sim ", 0) == 0))
            text += std::string(c.name) + ": " + c.summary + ".\n" + c.details + "\n\n";
    }
    // Each entry ends with two newlines to leave a blank line between entries; this removes the
    // surplus one after the last. The text cannot be empty, as a row is known to match.
    text.pop_back();
    return text;
}

// The parts hold pointers to string literals, not copies, so they stay valid for the life of the
// program and must not be freed.
HelpParts GetHelpParts() {
    HelpParts parts;
    parts.summary = kProgramSummary;
    for (const CommandSpec& c : kCommands)
        parts.commands.push_back({c.name, c.synopsis, c.summary, c.details});
    parts.options.assign(std::begin(kGeneralOptions), std::end(kGeneralOptions));
    parts.settingsNote = kSettingsNote;
    parts.rangeSynopsis = kRangeSynopsis;
    return parts;
}

std::string VersionText() {
    // The About box's "version ..." line, so both programs always name the same version.
    const std::string about = res::kAboutText;
    size_t line = 0;
    // Steps from line start to line start, so "version " counts only at the beginning of a line.
    // Without a match, line ends up equal to the text's size.
    while (line < about.size() && about.compare(line, 8, "version ") != 0) {
        const size_t next = about.find('\n', line);
        line = next == std::string::npos ? about.size() : next + 1;
    }
    // For "Name\r\nversion 1.2\r\n" line is 6 and the next line break is at 17, giving the 11
    // characters "version 1.2". With no break, the huge count is cut to the rest of the text; with
    // line at the end, substr returns an empty string, which the next test replaces.
    std::string version = about.substr(line, about.find_first_of("\r\n", line) - line);
    if (version.empty())
        version = "version unknown";
    return "velmora " + version + "\n";
}

} // namespace velmora::cli
