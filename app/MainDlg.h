#pragma once
// CMainDlg (template 102): the program's one top-level window. It routes its buttons, the job
// list view's double-click and context menu and the system menu's About entry to the
// operations that carry them out, and offers those operations the window's message boxes,
// status line, job rows and message pump. It holds the CPortDriver; which port back end the
// driver opens is given by the caller (a real port, or a simulated box).

#include "board/TargetContext.h"
#include "core/AppState.h"
#include "core/WindowInterfaces.h"
#include "driver/PortDriver.h"
#include "jtag/JtagCable.h"
#include "platform/dialog/Dialog.h"
#include "run/JobRun.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

// Makes the port back end that the CPortDriver opens; called once while the window opens,
// after the settings are read. The back end reads state.PortAddress when it opens.
using PortBackendFactory = std::function<std::unique_ptr<ICable>(const AppState& state)>;

// The eight columns of the job list view: header and width in pixels.
struct JobListColumn {
    const char* header;
    int width;
};
extern const JobListColumn kJobListColumns[8];

class CMainDlg : public dlg::CDialog,
                 public IMessageBoxes,
                 public IStatusLine,
                 public IMessagePump,
                 public IJobListView,
                 public IJobWindow {
public:
    // `trace` and `files` may be null (trace discarded, the real file system).
    CMainDlg(dlg::IDialogBackend& backend, AppState& state, ITickCounter& ticks,
             PortBackendFactory portBackend, DebugTrace* trace = nullptr, IFileSystem* files = nullptr);
    ~CMainDlg() override;

    CPortDriver& PortDriver() { return driver_; }
    AppState& State() { return state_; }
    // What the run and its start steps work with: this window, its port driver and cable.
    JobRunContext& RunContext() { return run_; }

    // The desktop programs ask before a close would lose a changed job list (OK closes, Cancel
    // stays); the command-line front end closes without asking. Set before the window opens.
    bool askBeforeLosingJobs = false;
    // True when a job's stored fields (Dir, Ic, Start, Len, Filename) or the number of jobs
    // differ from the list last loaded or saved whole (an empty list at the start).
    bool JobListUnsaved() const;

    // IMessageBoxes: modal boxes owned by this window (or by none, when the request says so).
    MsgResult ShowMessage(const MessageBoxRequest& request) override;
    // IStatusLine: the whole text of control 1011.
    void SetStatusText(const std::string& text) override;
    // IMessagePump
    void DrainMessages() override;
    // IJobListView: control 1003.
    int RowCount() const override;
    void InsertRow(int row, const std::string& firstColumnText) override;
    void SetCell(int row, int column, const std::string& text) override;
    void DeleteAllRows() override;
    // IJobWindow
    void EnableControl(int id, bool enabled) override;
    int JobListSelectionMark() const override;
    bool EditJob(Job& job, const std::string& title) override;
    bool GetFileName(const dlg::FileDialogRequest& request, std::string& path) override;

    // The About box, modal; a running job waits until it is closed.
    void ShowAboutBox();
    // The port back ends serve the one port they were opened for: after the port dialog changed
    // the address, give the box on the old port its pins back and close the port, so that the
    // next run or cable test opens the new one.
    void ReleasePortAfterAddressChange(uint32_t oldAddress);

protected:
    bool OnInitDialog() override;
    // Enter while no push button has the focus, and Escape or the close box: the window closes,
    // unless that would lose a changed job list and the user says Cancel; asked during a run,
    // the close happens when the run has ended.
    void OnOK() override;
    void OnCancel() override;
    void OnCommand(int id) override;
    bool OnSysCommand(int command) override;
    void OnListDoubleClick(int listId, int row, int column) override;
    void OnListRightClick(int listId, int row, int column) override;
    void OnDestroy() override;

private:
    // The fields of a job that a job list file keeps.
    struct StoredJob {
        uint8_t Dir;
        uint8_t Ic;
        uint32_t Start;
        uint32_t Len;
        std::string Filename;
        bool operator==(const StoredJob&) const = default;
    };
    std::vector<StoredJob> StoredJobs() const;
    void RequestClose(int result);
    // While a run is in progress: the progress bar behind the Status cell of a running job's row
    // and the run's per cent in front of the window title.
    void ShowRunProgress(int row);
    void EndRunProgress();

    AppState& state_;
    PortBackendFactory portBackend_;
    CPortDriver driver_;
    TargetContext target_;
    JtagCable cable_;
    JobRunContext run_;
    std::vector<StoredJob> keptJobs_; // as last loaded or saved
    bool closeAfterRun_ = false;
    int closeResult_ = 0;
    bool runTitleShown_ = false;
    int runPercent_ = 0; // never goes down during one run
};

} // namespace velmora
