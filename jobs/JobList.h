#pragma once
// Operations on the JobList and the texts of its rows in the job list view. Every operation
// that changes the list leaves the view with exactly Count rows, row i showing job i.

#include "core/Job.h"
#include "core/WindowInterfaces.h"

#include <cstdint>
#include <string>

namespace velmora {

// Stores `job` at index Count, adds 1 to Count, then RefreshJobRows.
void AppendJob(JobList& list, const Job& job, IJobListView& view, IMessageBoxes& boxes);
// Stores `job` at `index`, deletes every row, then RefreshJobRows.
void ReplaceJob(JobList& list, int index, const Job& job, IJobListView& view, IMessageBoxes& boxes);
// Moves the jobs behind `index` one place forward, subtracts 1, deletes every row, RefreshJobRows.
void RemoveJob(JobList& list, int index, IJobListView& view, IMessageBoxes& boxes);

// Inserts the missing rows (job number in the first column), then re-texts every row.
void RefreshJobRows(const JobList& list, IJobListView& view, IMessageBoxes& boxes);
// Rewrites columns 1 to 7 of job `index`'s row; "Internal error" when index >= Count.
void UpdateJobRow(const JobList& list, int index, IJobListView& view, IMessageBoxes& boxes);

// The "Time rem." text: "%dh:%02dm", "%dm:%02ds" or "%d sec.".
std::string FormatRemSec(uint32_t seconds);

// The pre-run checks; on failure the first failing rule's message has been shown.
bool CheckJobList(const JobList& list, IMessageBoxes& boxes);

} // namespace velmora
