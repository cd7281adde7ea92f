#include "cli/ManualPage.h"

#include "cli/Args.h"

namespace velmora::cli {
namespace {

// "velmora version 1.00 (date)\n" -> "1.00 (date)".
std::string VersionOnly() {
    std::string version = VersionText();
    const std::string prefix = "velmora version ";
    if (version.rfind(prefix, 0) == 0)
        version.erase(0, prefix.size());
    while (!version.empty() && (version.back() == '\n' || version.back() == '\r'))
        version.pop_back();
    return version;
}

// Help text lines joined into one paragraph; the page is filled to the reader's width.
std::string Paragraph(const std::string& text) {
    std::string out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            out += RoffText(text.substr(start, end - start)) + "\n";
        start = end + 1;
    }
    return out;
}

std::string Capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

} // namespace

std::string RoffText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-"; // a plain dash, as typed in a command line
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out.insert(0, "\\&");
    return out;
}

std::string ManualPage() {
    const HelpParts help = GetHelpParts();
    std::string summary = help.summary;
    for (char& c : summary)
        if (c == '\n')
            c = ' ';
    if (!summary.empty() && summary.back() == '.')
        summary.pop_back();

    std::string page = ".\\\" Made from the help texts of velmora; edit those, not this file.\n";
    page += ".TH VELMORA 1 \"\" \"VelmoraTool " + RoffText(VersionOnly()) + "\" \"User Commands\"\n";
    page += ".SH NAME\nvelmora \\- " + RoffText(summary) + "\n";

    page += ".SH SYNOPSIS\n.nf\n\\fBvelmora\\fR [\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGS\\fR]\n";
    for (const CommandHelp& c : help.commands)
        page += RoffText(c.synopsis) + "\n";
    page += ".fi\n";

    page += ".SH DESCRIPTION\n" + Paragraph(Capitalised(summary) + ".");

    page += ".SH COMMANDS\n";
    for (const CommandHelp& c : help.commands) {
        page += ".TP\n\\fB" + RoffText(c.synopsis) + "\\fR\n";
        page += Paragraph(Capitalised(c.summary) + ".");
        page += Paragraph(c.details);
    }

    page += ".SH OPTIONS\nFor the commands that work on the box.\n";
    for (const OptionHelp& o : help.options)
        page += ".TP\n\\fB" + RoffText(o.option) + "\\fR\n" + Paragraph(Capitalised(o.text) + ".");
    page += ".PP\nRange options of read, write and verify:\n.RS\n" + RoffText(help.rangeSynopsis) + "\n.RE\n";

    page += ".SH FILES\n.TP\n.I VelmoraTool.ini\n" + Paragraph(help.settingsNote);
    return page;
}

} // namespace velmora::cli
