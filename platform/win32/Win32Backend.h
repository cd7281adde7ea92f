#pragma once
// The Win32 back end of the dialog layer: every template becomes a real dialog, built in memory as
// a DLGTEMPLATE with the template's font and run by DialogBoxIndirectParam, so the system's own
// dialog manager does what the class library relies on: Tab and the arrow keys, Enter (the
// focused push button, else the default button, else IDOK), Escape and the close box (IDCANCEL),
// automatic radio buttons, and no input for a disabled or hidden control. The back end only
// routes what the dialog manager reports to the dialog object:
//
//  - WM_COMMAND with BN_CLICKED (buttons, radio buttons, IDOK, IDCANCEL) -> DispatchCommand;
//  - WM_SYSCOMMAND -> DispatchSysCommand, the default handling when it returns false;
//  - NM_DBLCLK / NM_RCLICK of a list view -> DispatchListDoubleClick / DispatchListRightClick with
//    the row under the pointer (-1: none) and the column under it, found from the pointer's
//    position at the time of the click;
//  - WM_DESTROY -> DispatchDestroy, while the controls still exist.
//
// The template's accelerator keys are taken in the dialog manager's own loop (a message filter
// hook on MSGF_DIALOGBOX, where the class library would translate its accelerator table) and
// sent as DispatchCommand(command); a key with a focus control counts only while that control
// has the focus. A cell progress bar is drawn by the list view's custom draw behind the cell's
// text.
//
// Controls are the system's own classes: Button, Edit, Static (also the icon) and the common
// controls' SysListView32 in report style. Message boxes are MessageBox, popup menus
// TrackPopupMenu, the file dialogs GetOpenFileName / GetSaveFileName, and the queue drain is
// PeekMessage / TranslateMessage / DispatchMessage. Texts cross the layer as UTF-8 and are
// handed to the system as UTF-16.

#include "platform/dialog/Dialog.h"

#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

namespace velmora::win32ui {

class Win32DialogWindow;

// UTF-8 <-> UTF-16 for the system's wide-character functions.
std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);

// The in-memory DLGTEMPLATE (with DS_SETFONT and its items) that the dialog manager builds the
// window from. The buffer is DWORD-aligned as the dialog manager requires.
std::vector<DWORD> BuildDialogResource(const dlg::DialogTemplate& dialogTemplate);

// The window styles a template control becomes (style, extended style) and its window class.
struct ControlWindowStyle {
    DWORD style = 0;
    DWORD exStyle = 0;
    const wchar_t* className = nullptr; // nullptr: the predefined class atom in `classAtom`
    WORD classAtom = 0;
};
ControlWindowStyle ControlStyleOf(const dlg::ControlTemplate& control);
DWORD DialogStyleOf(const dlg::DialogTemplate& dialogTemplate, DWORD& exStyle);

class Win32Backend : public dlg::IDialogBackend {
public:
    // `instance` holds the program's resources (the icon); nullptr: the program file's module.
    explicit Win32Backend(HINSTANCE instance = nullptr);
    ~Win32Backend() override;

    HINSTANCE Instance() const { return instance_; }

    // Appended to the caption of the program's own top-level window (a template with its own
    // task-bar entry), e.g. " [simulated box: ...]". Caption() still reads the dialog's caption.
    void SetTopLevelTitleNote(std::string note) { titleNote_ = std::move(note); }
    const std::string& TopLevelTitleNote() const { return titleNote_; }

    // Called once a dialog has its controls and has run OnInitDialog, before the dialog manager
    // shows it (tests and screenshots start their scripts here).
    std::function<void(Win32DialogWindow&)> onInitialised;

    // Open dialog windows, bottom (the first opened) to top.
    const std::vector<Win32DialogWindow*>& Windows() const { return windows_; }
    Win32DialogWindow* Find(const dlg::CDialog& dialog) const;
    Win32DialogWindow* FindByTemplate(int templateId) const;

    // IDialogBackend
    int RunModal(dlg::CDialog& dialog) override;
    MsgResult ShowMessageBox(dlg::CDialog* owner, const MessageBoxRequest& request) override;
    int TrackPopupMenu(dlg::CDialog& owner, const dlg::PopupMenu& menu) override;
    bool GetFileName(dlg::CDialog* owner, const dlg::FileDialogRequest& request, std::string& path) override;
    void PumpMessages() override;

    // The message-box flags of a request (MB_OK..., MB_ICON..., modality).
    static UINT MessageBoxFlags(const MessageBoxRequest& request, bool owned);

private:
    friend class Win32DialogWindow;
    HWND OwnerWindow(dlg::CDialog* owner) const;
    static LRESULT CALLBACK MessageFilter(int code, WPARAM wParam, LPARAM lParam);
    // A key press in the top dialog that its template's accelerators turn into a command.
    bool Accelerate(const MSG& msg);

    HINSTANCE instance_;
    HHOOK filter_ = nullptr;
    std::vector<Win32DialogWindow*> windows_;
    std::string titleNote_;
};

// One live dialog: the HWND the dialog manager made from the template, and its controls by id.
class Win32DialogWindow : public dlg::IDialogWindow {
public:
    Win32DialogWindow(Win32Backend& backend, dlg::CDialog& dialog);
    ~Win32DialogWindow() override;

    Win32DialogWindow(const Win32DialogWindow&) = delete;
    Win32DialogWindow& operator=(const Win32DialogWindow&) = delete;

    dlg::CDialog& Dialog() const { return dialog_; }
    const dlg::DialogTemplate& Template() const { return dialog_.Template(); }
    HWND Handle() const { return hwnd_; }
    // The window of control `id` (GetDlgItem), or nullptr.
    HWND Control(int id) const;
    // The icon set by SetIcon (the large one, else the small one), or nullptr.
    HICON Icon() const { return largeIcon_ ? largeIcon_ : smallIcon_; }

    // IDialogWindow
    void SetCaption(const std::string& text) override;
    std::string Caption() const override { return caption_; }
    void SetText(int id, const std::string& text) override;
    std::string GetText(int id) const override;
    void SetCheck(int id, bool checked) override;
    bool GetCheck(int id) const override;
    void Enable(int id, bool enabled) override;
    bool IsEnabled(int id) const override;
    void Show(int id, bool visible) override;
    bool IsVisible(int id) const override;
    void SetFocus(int id) override;
    int GetFocus() const override;
    void SelectText(int id, int start, int end) override;
    void ScrollCaret(int id) override;
    void SetTextLimit(int id, int maxChars) override;
    void InsertColumn(int id, int column, const std::string& header, int widthPixels) override;
    int RowCount(int id) const override;
    void InsertRow(int id, int row, const std::string& firstColumnText) override;
    void SetCell(int id, int row, int column, const std::string& text) override;
    std::string GetCell(int id, int row, int column) const override;
    void DeleteAllRows(int id) override;
    int SelectionMark(int id) const override;
    void SetCellProgress(int id, int row, int column, int permille) override;
    bool AppendSystemMenu(int command, const std::string& text) override;
    void SetIcon(int iconResource, bool large) override;
    void EndRequested(int result) override;

    // The dialog procedure of every window of this back end (lParam of WM_INITDIALOG: the window).
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    INT_PTR Route(UINT message, WPARAM wParam, LPARAM lParam);
    const dlg::ControlTemplate* Find(int id) const;
    HWND ListOf(int id) const;
    void PaintMinimised();
    // NM_CUSTOMDRAW of a list view: the cells with a progress bar are drawn here.
    LRESULT CustomDrawList(const dlg::ControlTemplate& list, NMLVCUSTOMDRAW& draw);

    struct CellProgress {
        int list, row, column, permille;
    };

    Win32Backend& backend_;
    dlg::CDialog& dialog_;
    HWND hwnd_ = nullptr;
    std::string caption_;
    HICON largeIcon_ = nullptr;
    HICON smallIcon_ = nullptr;
    std::vector<CellProgress> progress_;
};

} // namespace velmora::win32ui
