#pragma once
// The back-end interface of the dialog layer. A back end (headless for tests, Qt, Win32, the
// terminal) renders dialogs from their templates and routes the user's input to the dialog
// objects; it holds no behaviour of the program. Two pieces:
//
//  - IDialogWindow: one live dialog window. The dialog object (CDialog) reaches its controls
//    only through it, by control id. Operations on an id the template does not have are ignored
//    (reads give "", false, 0 or -1).
//  - IDialogBackend: creates windows and runs them modally, and offers the program-wide modal
//    services: message boxes, popup menus, the open/save file dialogs and draining the queue.
//
// How a back end runs a dialog (RunModal), in the class library's order:
//  1. build the window and its controls from dialog.Template() in template order (texts,
//     styles; controls start enabled and visible unless the template says otherwise);
//  2. dialog.AttachWindow(&window); disable the owner window (dialog.Owner()) if there is one;
//  3. if dialog.DispatchInitDialog() returns true, put the focus on the first enabled, visible
//     control with a tab stop;
//  4. deliver the user's input until dialog.EndRequested(): clicks to DispatchCommand (after
//     checking an auto radio button and clearing the rest of its set), list-view notifications
//     to DispatchListDoubleClick / DispatchListRightClick, system-menu commands to
//     DispatchSysCommand (and the default handling when it returns false), the close box and
//     Escape as DispatchCommand(kIdCancel), Enter as a click on the focused push button or else
//     as DispatchCommand(default button id, or kIdOk when the dialog has none), a key of the
//     template's accelerator table as DispatchCommand(its command) (while its focus control, if
//     it names one, has the focus). A disabled or hidden control takes no input. EndDialog
//     called inside a handler takes effect only when that handler has returned to the loop, as
//     with a modal dialog of the class library;
//  5. dialog.DispatchDestroy() while the controls still exist, then dialog.AttachWindow(nullptr),
//     re-enable the owner and return dialog.Result().

#include "core/WindowInterfaces.h"

#include <string>
#include <utility>

namespace velmora::dlg {

class CDialog;
struct PopupMenu;
struct FileDialogRequest;

class IDialogWindow {
public:
    virtual ~IDialogWindow() = default;

    virtual void SetCaption(const std::string& text) = 0;
    virtual std::string Caption() const = 0;

    // Text of a button, static, group box or entry field (WM_SETTEXT / WM_GETTEXT). Entry fields
    // with the UpperCase style store the text upper-cased. The text limit does not apply here.
    virtual void SetText(int id, const std::string& text) = 0;
    virtual std::string GetText(int id) const = 0;

    // Check state of a radio button. Setting it never touches the other buttons of the set.
    virtual void SetCheck(int id, bool checked) = 0;
    virtual bool GetCheck(int id) const = 0;

    virtual void Enable(int id, bool enabled) = 0;
    virtual bool IsEnabled(int id) const = 0;
    virtual void Show(int id, bool visible) = 0;
    virtual bool IsVisible(int id) const = 0;

    // Input focus by control id; 0 when no control of this window has the focus.
    virtual void SetFocus(int id) = 0;
    virtual int GetFocus() const = 0;

    // Entry fields: select characters [start, end) (end -1: to the end of the text), bring the
    // caret into view, and the most characters the user may type (0: the toolkit's default).
    virtual void SelectText(int id, int start, int end) = 0;
    virtual void ScrollCaret(int id) = 0;
    virtual void SetTextLimit(int id, int maxChars) = 0;

    // Report-style list views. Rows and columns count from 0; a row is inserted with the text of
    // its first column, the other cells start empty. The selection mark is the index of the row
    // the user last selected, -1 for none; deleting all rows clears it.
    virtual void InsertColumn(int id, int column, const std::string& header, int widthPixels) = 0;
    virtual int RowCount(int id) const = 0;
    virtual void InsertRow(int id, int row, const std::string& firstColumnText) = 0;
    virtual void SetCell(int id, int row, int column, const std::string& text) = 0;
    virtual std::string GetCell(int id, int row, int column) const = 0;
    virtual void DeleteAllRows(int id) = 0;
    virtual int SelectionMark(int id) const = 0;
    // A progress bar drawn behind the text of one cell, `permille` of it filled (0 to 1000); -1
    // takes it away. The cell's text stays as it is. A back end without one draws nothing.
    virtual void SetCellProgress(int /*id*/, int /*row*/, int /*column*/, int /*permille*/) {}

    // Appends a separator and the entry `text` with `command` to the window's system menu.
    // Returns false (and adds nothing) when the window has no system menu.
    virtual bool AppendSystemMenu(int command, const std::string& text) = 0;
    // The window's large (title bar, task switcher) or small icon, by icon resource id.
    virtual void SetIcon(int iconResource, bool large) = 0;

    // Called by CDialog::EndDialog after it has recorded the result: a back end whose toolkit
    // needs to be told (QDialog::done, ::EndDialog) does it here. The loop still ends only when
    // the running handler has returned.
    virtual void EndRequested(int result) = 0;
};

class IDialogBackend {
public:
    virtual ~IDialogBackend() = default;

    // Runs `dialog` modally (steps above) and returns the value given to EndDialog.
    virtual int RunModal(CDialog& dialog) = 0;

    // One modal message box, owned by `owner` (nullptr: no owner window). The caption is already
    // resolved (never empty). Returns the button pressed; closing an OK/Cancel box is Cancel.
    virtual MsgResult ShowMessageBox(CDialog* owner, const MessageBoxRequest& request) = 0;

    // Shows `menu` at the mouse pointer, top-left corner at the pointer, entries chosen with the
    // left button, owned by `owner`; runs its own modal loop. Returns the command of the chosen
    // entry, or 0 when the menu was dismissed. A grayed entry cannot be chosen.
    virtual int TrackPopupMenu(CDialog& owner, const PopupMenu& menu) = 0;

    // The standard open or save dialog. On OK returns true with the full path in `path` (the
    // default extension added to a name typed without one); false when the user cancelled.
    virtual bool GetFileName(CDialog* owner, const FileDialogRequest& request, std::string& path) = 0;

    // Takes every waiting message off the queue and dispatches it, until the queue is empty.
    virtual void PumpMessages() = 0;

    // The dialog object is being destroyed; a back end that keeps windows without a modal loop
    // (headless tests) forgets it. Default: nothing.
    virtual void DialogObjectDestroyed(CDialog& /*dialog*/) {}

    // The application's title: the caption of a box that names none.
    const std::string& ApplicationTitle() const { return appTitle_; }
    void SetApplicationTitle(std::string title) { appTitle_ = std::move(title); }

private:
    std::string appTitle_ = "VelmoraTool";
};

} // namespace velmora::dlg
