#pragma once
// The run of the job list and the commands that change it: ExecuteJobList with its lock of the
// main window's editing buttons, Add/Modify/Remove Job, and Save/Load Joblist with their file
// dialogs. They reach the main window through the target context (boxes, status line, rows,
// message pump, tick counter) and through IJobWindow for the rest.

#include "jtag/JtagCable.h"
#include "platform/dialog/FileDialog.h"
#include "target/TargetContext.h"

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

// "Execute Joblist": preconditions, pre-run checks, driver, cable test, job reset, TAP reset,
// the reminder (OK/Cancel), the lock, EXTEST, every job in list order, the run time, "done".
void ExecuteJobList(JobRunContext& ctx);

// The editing commands; each does nothing while a run is in progress.
void OnAddJob(JobRunContext& ctx);
void OnModifyJob(JobRunContext& ctx);
void OnRemoveJob(JobRunContext& ctx);

// "Save Joblist" / "Load Joblist": the file dialog, then the whole list written or read.
void SaveJobList(JobRunContext& ctx);
void LoadJobList(JobRunContext& ctx);

// The two file dialogs' requests, starting in `startDirectory`.
dlg::FileDialogRequest JobListSaveRequest(const std::string& startDirectory);
dlg::FileDialogRequest JobListOpenRequest(const std::string& startDirectory);

} // namespace velmora
