#include "run/JobRun.h"

#include "board/Bsr.h"
#include "board/JobRoutines.h"
#include "core/BoxGeometry.h"
#include "core/Format.h"
#include "jobs/JobList.h"
#include "jobs/JobListFile.h"
#include "jtag/Exchange.h"
#include "jtag/JtagTest.h"
#include "platform/SafeFile.h"
#include "resources/ResourceIds.h"

namespace velmora {

using namespace res;

const int kEditingButtons[8] = {IDC_EXECUTEJOBLIST, IDC_REMOVEJOB, IDC_ADDJOB,      IDC_PARALLELPORT,
                                IDC_VELMORATYPE,    IDC_TESTJTAG,  IDC_LOADJOBLIST, IDC_SAVEJOBLIST};

namespace {

// Add Job appends only while the list holds 90 jobs or fewer, so it fills at most 91.
constexpr int kAddJobLimit = 90;
constexpr const char* kJobListExtension = "jl";
constexpr const char* kRunCaption = "VelmoraTool";

AppState& StateOf(JobRunContext& ctx) {
    return ctx.target.state;
}

} // namespace

void UpdateControlLock(JobRunContext& ctx) {
    const bool unlocked = StateOf(ctx).IsExecuting == 0;
    for (int id : kEditingButtons)
        ctx.window.EnableControl(id, unlocked);
}

bool StartRun(JobRunContext& ctx, const RunStart& start) {
    AppState& state = StateOf(ctx);
    TargetContext& t = ctx.target;
    JobList& list = state.jobList;
    if (state.IsExecuting) // never a second run inside a running one
        return false;

    if (start.withJobList && list.Count == 0) {
        t.boxes.Show("Joblist is empty");
        return false;
    }
    // A cable that is not on a parallel port (a USB adapter) needs no address: its choice is the
    // configuration.
    if (state.PortAddress == 0 && t.driver.NeedsPortAddress()) {
        t.boxes.Show(MessageId::PortNotConfigured, "Configure the parallelport first");
        return false;
    }
    // Case-sensitive and whole: only this model's boundary-scan register is known.
    if (state.ModelCode != kSupportedModelCode) {
        t.boxes.Show(MessageId::ModelNotConfirmed, "Configure the velmoratype first");
        return false;
    }
    if (start.withJobList && !CheckJobList(list, t.boxes))
        return false;

    t.status.SetStatusText("Loading kernel driver for portaccess");
    LoadPortDriver(state, t.driver, t.boxes);
    if (!state.DriverLoaded)
        return false;

    t.status.SetStatusText("Testing JTAG connection to velmora");
    // A cable whose nTRST line does not work still serves: only the passthrough test counts.
    if (TestJtagConnection(ctx.cable) == JtagTestResult::Failed) {
        t.boxes.Show(MessageId::RunPassthruFailed, "JTAG test (Passthrutest) was NOT successful", kRunCaption,
                     MsgIcon::Warning);
        t.status.SetStatusText("");
        return false;
    }

    t.status.SetStatusText(start.statusText);
    if (start.withJobList) {
        for (int i = 0; i < list.Count; ++i) {
            list.Jobs[i].RemBytes = list.Jobs[i].Len;
            list.Jobs[i].JobStatus = StatusTodo;
        }
        RefreshJobRows(list, t.view, t.boxes);
    }

    state.TrstLevel = 1;
    ctx.cable.JtagReset();

    if (t.boxes.Show("Don't forget to deactivate the reset of the flash(es) as described in the manual.\n"
                     "Not required if you read from or write to the I2C-EEPROM.",
                     kRunCaption, MsgIcon::None, MsgButtons::OkCancel) != MsgResult::Ok)
        return false;

    state.IsExecuting = 1;
    UpdateControlLock(ctx);

    // The pins carry the safe image from the moment EXTEST takes effect; a failing scan ends
    // the program inside JtagEnterExtest.
    BsrImage safe{};
    BsrImage captured{};
    BsrSafeImage(safe);
    JtagEnterExtest(t, safe, captured, CaptureNone);
    return true;
}

void EndRun(JobRunContext& ctx) {
    StateOf(ctx).IsExecuting = 0;
    UpdateControlLock(ctx);
}

void ExecuteJobList(JobRunContext& ctx) {
    if (!StartRun(ctx, {true, "Executing Joblist"}))
        return;
    AppState& state = StateOf(ctx);
    TargetContext& t = ctx.target;
    JobList& list = state.jobList;

    const uint32_t started = t.ticks.GetTickCount();
    // The count is read afresh for every job; the editing commands cannot change it meanwhile.
    for (int i = 0; i < list.Count; ++i) {
        const Job& job = list.Jobs[i];
        const bool flash = job.Ic == IcFlashU202 || job.Ic == IcFlashU203;
        if (job.Dir == DirRead) {
            if (flash)
                FlashReadJob(t, i);
            else
                EepromReadJob(t, i);
        } else if (job.Dir == DirWrite) {
            if (flash)
                FlashWriteJob(t, i);
            else
                EepromWriteJob(t, i);
        }
    }
    const uint32_t ended = t.ticks.GetTickCount();
    // A counter that wrapped around during the run gives 0, not a huge figure.
    const uint32_t elapsed = ended > started ? ended - started : 0;

    state.TrstLevel = 1;
    t.status.SetStatusText(StrPrintf("Runtime: %d seconds", static_cast<int>(elapsed / 1000)));
    EndRun(ctx);
    t.boxes.Show("done", kRunCaption, MsgIcon::Information);
}

bool ReadFlashIdentification(JobRunContext& ctx, FlashIc chip, FlashInfo& info) {
    if (!StartRun(ctx, {false, "Reading the flash identification"}))
        return false;
    FlashInitInfo(info);
    FlashReadInfo(ctx.target, info, chip);
    ctx.target.status.SetStatusText("");
    EndRun(ctx);
    return true;
}

void OnAddJob(JobRunContext& ctx) {
    AppState& state = StateOf(ctx);
    if (state.IsExecuting)
        return;
    if (state.jobList.Count > kAddJobLimit) {
        ctx.target.boxes.Show("ERROR: Joblist is full");
        return;
    }
    Job job; // the blank Job: numbers 0, empty file name, todo
    if (!ctx.window.EditJob(job, "Add Job"))
        return;
    job.RemBytes = job.Len;
    AppendJob(state.jobList, job, ctx.target.view, ctx.target.boxes);
}

void OnModifyJob(JobRunContext& ctx) {
    AppState& state = StateOf(ctx);
    if (state.IsExecuting)
        return;
    const int index = ctx.window.JobListSelectionMark();
    // The menu and the double-click offer Modify only on a row; anything else is ignored.
    if (index < 0 || index >= state.jobList.Count)
        return;
    Job job = state.jobList.Jobs[index];
    if (!ctx.window.EditJob(job, "Modify Job"))
        return;
    job.RemBytes = job.Len; // status and time estimate stay as they were
    ReplaceJob(state.jobList, index, job, ctx.target.view, ctx.target.boxes);
}

void OnRemoveJob(JobRunContext& ctx) {
    AppState& state = StateOf(ctx);
    if (state.IsExecuting)
        return;
    if (ctx.target.view.RowCount() == 0) {
        ctx.target.boxes.Show("Joblist is already empty.", kRunCaption, MsgIcon::Warning);
        return;
    }
    const int index = ctx.window.JobListSelectionMark();
    if (index == -1) {
        ctx.target.boxes.Show("Select a jobnumber first.");
        return;
    }
    if (index < 0 || index >= state.jobList.Count) {
        ctx.target.boxes.Show("Jobnumber is invalid.");
        return;
    }
    RemoveJob(state.jobList, index, ctx.target.view, ctx.target.boxes);
}

namespace {

dlg::FileDialogRequest JobListRequest(const std::string& startDirectory) {
    dlg::FileDialogRequest r;
    r.filter = StrPrintf("Joblist (*.%s)|*.%s|All Files (*.*)|*.*||", kJobListExtension, kJobListExtension);
    r.defaultExtension = kJobListExtension;
    r.initialFolder = startDirectory;
    r.pathMustExist = true;
    r.hideReadOnly = true;
    return r;
}

} // namespace

dlg::FileDialogRequest JobListSaveRequest(const std::string& startDirectory) {
    dlg::FileDialogRequest r = JobListRequest(startDirectory);
    r.kind = dlg::FileDialogKind::Save;
    r.title = "Save joblist as";
    r.overwritePrompt = true;
    return r;
}

dlg::FileDialogRequest JobListOpenRequest(const std::string& startDirectory) {
    dlg::FileDialogRequest r = JobListRequest(startDirectory);
    r.kind = dlg::FileDialogKind::Open;
    r.title = "Open joblist";
    return r;
}

bool SaveJobList(JobRunContext& ctx) {
    std::string path;
    if (!ctx.window.GetFileName(JobListSaveRequest(StateOf(ctx).StartDirectory), path))
        return false;
    // Success is silent; a list that could not be written is said so, or the user would walk
    // away believing the jobs were kept.
    int error = 0;
    if (SaveJobListFile(StateOf(ctx).jobList, path, &error))
        return true;
    ctx.target.boxes.Show(StrPrintf("The joblist could not be written to %s.\n%s", path.c_str(),
                                    DescribeSaveError(error).c_str()),
                          {}, MsgIcon::Warning);
    return false;
}

bool LoadJobList(JobRunContext& ctx) {
    std::string path;
    if (!ctx.window.GetFileName(JobListOpenRequest(StateOf(ctx).StartDirectory), path))
        return false;
    return LoadJobListFile(StateOf(ctx).jobList, path, ctx.target.view, ctx.target.boxes) ==
           JobListLoad::Loaded;
}

} // namespace velmora
