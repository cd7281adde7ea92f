#include "app/MainDlg.h"

#include "app/AboutDlg.h"
#include "board/JobRoutines.h"
#include "driver/FatalExit.h"
#include "jtag/JtagTest.h"
#include "platform/StopSignals.h"
#include "resources/DialogTemplates.h"
#include "resources/Strings.h"
#include "ui/JobDlg.h"
#include "ui/ModelDlg.h"
#include "ui/PortDlg.h"
#include "ui/Settings.h"

#include "core/Format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace velmora {

using namespace res;

namespace {

constexpr int kStatusColumn = 7;

bool FlashWriteRunning(const JobList& list) {
    for (int i = 0; i < list.Count && i < kJobListCapacity; ++i) {
        const Job& job = list.Jobs[i];
        if (job.Dir == DirWrite && (job.Ic == IcFlashU202 || job.Ic == IcFlashU203) &&
            job.JobStatus == StatusRunning)
            return true;
    }
    return false;
}

} // namespace

const JobListColumn kJobListColumns[8] = {
    {"Job", 30},    {"Direction", 60},  {"IC", 80},        {"Address", 70},
    {"Length", 70}, {"Bytes rem.", 70}, {"Time rem.", 70}, {"Status", 70},
};

CMainDlg::CMainDlg(dlg::IDialogBackend& backend, AppState& state, ITickCounter& ticks,
                   PortBackendFactory portBackend, DebugTrace* trace, IFileSystem* files)
    : CDialog(backend, MainDialogTemplate(), nullptr), state_(state), portBackend_(std::move(portBackend)),
      driver_(*this), target_{state, driver_, *this, *this, *this, *this, ticks, trace, files},
      cable_(state, driver_, *this), run_{target_, cable_, *this} {}

CMainDlg::~CMainDlg() {
    // The hooks refer to this window's driver; they must not outlive it.
    SetFatalExitHook({});
    SetStopAction({});
    SetFlashWriteGuard(false);
}

MsgResult CMainDlg::ShowMessage(const MessageBoxRequest& request) {
    return ShowMessageBox(request);
}

void CMainDlg::SetStatusText(const std::string& text) {
    SetItemText(IDC_STATUSLINE, text);
}

void CMainDlg::DrainMessages() {
    PumpMessages();
    ActOnStopRequest();
}

int CMainDlg::RowCount() const {
    return ListRowCount(IDC_JOBLIST);
}

void CMainDlg::InsertRow(int row, const std::string& firstColumnText) {
    ListInsertRow(IDC_JOBLIST, row, firstColumnText);
}

void CMainDlg::SetCell(int row, int column, const std::string& text) {
    ListSetCell(IDC_JOBLIST, row, column, text);
    // The Status cell is the last one a row redraw writes: the job's progress is current now.
    if (column == kStatusColumn)
        ShowRunProgress(row);
    // The rows change whenever a job starts or ends: a flash write's start and end set the
    // guard against stopping signals (platform/StopSignals.h).
    SetFlashWriteGuard(FlashWriteRunning(state_.jobList));
}

void CMainDlg::DeleteAllRows() {
    ListDeleteAllRows(IDC_JOBLIST);
}

void CMainDlg::EnableControl(int id, bool enabled) {
    EnableDlgItem(id, enabled);
    // The run unlocks the buttons as it ends, before its "done": from then on no run is shown.
    if (!state_.IsExecuting && runTitleShown_)
        EndRunProgress();
}

std::vector<CMainDlg::StoredJob> CMainDlg::StoredJobs() const {
    std::vector<StoredJob> jobs;
    const JobList& list = state_.jobList;
    for (int i = 0; i < list.Count && i < kJobListCapacity; ++i) {
        const Job& j = list.Jobs[i];
        jobs.push_back(
            {j.Dir, j.Ic, j.Start, j.Len, std::string(j.Filename, strnlen(j.Filename, kFilenameSize))});
    }
    return jobs;
}

bool CMainDlg::JobListUnsaved() const {
    return StoredJobs() != keptJobs_;
}

void CMainDlg::ShowRunProgress(int row) {
    const JobList& list = state_.jobList;
    if (row < 0 || row >= list.Count)
        return;
    const Job& job = list.Jobs[row];
    if (!state_.IsExecuting || job.JobStatus != StatusRunning) {
        ListSetCellProgress(IDC_JOBLIST, row, kStatusColumn, -1);
        return;
    }
    auto fractionDone = [](const Job& j) {
        if (j.Len == 0)
            return 0.0;
        return static_cast<double>(j.Len - std::min(j.RemBytes, j.Len)) / j.Len;
    };
    ListSetCellProgress(IDC_JOBLIST, row, kStatusColumn, static_cast<int>(fractionDone(job) * 1000));

    // The whole run: every finished or aborted job counts whole, the running one by its bytes.
    double done = 0;
    for (int i = 0; i < list.Count; ++i) {
        const Job& j = list.Jobs[i];
        if (j.JobStatus == StatusFinished || j.JobStatus == StatusAborted)
            done += 1;
        else if (j.JobStatus == StatusRunning)
            done += fractionDone(j);
    }
    const int percent = std::clamp(static_cast<int>(done * 100 / list.Count), 0, 100);
    if (runTitleShown_ && percent <= runPercent_)
        return;
    runPercent_ = runTitleShown_ ? std::max(runPercent_, percent) : percent;
    runTitleShown_ = true;
    SetCaptionText(StrPrintf("%d%% - %s", runPercent_, Template().caption ? Template().caption : ""));
}

void CMainDlg::EndRunProgress() {
    runTitleShown_ = false;
    runPercent_ = 0;
    SetCaptionText(Template().caption ? Template().caption : "");
    for (int row = 0; row < RowCount(); ++row)
        ListSetCellProgress(IDC_JOBLIST, row, kStatusColumn, -1);
}

void CMainDlg::OnOK() {
    RequestClose(dlg::kIdOk);
}

void CMainDlg::OnCancel() {
    RequestClose(dlg::kIdCancel);
}

void CMainDlg::RequestClose(int result) {
    // The run is one long call below this handler: the window may only go once it has returned.
    if (state_.IsExecuting) {
        closeAfterRun_ = true;
        closeResult_ = result;
        return;
    }
    if (askBeforeLosingJobs && JobListUnsaved() &&
        ShowMessageBox(StrPrintf("The joblist has changes that have not been saved.\n\n"
                                 "OK closes %s and the changes are lost. Cancel goes back to the joblist, "
                                 "so that you can save it with \"Save Joblist\" first.",
                                 state_.AppTitle.c_str()),
                       {}, MsgIcon::Warning, MsgButtons::OkCancel) != MsgResult::Ok)
        return;
    EndDialog(result);
}

int CMainDlg::JobListSelectionMark() const {
    return ListSelectionMark(IDC_JOBLIST);
}

bool CMainDlg::EditJob(Job& job, const std::string& title) {
    CJobDlg editor(Backend(), this);
    editor.Title = title;
    editor.job = job;
    if (editor.DoModal() != dlg::kIdOk)
        return false;
    job = editor.job;
    return true;
}

bool CMainDlg::GetFileName(const dlg::FileDialogRequest& request, std::string& path) {
    return CDialog::GetFileName(request, path);
}

void CMainDlg::ShowAboutBox() {
    CAboutDlg about(Backend(), this);
    about.DoModal();
}

void CMainDlg::ReleasePortAfterAddressChange(uint32_t oldAddress) {
    const uint32_t newAddress = state_.PortAddress;
    state_.PortAddress = oldAddress;
    cable_.JtagReset(); // takes the old box out of EXTEST
    state_.PortAddress = newAddress;
    driver_.Close();
    state_.DriverLoaded = 0;
}

bool CMainDlg::OnInitDialog() {
    // The system menu's About entry, when the window has a system menu and the string exists.
    const std::string aboutEntry = LoadStringResource(IDS_ABOUTBOX);
    if (!aboutEntry.empty())
        AppendSystemMenu(IDM_ABOUTBOX, aboutEntry);
    SetIcon(IDR_MAINFRAME, true);
    SetIcon(IDR_MAINFRAME, false);

    LoadSettings(state_);
    for (int c = 0; c < 8; ++c)
        ListInsertColumn(IDC_JOBLIST, c, kJobListColumns[c].header, kJobListColumns[c].width);

    state_.jobList.Count = 0;
    keptJobs_.clear();
    state_.IsExecuting = 0;
    SetStatusText("");
    state_.TrstLevel = 1;
    state_.DriverLoaded = 0;
    ShowDlgItem(IDC_DEBUG, false);

    if (portBackend_)
        driver_.SetBackend(portBackend_(state_));
    // A failed scan ends the program at once; the port (a claimed device, a simulated box's
    // files) is released first, without touching the box.
    SetFatalExitHook([this] { driver_.Close(); });
    // A SIGTERM, SIGHUP (a logout) or another termination that calls for a stop: the box gets its pins back
    // and the port is released as when the window closes, then the program ends by that signal.
    SetStopAction([this] {
        const int signal = TerminationSignal();
        if (signal == 0)
            return;
        if (state_.DriverLoaded)
            cable_.JtagReset();
        driver_.Close();
        state_.DriverLoaded = 0;
        // No box can wait for the user now (the session is ending): what a flash write stopped
        // part way leaves erased goes to the error output, one line per chip.
        std::string report = SectorsLeftErasedReport(target_);
        for (size_t at; (at = report.find("\r\n")) != std::string::npos;)
            report.replace(at, 2, "\n" + state_.AppTitle + ": ");
        if (!report.empty()) {
            std::fprintf(stderr, "%s: %s\n", state_.AppTitle.c_str(), report.c_str());
            std::fflush(stderr);
        }
        EndBySignal(signal);
    });
    // A settings file that is there but skipped would otherwise pass silently for "no port".
    if (const std::string skipped = SettingsFileSkipped(state_.SettingsPath); !skipped.empty())
        Show(skipped, {}, MsgIcon::Warning);
    return true; // the focus goes to the first tab stop, "Parallelport"
}

void CMainDlg::OnCommand(int id) {
    // The editing buttons are disabled during a run; a command that still arrives for one of
    // them (a queued click) must not change the list, the settings or the port under a job.
    if (state_.IsExecuting &&
        std::find(std::begin(kEditingButtons), std::end(kEditingButtons), id) != std::end(kEditingButtons))
        return;
    switch (id) {
    case IDC_PARALLELPORT: {
        const uint32_t oldAddress = state_.PortAddress;
        OnParallelport(*this, state_);
        if (state_.DriverLoaded && state_.PortAddress != oldAddress)
            ReleasePortAfterAddressChange(oldAddress);
        break;
    }
    case IDC_VELMORATYPE:
        OnVelmoratype(*this, state_);
        break;
    case IDC_ABOUT:
        ShowAboutBox();
        break;
    case IDC_TESTJTAG:
        OnTestJtag(cable_);
        break;
    case IDC_ADDJOB:
    case ID_JOB_ADD:
        OnAddJob(run_);
        break;
    case IDC_REMOVEJOB:
    case ID_JOB_REMOVE:
        OnRemoveJob(run_);
        break;
    case ID_JOB_MODIFY:
        OnModifyJob(run_);
        break;
    case IDC_LOADJOBLIST:
        if (LoadJobList(run_))
            keptJobs_ = StoredJobs();
        break;
    case IDC_SAVEJOBLIST:
        if (SaveJobList(run_))
            keptJobs_ = StoredJobs();
        break;
    case IDC_EXECUTEJOBLIST:
        ExecuteJobList(run_);
        if (runTitleShown_)
            EndRunProgress();
        if (closeAfterRun_ && !state_.IsExecuting) {
            closeAfterRun_ = false;
            RequestClose(closeResult_);
        }
        break;
    default: // IDC_DEBUG and anything else: nothing
        break;
    }
}

bool CMainDlg::OnSysCommand(int command) {
    if ((command & 0xFFF0) == IDM_ABOUTBOX) {
        ShowAboutBox();
        return true;
    }
    return false;
}

void CMainDlg::OnListDoubleClick(int listId, int row, int column) {
    if (listId == IDC_JOBLIST && column == 0 && row >= 0)
        OnModifyJob(run_);
}

void CMainDlg::OnListRightClick(int listId, int row, int column) {
    if (listId != IDC_JOBLIST || column != 0)
        return;
    dlg::PopupMenu menu;
    menu.Append(ID_JOB_MODIFY, "Modify");
    menu.Append(ID_JOB_ADD, "Add");
    menu.Append(ID_JOB_REMOVE, "Remove");
    if (row < 0) {
        menu.Gray(ID_JOB_MODIFY);
        menu.Gray(ID_JOB_REMOVE);
    }
    if (state_.IsExecuting) {
        menu.Gray(ID_JOB_MODIFY);
        menu.Gray(ID_JOB_REMOVE);
        menu.Gray(ID_JOB_ADD);
    }
    menu.defaultCommand = ID_JOB_MODIFY;
    const int chosen = TrackPopupMenu(menu);
    if (chosen != 0)
        DispatchCommand(chosen);
}

void CMainDlg::OnDestroy() {
    // Resetting the TAP takes the box CPU out of EXTEST, so its pins are its own again.
    if (state_.DriverLoaded)
        cable_.JtagReset();
    driver_.Close();
    state_.DriverLoaded = 0;
    SetFatalExitHook({});
    SetStopAction({});
}

} // namespace velmora
