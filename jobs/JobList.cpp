#include "jobs/JobList.h"

#include "core/BoxGeometry.h"
#include "core/Format.h"

namespace velmora {
namespace {

// Job numbers as the user sees them: index + 1.
int JobNumber(int index) {
    return index + 1;
}

const char* DirText(uint8_t dir) {
    switch (dir) {
    case DirRead:
        return "read";
    case DirWrite:
        return "write";
    default:
        return "?";
    }
}

const char* IcText(uint8_t ic) {
    switch (ic) {
    case IcFlashU202:
        return "flash U202";
    case IcFlashU203:
        return "flash U203";
    case IcEeprom:
        return "I2C EEPROM";
    default:
        return "?";
    }
}

const char* StatusText(uint8_t status) {
    switch (status) {
    case StatusTodo:
        return "todo";
    case StatusRunning:
        return "running";
    case StatusFinished:
        return "finished";
    case StatusAborted:
        return "aborted";
    default:
        return "?";
    }
}

// Start, length and sum rules shared by flash reads and EEPROM jobs; `evenOnly` for flash.
bool CheckRange(const Job& job, int n, uint64_t size, bool evenOnly, IMessageBoxes& boxes) {
    if (job.Start > size - 1 || (evenOnly && (job.Start & 1u) != 0)) {
        boxes.Show(StrPrintf("Error in jobnumber %d: Startaddress \"%X\" hex. is invalid.", n, job.Start));
        return false;
    }
    if (job.Len == 0 || (evenOnly && (job.Len & 1u) != 0)) {
        boxes.Show(StrPrintf("Error in jobnumber %d: Length \"%X\" hex. is invalid.", n, job.Len));
        return false;
    }
    // Summed in 64 bits: Start 2 with Len FFFFFFFE must not wrap to 0 and pass.
    if (uint64_t{job.Start} + uint64_t{job.Len} > size) {
        boxes.Show(StrPrintf(
            "Error in jobnumber %d: The sum of startaddress \"%X\" hex. and length \"%X\" hex. is invalid.",
            n, job.Start, job.Len));
        return false;
    }
    return true;
}

bool CheckJob(const Job& job, int n, IMessageBoxes& boxes) {
    if (job.Dir != DirRead && job.Dir != DirWrite) {
        boxes.Show(StrPrintf("Error in jobnumber %d: Direction \"%d\" is invalid.", n, job.Dir));
        return false;
    }
    if (job.Ic != IcFlashU202 && job.Ic != IcFlashU203 && job.Ic != IcEeprom) {
        boxes.Show(StrPrintf("Error in jobnumber %d: Ic \"%d\" is invalid.", n, job.Ic));
        return false;
    }
    if (job.Ic == IcEeprom)
        return CheckRange(job, n, kEepromSize, false, boxes);
    if (job.Dir == DirRead)
        return CheckRange(job, n, kFlashSize, true, boxes);
    for (const FlashWriteRange& range : kFlashWriteRanges) {
        if (job.Start == range.start && job.Len == range.len)
            return true;
    }
    boxes.Show(StrPrintf("Error in jobnumber %d: The combination of startaddress \"%X\" hex. and length "
                         "\"%X\" hex. is invalid.",
                         n, job.Start, job.Len));
    return false;
}

} // namespace

void AppendJob(JobList& list, const Job& job, IJobListView& view, IMessageBoxes& boxes) {
    // The callers keep the count below the capacity; never write past the table.
    if (list.Count < 0 || list.Count >= kJobListCapacity) {
        boxes.Show("Internal error");
        return;
    }
    list.Jobs[list.Count] = job;
    ++list.Count;
    RefreshJobRows(list, view, boxes);
}

void ReplaceJob(JobList& list, int index, const Job& job, IJobListView& view, IMessageBoxes& boxes) {
    if (index < 0 || index >= list.Count) {
        boxes.Show("Internal error");
        return;
    }
    list.Jobs[index] = job;
    view.DeleteAllRows();
    RefreshJobRows(list, view, boxes);
}

void RemoveJob(JobList& list, int index, IJobListView& view, IMessageBoxes& boxes) {
    if (index < 0 || index >= list.Count) {
        boxes.Show("Internal error");
        return;
    }
    for (int i = index; i + 1 < list.Count; ++i)
        list.Jobs[i] = list.Jobs[i + 1];
    --list.Count;
    view.DeleteAllRows();
    RefreshJobRows(list, view, boxes);
}

void RefreshJobRows(const JobList& list, IJobListView& view, IMessageBoxes& boxes) {
    // Rows are only added here; operations that shrink or reorder the list delete them first.
    for (int i = view.RowCount(); i < list.Count; ++i)
        view.InsertRow(i, StrPrintf("%d", JobNumber(i)));
    for (int i = 0; i < list.Count; ++i)
        UpdateJobRow(list, i, view, boxes);
}

void UpdateJobRow(const JobList& list, int index, IJobListView& view, IMessageBoxes& boxes) {
    if (index < 0 || index >= list.Count) {
        boxes.Show("Internal error");
        return;
    }
    const Job& job = list.Jobs[index];
    view.SetCell(index, 1, DirText(job.Dir));
    view.SetCell(index, 2, IcText(job.Ic));
    view.SetCell(index, 3, StrPrintf("%X", job.Start));
    view.SetCell(index, 4, StrPrintf("%X", job.Len));
    view.SetCell(index, 5, StrPrintf("%X", job.RemBytes));
    view.SetCell(index, 6, job.RemSec == 0 ? std::string() : FormatRemSec(job.RemSec));
    view.SetCell(index, 7, StatusText(job.JobStatus));
}

std::string FormatRemSec(uint32_t seconds) {
    if (seconds >= 3600)
        return StrPrintf("%uh:%02um", seconds / 3600, (seconds % 3600) / 60);
    if (seconds >= 60)
        return StrPrintf("%um:%02us", seconds / 60, seconds % 60);
    return StrPrintf("%u sec.", seconds);
}

bool CheckJobList(const JobList& list, IMessageBoxes& boxes) {
    for (int i = 0; i < list.Count && i < kJobListCapacity; ++i) {
        if (!CheckJob(list.Jobs[i], JobNumber(i), boxes))
            return false;
    }
    return true;
}

} // namespace velmora
