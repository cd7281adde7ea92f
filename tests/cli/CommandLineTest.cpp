// The command line: every bad one gives one error line, the usage of the command and exit 2,
// before anything is read or written.

#include "VelmoraProcess.h"
#include "resources/Strings.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

struct BadLine {
    std::vector<std::string> args;
    const char* error; // the error line, after "velmora: "
    const char* usage; // the start of the usage shown
};

TEST(CommandLine, BadArgumentsGiveOneErrorLineAndTheUsage) {
    const BadLine cases[] = {
        {{}, "no command given", "usage: velmora run"},
        {{"frobnicate"}, "unknown command 'frobnicate'", "usage: velmora run"},
        {{"run"}, "run: missing arguments", "usage: velmora run"},
        {{"run", "a.jl", "b.jl"}, "run: unexpected argument 'b.jl'", "usage: velmora run"},
        {{"run", "a.jl", "--frob"}, "unknown option '--frob'", "usage: velmora run"},
        {{"run", "a.jl", "--sim"}, "--sim needs a value", "usage: velmora run"},
        {{"read", "U204", "x.bin"}, "unknown chip 'U204': use U202, U203 or EEPROM", "usage: velmora read"},
        {{"read", "U202", "x.bin", "--range", "half"},
         "--range takes complete, bootloader or firmware, not 'half'",
         "usage: velmora read"},
        {{"read", "U202", "x.bin", "--start", "0"},
         "--start and --length go together",
         "usage: velmora read"},
        {{"read", "EEPROM", "x.bin", "--range", "firmware"},
         "the EEPROM has no firmware section: use --range complete or --start/--length",
         "usage: velmora read"},
        {{"write", "U203", "x.bin", "--start", "0", "--length", "2"},
         "a flash write takes --range complete, bootloader or firmware, not --start/--length",
         "usage: velmora write"},
        {{"info", "EEPROM"}, "info takes U202 or U203, not 'EEPROM'", "usage: velmora info"},
        {{"port", "378", "--sim", "box"},
         "port does not work on the box: --sim, --port-access and --yes do not apply",
         "usage: velmora port"},
        {{"show", "a.jl", "--range", "complete"},
         "show takes no --range, --start or --length",
         "usage: velmora show"},
        {{"read", "U202", "x.bin", "--no-verify"},
         "read writes no flash: --no-verify applies to write and run",
         "usage: velmora read"},
        {{"sim", "delete", "box"}, "sim takes create or show", "usage: velmora sim create"},
        {{"test-jtag", "--port-access", "lpt1"}, "", "usage: velmora"},
    };
    TempFolder folder;
    for (const BadLine& c : cases) {
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        ProcessResult r = RunVelmora(folder.Path(), c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        std::vector<std::string> lines = Lines(r.err);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0].rfind("velmora: ", 0), 0u);
        if (*c.error) {
            EXPECT_EQ(lines[0], std::string("velmora: ") + c.error);
        }
        EXPECT_EQ(lines[1].rfind(c.usage, 0), 0u) << lines[1];
        EXPECT_EQ(lines.back().rfind("Try 'velmora ", 0), 0u);
    }
    // Nothing was created by any of them: no settings file, no image.
    EXPECT_FALSE(folder.Exists("VelmoraTool.ini"));
    EXPECT_FALSE(folder.Exists("x.bin"));
}

TEST(CommandLine, HelpOfEachCommandNamesItsUsage) {
    TempFolder folder;
    for (const char* command :
         {"run", "test-jtag", "read", "write", "verify", "info", "show", "port", "model"}) {
        SCOPED_TRACE(command);
        ProcessResult r = RunVelmora(folder.Path(), {command, "--help"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out.rfind(std::string("usage: velmora ") + command, 0), 0u) << r.out;
    }
    ProcessResult sim = RunVelmora(folder.Path(), {"sim", "--help"});
    EXPECT_EQ(sim.exitCode, 0);
    EXPECT_NE(sim.out.find("velmora sim create DIR"), std::string::npos);
    EXPECT_NE(sim.out.find("velmora sim show DIR"), std::string::npos);
    ProcessResult general = RunVelmora(folder.Path(), {"--help"});
    EXPECT_EQ(general.exitCode, 0);
    EXPECT_NE(general.out.find("--sim DIR"), std::string::npos);
    EXPECT_NE(general.out.find("  --no-verify"), std::string::npos);
    for (const char* command : {"write", "run"})
        EXPECT_NE(RunVelmora(folder.Path(), {command, "--help"}).out.find("--no-verify"), std::string::npos)
            << command;
}

TEST(CommandLine, VersionIsTheAboutBoxVersionWhateverElseIsGiven) {
    TempFolder folder;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"run", "a.jl", "--version"}, {"--version", "--help"}}) {
        SCOPED_TRACE(args.front());
        ProcessResult r = RunVelmora(folder.Path(), args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(r.out.rfind("velmora version ", 0), 0u) << r.out;
        ASSERT_EQ(r.out.back(), '\n');
        // The line of the About box, whole: "version 1.00 (date)" between its line breaks.
        const std::string version = r.out.substr(8, r.out.size() - 9);
        EXPECT_NE(std::string(res::kAboutText).find("\r\n" + version + "\r\n"), std::string::npos) << version;
    }
    EXPECT_FALSE(folder.Exists("VelmoraTool.ini"));
}

} // namespace
} // namespace velmora::test
