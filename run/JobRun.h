#pragma once
// The run of the job list and the commands that change it: ExecuteJobList with its lock of the
// main window's editing buttons, Add/Modify/Remove Job, and Save/Load Joblist with their file
// dialogs. They reach the main window through the target context (boxes, status line, rows,
// message pump, tick counter) and through IJobWindow for the rest.

#include "board/Flash.h"
#include "board/TargetContext.h"
#include "jtag/JtagCable.h"
#include "platform/dialog/FileDialog.h"

#include <string>

namespace velmora {

// What the run and the editing commands need of the main window beyond the target context.
class IJobWindow {
public:
    virtual ~IJobWindow() = default;
    // Enables or disables one control of the main window by id.
    virtual void EnableControl(int id, bool enabled) = 0;
    // The job list view's selection mark: the row the user last selected, or -1.
    virtual int JobListSelectionMark() const = 0;
    // The job editor, modal: shows `job` under `title`; true after OK with Dir, Ic, Start, Len and
    // Filename written into `job`, false for any other ending (the job is then not to be used).
    virtual bool EditJob(Job& job, const std::string& title) = 0;
    // The standard open or save dialog; true with the chosen full path after OK.
    virtual bool GetFileName(const dlg::FileDialogRequest& request, std::string& path) = 0;
};

struct JobRunContext {
    TargetContext& target; // state, driver, boxes, status line, rows, pump, ticks
    JtagCable& cable;      // TAP reset and connection test
    IJobWindow& window;
};

// The eight editing buttons, in the order UpdateControlLock visits them.
extern const int kEditingButtons[8];

// Enables the eight editing buttons when IsExecuting is clear, disables them when it is set.
void UpdateControlLock(JobRunContext& ctx);

// How a start of work on the box differs between the run of the job list and the flash
// identification of `velmora info`.
struct RunStart {
    bool withJobList;       // the list must hold jobs and pass the pre-run checks; its jobs are reset
    const char* statusText; // the status line once the cable has answered
};

// The start steps shared by every run, in this order: the preconditions (a list that is not
// empty, a port, the supported model, the pre-run checks), the driver, the connection test,
// the status text, the job reset, the TAP reset, the reminder (OK/Cancel), the lock and EXTEST
// with the safe image. True when the box is in EXTEST and IsExecuting is set; false when a step
// refused (it has said why) or the user cancelled at the reminder. Nothing starts while a run
// is in progress.
bool StartRun(JobRunContext& ctx, const RunStart& start);

// The end of a started run: IsExecuting cleared and the editing buttons unlocked.
void EndRun(JobRunContext& ctx);

// "Execute Joblist": the start steps, every job in list order, the run time, "done".
void ExecuteJobList(JobRunContext& ctx);

// The identification and sector protection of one flash chip, read in EXTEST after the start
// steps of a run (without the job list). False when the run did not start.
bool ReadFlashIdentification(JobRunContext& ctx, FlashIc chip, FlashInfo& info);

// The editing commands; each does nothing while a run is in progress.
void OnAddJob(JobRunContext& ctx);
void OnModifyJob(JobRunContext& ctx);
void OnRemoveJob(JobRunContext& ctx);

// "Save Joblist" / "Load Joblist": the file dialog, then the whole list written or read. True
// when the list was written (read) whole; false when the dialog was cancelled or it failed.
bool SaveJobList(JobRunContext& ctx);
bool LoadJobList(JobRunContext& ctx);

// The two file dialogs' requests, starting in `startDirectory`.
dlg::FileDialogRequest JobListSaveRequest(const std::string& startDirectory);
dlg::FileDialogRequest JobListOpenRequest(const std::string& startDirectory);

} // namespace velmora
