#pragma once
// CDialog: the base of every dialog class of the program, in the style of the platform's class
// library. A dialog is a template (DialogTemplate) plus handlers; the handlers reach the
// controls only by id through the operations below, and the back end (IDialogBackend) renders
// the window and routes the user's input to the Dispatch* entry points.
//
// Handlers (override as needed):
//   OnInitDialog   after the controls exist; return true to let the first tab stop take the focus
//   OnOK           command IDOK (the default button, or Enter in a dialog without one)
//   OnCancel       command IDCANCEL (Escape, the close box)
//   OnCommand      any other command: a button or radio click, a popup-menu entry
//   OnSysCommand   a system-menu command; return false for the default handling
//   OnListDoubleClick / OnListRightClick
//                  a list view notification with the row under the pointer (-1: none) and its column
//   OnDestroy      the window is being destroyed; the controls still exist
//
// The control operations do nothing (and read "", false, 0 or -1) while no window is attached.

#include "core/WindowInterfaces.h"
#include "platform/dialog/Backend.h"
#include "platform/dialog/DialogTemplate.h"
#include "platform/dialog/FileDialog.h"
#include "platform/dialog/Menu.h"

#include <string>

namespace velmora::dlg {

// Command ids the dialog manager itself sends (IDOK, IDCANCEL). The names differ from the
// platform headers' macros so that a Win32 back end can include both.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

// System-menu commands (the low four bits are used by the system: compare with & 0xFFF0).
constexpr int kScMove = 0xF010;
constexpr int kScMinimize = 0xF020;
constexpr int kScClose = 0xF060;
constexpr int kScRestore = 0xF120;

class CDialog {
public:
    // `owner` is the window that the dialog is modal to (nullptr: none, the main window). The
    // back end must outlive the dialog objects it serves.
    CDialog(IDialogBackend& backend, const DialogTemplate& dialogTemplate, CDialog* owner = nullptr);
    virtual ~CDialog();

    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Shows the dialog modally and returns the value given to EndDialog (kIdOk, kIdCancel, ...).
    int DoModal();
    // Asks the modal loop to end with `result` once the running handler has returned.
    void EndDialog(int result);

    const DialogTemplate& Template() const { return template_; }
    CDialog* Owner() const { return owner_; }
    IDialogBackend& Backend() const { return backend_; }
    IDialogWindow* Window() const { return window_; }

    // --- entry points for back ends --------------------------------------------------------
    void AttachWindow(IDialogWindow* window);
    bool DispatchInitDialog();
    void DispatchCommand(int id); // kIdOk -> OnOK, kIdCancel -> OnCancel, else OnCommand
    bool DispatchSysCommand(int command);
    void DispatchListDoubleClick(int listId, int row, int column);
    void DispatchListRightClick(int listId, int row, int column);
    void DispatchDestroy();
    bool EndRequested() const { return endRequested_; }
    int Result() const { return result_; }

    // --- control operations by id (names kept clear of the platform headers' A/W macros)
    // ---------------------------------------------------------
    void SetCaptionText(const std::string& caption);
    std::string GetCaptionText() const;
    std::string GetItemText(int id) const;
    void SetItemText(int id, const std::string& text);
    // Puts `value` into the field (save == false) or reads the field into `value` (save == true).
    void ExchangeText(bool save, int id, std::string& value);

    void CheckDlgButton(int id, bool checked);
    bool IsDlgButtonChecked(int id) const;
    // Checks `id` and clears every other radio button whose id lies in [firstId, lastId].
    void CheckRadioButton(int firstId, int lastId, int id);
    // The first checked radio button with an id in [firstId, lastId], or 0.
    int GetCheckedRadioButton(int firstId, int lastId) const;

    void EnableDlgItem(int id, bool enabled);
    bool IsDlgItemEnabled(int id) const;
    void ShowDlgItem(int id, bool visible);
    bool IsDlgItemVisible(int id) const;

    void GotoDlgCtrl(int id); // moves the input focus to the control
    int GetFocusId() const;
    void SelectAllText(int id); // EM_SETSEL(0, -1)
    void ScrollCaret(int id);   // EM_SCROLLCARET
    void LimitText(int id, int maxChars);

    void ListInsertColumn(int id, int column, const std::string& header, int widthPixels);
    int ListRowCount(int id) const;
    void ListInsertRow(int id, int row, const std::string& firstColumnText);
    void ListSetCell(int id, int row, int column, const std::string& text);
    std::string ListGetCell(int id, int row, int column) const;
    void ListDeleteAllRows(int id);
    int ListSelectionMark(int id) const;
    void ListSetCellProgress(int id, int row, int column, int permille); // -1: no bar

    bool AppendSystemMenu(int command, const std::string& text);
    void SetIcon(int iconResource, bool large);

    // --- modal services, owned by this window ----------------------------------------------
    // An empty caption becomes the application's title.
    MsgResult ShowMessageBox(const MessageBoxRequest& request);
    MsgResult ShowMessageBox(const std::string& text, const std::string& caption = {},
                             MsgIcon icon = MsgIcon::None, MsgButtons buttons = MsgButtons::Ok);
    MsgResult ShowMessageBox(MessageId id, const std::string& text, const std::string& caption = {},
                             MsgIcon icon = MsgIcon::None, MsgButtons buttons = MsgButtons::Ok);
    int TrackPopupMenu(const PopupMenu& menu);
    bool GetFileName(const FileDialogRequest& request, std::string& path);
    void PumpMessages();

protected:
    virtual bool OnInitDialog() { return true; }
    virtual void OnOK() { EndDialog(kIdOk); }
    virtual void OnCancel() { EndDialog(kIdCancel); }
    virtual void OnCommand(int /*id*/) {}
    virtual bool OnSysCommand(int /*command*/) { return false; }
    virtual void OnListDoubleClick(int /*listId*/, int /*row*/, int /*column*/) {}
    virtual void OnListRightClick(int /*listId*/, int /*row*/, int /*column*/) {}
    virtual void OnDestroy() {}

private:
    IDialogBackend& backend_;
    const DialogTemplate& template_;
    CDialog* owner_;
    IDialogWindow* window_ = nullptr;
    bool endRequested_ = false;
    int result_ = 0;
};

} // namespace velmora::dlg
