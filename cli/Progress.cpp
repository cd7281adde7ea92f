#include "cli/Progress.h"

#include "cli/Interrupt.h"
#include "core/Format.h"
#include "platform/Console.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace velmora::cli {

namespace {

constexpr int kBarWidth = 16;
constexpr auto kLiveInterval = std::chrono::milliseconds(100);
constexpr auto kRepeatStatusInterval = std::chrono::seconds(1);

const std::string& Cell(const JobRowCells& cells, size_t column) {
    static const std::string empty;
    return column < cells.size() ? cells[column] : empty;
}

bool ReadHexCell(const std::string& text, uint64_t& value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtoull(text.c_str(), &end, 16);
    return end != nullptr && *end == '\0';
}

// The text before its first figure (a run of decimal or upper-case hexadecimal digits standing
// as a word): two status texts with the same shape report the same activity at another address
// or percentage.
std::string Shape(const std::string& text) {
    auto isFigure = [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F');
    };
    auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    for (size_t i = 0; i < text.size(); ++i) {
        if (!isFigure(text[i]) || (i > 0 && isWordChar(text[i - 1])))
            continue;
        size_t j = i;
        while (j < text.size() && isFigure(text[j]))
            ++j;
        if (j == text.size() || !isWordChar(text[j]))
            return text.substr(0, i);
    }
    return text;
}

int TerminalColumns(std::FILE* out) {
    const int columns = ConsoleColumns(out);
    return columns > 20 ? columns : 80;
}

} // namespace

int JobPercent(const JobRowCells& cells) {
    uint64_t length = 0, remaining = 0;
    if (!ReadHexCell(Cell(cells, 4), length) || length == 0 || !ReadHexCell(Cell(cells, 5), remaining))
        return 0;
    remaining = std::min(remaining, length);
    return static_cast<int>((length - remaining) * 100 / length);
}

std::string FormatJobLine(const JobRowCells& cells) {
    const int percent = JobPercent(cells);
    const int filled = percent * kBarWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kBarWidth - filled), '.');
    std::string line = StrPrintf("%-3s %-5s %-10s [%s] %3d%% %10s %-9s %s", Cell(cells, 0).c_str(),
                                 Cell(cells, 1).c_str(), Cell(cells, 2).c_str(), bar.c_str(), percent,
                                 Cell(cells, 5).c_str(), Cell(cells, 6).c_str(), Cell(cells, 7).c_str());
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

std::string JobLineHeader() {
    return StrPrintf("%-3s %-5s %-10s %-23s %10s %-9s %s", "Job", "Dir", "IC", "Progress", "Bytes rem.",
                     "Time rem.", "Status");
}

ProgressRenderer::ProgressRenderer(std::FILE* out, bool live) : out_(out), live_(live) {}

void ProgressRenderer::RowsChanged(const std::vector<JobRowCells>& rows) {
    bool statusColumnChanged = rows.size() != rows_.size();
    for (size_t i = 0; i < rows.size() && !statusColumnChanged; ++i)
        statusColumnChanged = Cell(rows[i], 7) != Cell(rows_[i], 7);
    rows_ = rows;

    if (live_) {
        pending_ = true;
        // A row whose texts are still being filled in is drawn once it is complete.
        const bool building =
            std::any_of(rows_.begin(), rows_.end(), [](const JobRowCells& r) { return Cell(r, 7).empty(); });
        if (!building)
            Redraw(statusColumnChanged);
        return;
    }
    printedStatus_.resize(rows_.size());
    printedTenth_.resize(rows_.size(), -1);
    for (size_t i = 0; i < rows_.size(); ++i) {
        const std::string& status = Cell(rows_[i], 7);
        if (status.empty())
            continue; // a row just inserted, its texts follow
        const int tenth = JobPercent(rows_[i]) / 10;
        const bool statusNew = status != printedStatus_[i];
        const bool progressed = status == "running" && tenth != printedTenth_[i];
        if (!statusNew && !progressed)
            continue;
        printedStatus_[i] = status;
        printedTenth_[i] = tenth;
        if (!headerPrinted_) {
            PrintText(out_, "%s\n", JobLineHeader().c_str());
            headerPrinted_ = true;
        }
        PrintText(out_, "%s\n", FormatJobLine(rows_[i]).c_str());
    }
    std::fflush(out_);
}

void ProgressRenderer::StatusChanged(const std::string& text) {
    if (text == status_)
        return;
    status_ = text;
    if (live_) {
        pending_ = true;
        Redraw(false);
        return;
    }
    if (text.empty() || text == lastStatusPrinted_)
        return;
    const std::string shape = Shape(text);
    const auto now = std::chrono::steady_clock::now();
    if (shape == lastStatusShape_ && now - lastStatusTime_ < kRepeatStatusInterval)
        return;
    lastStatusShape_ = shape;
    lastStatusTime_ = now;
    lastStatusPrinted_ = text;
    PrintText(out_, "Status: %s\n", text.c_str());
    std::fflush(out_);
}

std::string ProgressRenderer::StatusLine() const {
    return "Status: " + status_;
}

void ProgressRenderer::Redraw(bool force) {
    if (!live_ || !pending_)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && drawnLines_ > 0 && now - lastDraw_ < kLiveInterval)
        return;
    lastDraw_ = now;
    pending_ = false;
    // A signal's warning was written below the block by the signal handler: draw anew under it.
    if (StopSignalCount() != seenInterrupts_) {
        seenInterrupts_ = StopSignalCount();
        drawnLines_ = 0;
    }

    // Lines longer than the terminal would wrap and spoil the count of lines to go back over.
    const size_t width = static_cast<size_t>(TerminalColumns(out_) - 1);
    std::string block;
    if (drawnLines_ > 0)
        block += StrPrintf("\r\x1b[%dA", drawnLines_);
    int lines = 0;
    auto addLine = [&](std::string line) {
        if (Utf8Length(line) > width)
            line = std::string(Utf8Prefix(line, width)); // never inside a letter
        block += "\x1b[2K" + line + "\n";
        ++lines;
    };
    if (!rows_.empty())
        addLine(JobLineHeader());
    for (const JobRowCells& row : rows_)
        addLine(FormatJobLine(row));
    addLine(StatusLine());
    block += "\x1b[J"; // clears what a longer earlier block left below
    drawnLines_ = lines;
    WriteText(out_, block);
    std::fflush(out_);
}

void ProgressRenderer::Detach() {
    if (!live_)
        return;
    if (pending_)
        Redraw(true);
    drawnLines_ = 0;
    pending_ = !rows_.empty();
}

void ProgressRenderer::Finish() {
    if (live_ && pending_)
        Redraw(true);
    std::fflush(out_);
}

} // namespace velmora::cli
