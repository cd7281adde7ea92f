// The manual page of velmora: made from the help texts, so every command, its details and every
// option are in it, in text the man macros print as written; groff reads it without a warning.

#include "cli/ManualPage.h"
#include "cli/Args.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace velmora::cli {
namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(ManualPage, RoffTextPrintsAsWritten) {
    const std::pair<const char*, const char*> cases[] = {
        {"--sim DIR", "\\-\\-sim DIR"},
        {"C:\\box", "C:\\ebox"},
        {".jl files", "\\&.jl files"},
        {"'quoted'", "\\&'quoted'"},
        {"a 'b' .c", "a 'b' .c"}, // only a line's first character is special
        {"", ""},
    };
    for (const auto& [text, roff] : cases)
        EXPECT_EQ(RoffText(text), roff) << text;
}

TEST(ManualPage, HoldsEveryCommandAndOptionOfTheHelp) {
    const std::string page = ManualPage();
    const HelpParts help = GetHelpParts();
    ASSERT_FALSE(help.commands.empty());
    std::string version = VersionText(); // "velmora version 1.00 (date)\n"
    version = version.substr(16, version.size() - 17);
    EXPECT_EQ(page.rfind(".\\\"", 0), 0u);
    EXPECT_TRUE(Contains(page, "\n.TH VELMORA 1 \"\" \"VelmoraTool " + RoffText(version) + "\"")) << page;
    for (const CommandHelp& c : help.commands) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Contains(page, "\n.TP\n\\fB" + RoffText(c.synopsis) + "\\fR\n"));
        std::string details = c.details;
        for (size_t start = 0, end; start < details.size(); start = end + 1) {
            end = details.find('\n', start);
            if (end == std::string::npos)
                end = details.size();
            EXPECT_TRUE(Contains(
                page, std::string("\n").append(RoffText(details.substr(start, end - start))).append("\n")))
                << details.substr(start, end - start);
        }
    }
    for (const OptionHelp& o : help.options)
        EXPECT_TRUE(Contains(page, "\n.TP\n\\fB" + RoffText(o.option) + "\\fR\n")) << o.option;
    EXPECT_TRUE(Contains(page, RoffText(help.rangeSynopsis)));
    EXPECT_TRUE(Contains(page, "\n.SH FILES\n"));
    // The general help names the same options: the two come from one table.
    const std::string general = HelpText("");
    for (const OptionHelp& o : help.options)
        EXPECT_TRUE(Contains(general, std::string("  ") + o.option)) << o.option;
}

TEST(ManualPage, GroffReadsItWithoutWarnings) {
    if (std::system("groff --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "groff is not installed";
    test::TempFolder folder;
    folder.Write("velmora.1", ManualPage());
    const std::string command = "groff -man -Tutf8 -ww -z '" + folder.File("velmora.1") + "' 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string warnings;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        warnings.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(warnings, "");
}

} // namespace
} // namespace velmora::cli
