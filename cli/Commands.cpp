#include "cli/Commands.h"

#include "app/Application.h"
#include "cli/Hints.h"
#include "cli/PortChoice.h"
#include "core/Format.h"
#include "jobs/JobList.h"
#include "jobs/JobListFile.h"
#include "platform/Console.h"
#include "platform/StopSignals.h"
#include "platform/Utf8.h"
#include "sim/SimBox.h"
#include "ui/ModelDlg.h"
#include "ui/Settings.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::cli {

namespace {

// The job list view and the message boxes of `show`: the rows are kept, the boxes printed.
class ShowWindow : public IJobListView, public IMessageBoxes {
public:
    explicit ShowWindow(std::string title) : title_(std::move(title)) {}
    std::vector<std::vector<std::string>> rows;
    int boxes = 0;

    int RowCount() const override { return static_cast<int>(rows.size()); }
    void InsertRow(int row, const std::string& firstColumnText) override {
        std::vector<std::string> cells(8);
        cells[0] = firstColumnText;
        rows.insert(rows.begin() + row, cells);
    }
    void SetCell(int row, int column, const std::string& text) override {
        if (row >= 0 && row < RowCount() && column >= 0 && column < 8)
            rows[static_cast<size_t>(row)][static_cast<size_t>(column)] = text;
    }
    void DeleteAllRows() override { rows.clear(); }

    MsgResult ShowMessage(const MessageBoxRequest& request) override {
        ++boxes;
        PrintText(stderr, "%s: %s\n",
                  TerminalText(request.caption.empty() ? title_ : request.caption).c_str(),
                  TerminalText(request.text, true).c_str());
        return MsgResult::Ok;
    }

private:
    std::string title_;
};

std::string PadRight(std::string text, size_t width) {
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

// The width of each column: its usual one, or wider when a cell needs it (an address of eight
// digits, a negative length read as a large number), with at least one blank before the next.
std::vector<size_t> ColumnWidths(const std::vector<std::vector<std::string>>& cells, const size_t* usual,
                                 size_t columns) {
    std::vector<size_t> widths(usual, usual + columns);
    for (const auto& row : cells)
        for (size_t c = 0; c < columns && c < row.size(); ++c)
            widths[c] = std::max(widths[c], row[c].size() + 1);
    return widths;
}

} // namespace

int CommandShow(const Invocation& inv) {
    const std::string& path = inv.args[0];
    std::error_code ec;
    if (!std::filesystem::is_regular_file(PathOf(path), ec)) {
        PrintText(stderr, "velmora: cannot read the job list %s: %s\n", TerminalText(path).c_str(),
                  std::filesystem::exists(PathOf(path), ec) ? "not a file" : "no such file");
        return kExitNotStarted;
    }
    AppState state;
    ShowWindow window(ApplicationTitleFromPath(inv.programPath.empty() ? "velmora" : inv.programPath));
    if (LoadJobListFile(state.jobList, path, window, window) != JobListLoad::Loaded) {
        PrintText(stdout, "%s cannot be loaded: a run would not start.\n", TerminalText(path).c_str());
        return kExitNotStarted;
    }
    const JobList& list = state.jobList;
    PrintText(stdout, "%s: %d job%s\n", TerminalText(path).c_str(), list.Count, list.Count == 1 ? "" : "s");
    if (list.Count > 0) {
        static const char* const kHeaders[] = {"Job",    "Direction",  "IC",    "Address",
                                               "Length", "Bytes rem.", "Status"};
        static const size_t kColumns[] = {0, 1, 2, 3, 4, 5, 7};
        static const size_t kWidths[] = {4, 10, 12, 8, 8, 11, 9};
        std::vector<std::vector<std::string>> cells;
        for (int i = 0; i < list.Count; ++i) {
            cells.emplace_back();
            for (size_t column : kColumns)
                cells.back().push_back(window.rows[static_cast<size_t>(i)][column]);
        }
        const std::vector<size_t> widths = ColumnWidths(cells, kWidths, 7);
        std::string header;
        for (size_t c = 0; c < 7; ++c)
            header += PadRight(kHeaders[c], widths[c]);
        PrintText(stdout, "%sFilename\n", header.c_str());
        for (int i = 0; i < list.Count; ++i) {
            std::string line;
            for (size_t c = 0; c < 7; ++c)
                line += PadRight(cells[static_cast<size_t>(i)][c], widths[c]);
            const std::string& file = list.Jobs[i].Filename;
            PrintText(stdout, "%s%s\n", line.c_str(), file.empty() ? "(none)" : TerminalText(file).c_str());
        }
    }

    // What a run checks before the jobs' own checks, in its order: the port and the model code.
    LoadSettings(state);
    if (const std::string skipped = SettingsFileSkipped(state.SettingsPath); !skipped.empty())
        window.Show(skipped, {}, MsgIcon::Warning);
    const std::string model = state.ModelCode.empty() ? std::string("none") : state.ModelCode;
    PrintText(stdout, "Settings (%s): port %s, model code %s\n", TerminalText(state.SettingsPath).c_str(),
              state.PortAddress ? StrPrintf("%X hex.", state.PortAddress).c_str() : "none",
              TerminalText(model).c_str());
    bool startable = list.Count > 0;
    if (list.Count == 0)
        PrintText(stdout, "The list is empty: a run would stop with \"Joblist is empty\".\n");
    const auto precondition = [&startable](const char* what, bool met, MessageId id, const char* message) {
        if (met) {
            PrintText(stdout, "%s: yes.\n", what);
            return;
        }
        startable = false;
        PrintText(stdout, "%s: no; a run would stop with \"%s\".\n    %s\n", what, message,
                  FixHint(id, HintFacts{}).c_str());
    };
    // The cable a plain run would use (the remembered one): a port address matters only to a
    // cable on a parallel port.
    std::string choiceWarning; // a run reports an unusable remembered choice itself
    const std::unique_ptr<ICable> cable =
        MakeBackend(ResolveBackendChoice(std::nullopt, state.SettingsPath, choiceWarning), state);
    if (cable)
        PrintText(stdout, "Cable: %s\n", TerminalText(cable->Describe()).c_str());
    if (cable && !cable->OnParallelPort() && state.PortAddress == 0)
        PrintText(stdout, "Port configured: not needed (the cable is not on a parallel port).\n");
    else
        precondition("Port configured", state.PortAddress != 0, MessageId::PortNotConfigured,
                     "Configure the parallelport first");
    precondition("Model code confirmed", state.ModelCode == kSupportedModelCode, MessageId::ModelNotConfirmed,
                 "Configure the velmoratype first");

    if (list.Count > 0) {
        if (CheckJobList(list, window)) {
            PrintText(stdout, "Pre-run checks: passed.\n");
        } else {
            PrintText(stdout, "Pre-run checks: failed (see the message above).\n");
            startable = false;
        }
    }
    if (!startable) {
        PrintText(stdout, "A run would not start.\n");
        return kExitNotStarted;
    }
    return kExitOk;
}

int CommandSimCreate(const Invocation& inv) {
    const std::string& folder = inv.args[0];
    std::string error;
    if (!sim::Box::Create(folder, error)) {
        PrintText(stderr, "velmora: %s\n", TerminalText(error).c_str());
        return kExitNotStarted;
    }
    std::string report;
    sim::Box::ReportFolder(folder, report, error);
    const std::string shown = TerminalText(folder);
    PrintText(stdout, "Created a simulated PACE2500N box in %s\n", shown.c_str());
    PrintText(stdout,
              "  images: U202.bin and U203.bin (2 MB each, words high byte first), EEPROM.bin (16 KB)\n");
    PrintText(stdout, "  it answers at port %X hex.; faults are switched on in %s\n",
              sim::Config{}.portAddress, TerminalText(NameOf(PathOf(folder) / "Box.ini")).c_str());
    PrintText(
        stdout,
        "Use it with --sim %s, once the port is set to %X (velmora port %X) and the model code confirmed "
        "(velmora model 9F04).\n",
        shown.c_str(), sim::Config{}.portAddress, sim::Config{}.portAddress);
    return kExitOk;
}

int CommandSimShow(const Invocation& inv) {
    std::string report, error;
    if (!sim::Box::ReportFolder(inv.args[0], report, error)) {
        PrintText(stderr, "velmora: %s\n", TerminalText(error).c_str());
        return kExitNotStarted;
    }
    report = TerminalText(report, true);
    WriteText(stdout, report);
    if (!report.empty() && report.back() != '\n')
        WriteText(stdout, "\n");
    return kExitOk;
}

int VelmoraMain(const std::vector<std::string>& args, const std::string& programPath,
                const BackendMaker& makeBackend) {
    // A closed stdout or stderr (`velmora ... | head`, a dropped session) must never end a job:
    // the writes to it fail and the work goes on.
    IgnoreBrokenPipes();
    Invocation inv;
    std::string error;
    if (!ParseCommandLine(args, inv, error)) {
        PrintText(stderr, "velmora: %s\n%sTry 'velmora %s--help'.\n", TerminalText(error).c_str(),
                  UsageText(inv.command).c_str(), inv.command.empty() ? "" : (inv.command + " ").c_str());
        return kExitNotStarted;
    }
    inv.programPath = programPath;
    inv.makeBackend = makeBackend;
    if (inv.version) {
        WriteText(stdout, VersionText());
        return kExitOk;
    }
    if (inv.help) {
        WriteText(stdout, HelpText(inv.command));
        return kExitOk;
    }
    const int code = RunCommand(inv);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        std::fputs("velmora: the standard output could not be written (closed or full): the progress lines "
                   "and the summary from then on were not shown. The jobs were not affected; the exit code "
                   "tells how they went.\n",
                   stderr);
    // Stopped by SIGTERM, SIGHUP or another termination: the port is released and the files are closed; end
    // by that signal, so that whoever sent it sees it as the cause.
    if (const int signal = TerminationSignal()) {
        std::fflush(stdout);
        std::fflush(stderr);
        EndBySignal(signal);
    }
    return code;
}

int RunCommand(const Invocation& inv) {
    const std::string& c = inv.command;
    if (c == "run")
        return CommandRun(inv);
    if (c == "test-jtag")
        return CommandTestJtag(inv);
    if (c == "read")
        return CommandReadWrite(inv, false);
    if (c == "write")
        return CommandReadWrite(inv, true);
    if (c == "verify")
        return CommandVerify(inv);
    if (c == "info")
        return CommandInfo(inv);
    if (c == "show")
        return CommandShow(inv);
    if (c == "port")
        return CommandPort(inv);
    if (c == "model")
        return CommandModel(inv);
    if (c == "sim create")
        return CommandSimCreate(inv);
    if (c == "sim show")
        return CommandSimShow(inv);
    std::string topic = inv.args.empty() ? std::string() : inv.args[0];
    if (inv.args.size() > 1)
        topic += " " + inv.args[1];
    WriteText(stdout, HelpText(topic));
    return kExitOk;
}

} // namespace velmora::cli
