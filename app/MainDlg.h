#pragma once
// CMainDlg (template 102): the program's one top-level window. It routes its buttons, the job
// list view's double-click and context menu and the system menu's About entry to the
// operations that carry them out, and offers those operations the window's message boxes,
// status line, job rows and message pump. It holds the CPortDriver; which port back end the
// driver opens is given by the caller (a real port, or a simulated box).

#include "core/AppState.h"
#include "core/WindowPorts.h"
#include "driver/PortDriver.h"
#include "jtag/JtagCable.h"
#include "platform/dialog/Dialog.h"
#include "run/JobRun.h"
#include "target/TargetContext.h"

#include <functional>
#include <memory>
#include <string>

namespace velmora {

// Makes the port back end that the CPortDriver opens; called once while the window opens,
// after the settings are read. The back end reads state.PortAddress when it opens.
using PortBackendFactory = std::function<std::unique_ptr<IPortBackend>(const AppState& state)>;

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
    CMainDlg(dlg::IDialogBackend& backend, AppState& state, ITickCounter& ticks, PortBackendFactory portBackend,
             DebugTrace* trace = nullptr, IFileSystem* files = nullptr);
    ~CMainDlg() override;

    CPortDriver& PortDriver() { return driver_; }
    AppState& State() { return state_; }
    // What the run and its start steps work with: this window, its port driver and cable.
    JobRunContext& RunContext() { return run_; }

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
    void OnCommand(int id) override;
    bool OnSysCommand(int command) override;
    void OnListDoubleClick(int listId, int row, int column) override;
    void OnListRightClick(int listId, int row, int column) override;
    void OnDestroy() override;

private:
    AppState& state_;
    PortBackendFactory portBackend_;
    CPortDriver driver_;
    TargetContext target_;
    JtagCable cable_;
    JobRunContext run_;
};

} // namespace velmora
