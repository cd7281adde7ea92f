#pragma once
// The job list view and the status line of the main window, drawn on a terminal. One line per
// job: number, direction, chip, a bar from the job's length and bytes remaining, the bytes
// remaining, the time remaining and the status, all taken from the row's own cell texts.
//
//  - live (stdout is a terminal): the lines and the status line are one block, redrawn in place
//    at most ten times a second (at once when a job's status changes);
//  - plain (a pipe or a file): a job's line is printed when its status changes and when its
//    progress passes a tenth; the status line is printed when it changes, repeating texts that
//    differ only in their figures (the compare address, the erase percentage) at most once a
//    second.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace velmora::cli {

// The eight cells of one row: "Job", "Direction", "IC", "Address", "Length", "Bytes rem.",
// "Time rem.", "Status".
using JobRowCells = std::vector<std::string>;

// Per cent of the job done, from the "Length" and "Bytes rem." cells (hexadecimal); 0 when the
// length is 0 or unreadable.
int JobPercent(const JobRowCells& cells);
// The progress line of one row, and the header line above the rows.
std::string FormatJobLine(const JobRowCells& cells);
std::string JobLineHeader();

class ProgressRenderer {
public:
    ProgressRenderer(std::FILE* out, bool live);

    bool Live() const { return live_; }
    void RowsChanged(const std::vector<JobRowCells>& rows);
    void StatusChanged(const std::string& text);
    // Before anything else is printed on the terminal (a message box): the block drawn so far
    // stays where it is and the next redraw starts below the new text.
    void Detach();
    // Draws what is pending (live mode) and leaves the cursor below it.
    void Finish();

private:
    void Redraw(bool force);
    std::string StatusLine() const;

    std::FILE* out_;
    bool live_;
    std::vector<JobRowCells> rows_;
    std::vector<std::string> printedStatus_; // plain: last status printed per row
    std::vector<int> printedTenth_;          // plain: last tenth printed per row
    std::string status_;
    std::string lastStatusPrinted_;
    std::string lastStatusShape_;
    std::chrono::steady_clock::time_point lastStatusTime_{};
    bool headerPrinted_ = false;
    int seenInterrupts_ = 0;
    int drawnLines_ = 0;
    bool pending_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};

} // namespace velmora::cli
