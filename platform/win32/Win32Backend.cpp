#include "platform/win32/Win32Backend.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace velmora::win32ui {

using dlg::ControlKind;
using dlg::ControlStyle;
using dlg::HasStyle;

namespace {
Win32Backend* g_filterBackend = nullptr; // the back end whose dialogs the message filter serves
} // namespace

Win32Backend::Win32Backend(HINSTANCE instance) : instance_(instance ? instance : GetModuleHandleW(nullptr)) {
    // Registers the list view's window class (and, with the program's manifest, the version 6
    // controls with the system's visual style).
    InitCommonControls();
    filter_ = SetWindowsHookExW(WH_MSGFILTER, &Win32Backend::MessageFilter, nullptr, GetCurrentThreadId());
    g_filterBackend = this;
}

Win32Backend::~Win32Backend() {
    for (Win32DialogWindow* w : windows_)
        w->Dialog().AttachWindow(nullptr);
    if (filter_)
        UnhookWindowsHookEx(filter_);
    if (g_filterBackend == this)
        g_filterBackend = nullptr;
}

LRESULT CALLBACK Win32Backend::MessageFilter(int code, WPARAM wParam, LPARAM lParam) {
    // The dialog manager shows every message of its modal loop here before it handles it.
    if (code == MSGF_DIALOGBOX && g_filterBackend &&
        g_filterBackend->Accelerate(*reinterpret_cast<MSG*>(lParam)))
        return TRUE; // taken: the dialog manager does nothing more with it
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

bool Win32Backend::Accelerate(const MSG& msg) {
    if (msg.message != WM_KEYDOWN || windows_.empty())
        return false;
    Win32DialogWindow& top = *windows_.back();
    HWND dialog = top.Handle();
    if (!dialog || (msg.hwnd != dialog && !IsChild(dialog, msg.hwnd)))
        return false;
    const bool control = GetKeyState(VK_CONTROL) < 0;
    for (const dlg::Accelerator& a : top.Template().accelerators) {
        if (static_cast<WPARAM>(a.virtualKey) != msg.wParam || a.control != control)
            continue;
        if (a.focusControl != 0 && top.GetFocus() != a.focusControl)
            continue;
        top.Dialog().DispatchCommand(a.command);
        return true;
    }
    return false;
}

Win32DialogWindow* Win32Backend::Find(const dlg::CDialog& dialog) const {
    for (Win32DialogWindow* w : windows_)
        if (&w->Dialog() == &dialog)
            return w;
    return nullptr;
}

Win32DialogWindow* Win32Backend::FindByTemplate(int templateId) const {
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
        if ((*it)->Template().id == templateId)
            return *it;
    return nullptr;
}

HWND Win32Backend::OwnerWindow(dlg::CDialog* owner) const {
    Win32DialogWindow* w = owner ? Find(*owner) : nullptr;
    return w ? w->Handle() : nullptr;
}

int Win32Backend::RunModal(dlg::CDialog& dialog) {
    auto window = std::make_unique<Win32DialogWindow>(*this, dialog);
    windows_.push_back(window.get());
    const std::vector<DWORD> resource = BuildDialogResource(dialog.Template());
    // The dialog manager disables the owner while the dialog runs and enables it again after.
    const INT_PTR result = DialogBoxIndirectParamW(
        instance_, reinterpret_cast<LPCDLGTEMPLATEW>(resource.data()), OwnerWindow(dialog.Owner()),
        &Win32DialogWindow::DialogProc, reinterpret_cast<LPARAM>(window.get()));
    if (result == -1)
        std::fprintf(stderr, "dialog %d could not be created (error %lu)\n", dialog.Template().id,
                     static_cast<unsigned long>(GetLastError()));
    dialog.AttachWindow(nullptr);
    windows_.erase(std::find(windows_.begin(), windows_.end(), window.get()));
    return dialog.Result();
}

UINT Win32Backend::MessageBoxFlags(const MessageBoxRequest& request, bool owned) {
    UINT flags = request.buttons == MsgButtons::OkCancel ? MB_OKCANCEL : MB_OK;
    switch (request.icon) {
    case MsgIcon::None:
        break;
    case MsgIcon::Information:
        flags |= MB_ICONINFORMATION;
        break;
    case MsgIcon::Warning:
        flags |= MB_ICONWARNING;
        break;
    case MsgIcon::Error:
        flags |= MB_ICONERROR;
        break;
    case MsgIcon::Question:
        flags |= MB_ICONQUESTION;
        break;
    }
    // A box without an owner window still holds every window of the program until it is
    // answered, so nothing of the main window runs behind it.
    flags |= owned ? MB_APPLMODAL : MB_TASKMODAL;
    return flags;
}

MsgResult Win32Backend::ShowMessageBox(dlg::CDialog* owner, const MessageBoxRequest& request) {
    HWND ownerWindow = OwnerWindow(owner);
    const int answer = MessageBoxW(ownerWindow, Wide(request.text).c_str(), Wide(request.caption).c_str(),
                                   MessageBoxFlags(request, ownerWindow != nullptr));
    if (request.buttons == MsgButtons::Ok)
        return MsgResult::Ok;
    return answer == IDOK ? MsgResult::Ok : MsgResult::Cancel;
}

int Win32Backend::TrackPopupMenu(dlg::CDialog& owner, const dlg::PopupMenu& menu) {
    HMENU popup = CreatePopupMenu();
    if (!popup)
        return 0;
    for (const dlg::MenuItem& item : menu.items)
        AppendMenuW(popup, MF_STRING | (item.grayed ? MF_GRAYED : MF_ENABLED),
                    static_cast<UINT_PTR>(item.command), Wide(item.text).c_str());
    if (menu.defaultCommand != 0)
        SetMenuDefaultItem(popup, static_cast<UINT>(menu.defaultCommand), FALSE);
    POINT at{};
    GetCursorPos(&at);
    // The choice comes back as the return value; the owner gets no WM_COMMAND of its own.
    const int chosen = static_cast<int>(
        ::TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY,
                         at.x, at.y, 0, OwnerWindow(&owner), nullptr));
    DestroyMenu(popup);
    const dlg::MenuItem* item = menu.Find(chosen);
    return item && !item->grayed ? chosen : 0;
}

bool Win32Backend::GetFileName(dlg::CDialog* owner, const dlg::FileDialogRequest& request,
                               std::string& path) {
    // The class library's filter form with '|' becomes the system's list of NUL-ended strings.
    std::wstring filter = Wide(request.filter);
    std::replace(filter.begin(), filter.end(), L'|', L'\0');
    std::vector<wchar_t> file(4096, L'\0');
    const std::wstring initialName = Wide(request.initialFileName);
    std::copy_n(initialName.begin(), std::min(initialName.size(), file.size() - 1), file.begin());
    const std::wstring folder = Wide(request.initialFolder);
    const std::wstring title = Wide(request.title);
    const std::wstring extension = Wide(request.defaultExtension);

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = OwnerWindow(owner);
    ofn.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    // OFN_NOCHANGEDIR: the working directory stays the one the program started in, against which
    // the relative image file names of a job list are opened.
    ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR;
    if (request.pathMustExist)
        ofn.Flags |= OFN_PATHMUSTEXIST;
    if (request.fileMustExist)
        ofn.Flags |= OFN_FILEMUSTEXIST;
    if (request.overwritePrompt)
        ofn.Flags |= OFN_OVERWRITEPROMPT;
    if (request.hideReadOnly)
        ofn.Flags |= OFN_HIDEREADONLY;
    const BOOL ok =
        request.kind == dlg::FileDialogKind::Save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    if (!ok)
        return false;
    path = Narrow(file.data());
    // The system dialog adds the default extension to a typed name without one; some versions
    // leave it off in the open dialog when no such file exists yet. A chosen file that exists
    // without an extension stays as it is.
    const std::filesystem::path chosen(file.data());
    std::error_code ec;
    if (!request.defaultExtension.empty() && !chosen.has_extension() && !std::filesystem::exists(chosen, ec))
        path += "." + request.defaultExtension;
    return !path.empty();
}

void Win32Backend::PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Not ours to take: the loop that waits for it must still see it.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// ---------------------------------------------------------------------------------------------

Win32DialogWindow::Win32DialogWindow(Win32Backend& backend, dlg::CDialog& dialog)
    : backend_(backend), dialog_(dialog),
      caption_(dialog.Template().caption ? dialog.Template().caption : "") {}

Win32DialogWindow::~Win32DialogWindow() = default;

INT_PTR CALLBACK Win32DialogWindow::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Win32DialogWindow* self = nullptr;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<Win32DialogWindow*>(lParam);
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        self->hwnd_ = hwnd;
    } else {
        self = reinterpret_cast<Win32DialogWindow*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    // Messages before WM_INITDIALOG (WM_SETFONT, ...) get the dialog manager's handling.
    return self ? self->Route(message, wParam, lParam) : FALSE;
}

INT_PTR Win32DialogWindow::Route(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        dialog_.AttachWindow(this);
        SetCaption(caption_);
        // TRUE: the dialog manager puts the focus on the first enabled, visible tab stop.
        const bool focusFirst = dialog_.DispatchInitDialog();
        if (backend_.onInitialised)
            backend_.onInitialised(*this);
        return focusFirst ? TRUE : FALSE;
    }
    case WM_COMMAND:
        // Clicks of buttons and radio buttons (an automatic one has already checked itself and
        // cleared its set), IDOK and IDCANCEL from Enter, Escape and the close box. The entry
        // fields' notifications carry other codes.
        if (HIWORD(wParam) == BN_CLICKED) {
            dialog_.DispatchCommand(LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    case WM_SYSCOMMAND:
        if (dialog_.DispatchSysCommand(static_cast<int>(wParam))) {
            SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, 0);
            return TRUE;
        }
        return FALSE; // move, minimise, close: the system's own handling
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        const dlg::ControlTemplate* c = Find(static_cast<int>(header->idFrom));
        if (c && c->kind == ControlKind::ListView && header->code == NM_CUSTOMDRAW) {
            SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT,
                              CustomDrawList(*c, *reinterpret_cast<NMLVCUSTOMDRAW*>(lParam)));
            return TRUE;
        }
        if (!c || c->kind != ControlKind::ListView ||
            (header->code != NM_DBLCLK && header->code != NM_RCLICK))
            return FALSE;
        int row = -1, column = -1;
        // ptAction of the notification is where the click was, in the list's client area.
        const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
        POINT at = click->ptAction;
        LVHITTESTINFO hit{};
        hit.pt = at;
        if (SendMessageW(header->hwndFrom, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)) >= 0 &&
            (hit.flags & LVHT_ONITEM))
            row = hit.iItem;
        HWND columns = reinterpret_cast<HWND>(SendMessageW(header->hwndFrom, LVM_GETHEADER, 0, 0));
        if (columns) {
            MapWindowPoints(header->hwndFrom, columns, &at, 1);
            const int n = static_cast<int>(SendMessageW(columns, HDM_GETITEMCOUNT, 0, 0));
            for (int i = 0; i < n; ++i) {
                RECT r{};
                SendMessageW(columns, HDM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
                if (at.x >= r.left && at.x < r.right)
                    column = i;
            }
        }
        if (header->code == NM_DBLCLK) {
            dialog_.DispatchListDoubleClick(c->id, row, column);
        } else {
            dialog_.DispatchListRightClick(c->id, row, column);
            // Handled: no WM_CONTEXTMENU follows.
            SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, TRUE);
        }
        return TRUE;
    }
    case WM_PAINT:
        if (IsIconic(hwnd_) && Icon()) {
            PaintMinimised();
            return TRUE;
        }
        return FALSE;
    case WM_QUERYDRAGICON:
        // Dragging the minimised window shows the application icon.
        return reinterpret_cast<INT_PTR>(Icon());
    case WM_DESTROY:
        dialog_.DispatchDestroy();
        return FALSE;
    case WM_NCDESTROY:
        hwnd_ = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}

LRESULT Win32DialogWindow::CustomDrawList(const dlg::ControlTemplate& list, NMLVCUSTOMDRAW& draw) {
    const DWORD stage = draw.nmcd.dwDrawStage;
    if (stage == CDDS_PREPAINT)
        return progress_.empty() ? CDRF_DODEFAULT : CDRF_NOTIFYITEMDRAW;
    if (stage == CDDS_ITEMPREPAINT)
        return CDRF_NOTIFYSUBITEMDRAW;
    if (stage != (CDDS_ITEMPREPAINT | CDDS_SUBITEM))
        return CDRF_DODEFAULT;
    const int row = static_cast<int>(draw.nmcd.dwItemSpec), column = draw.iSubItem;
    const auto bar = std::find_if(progress_.begin(), progress_.end(), [&](const CellProgress& p) {
        return p.list == list.id && p.row == row && p.column == column;
    });
    if (bar == progress_.end() || column == 0)
        return CDRF_DODEFAULT;
    // The cell by hand: the window's ground, the filled part of the bar in the selection
    // colour's light tint, then the cell's text over both, as the list view places it.
    HWND control = draw.nmcd.hdr.hwndFrom;
    RECT cell{};
    cell.top = column;
    cell.left = LVIR_BOUNDS;
    SendMessageW(control, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
    HDC dc = draw.nmcd.hdc;
    FillRect(dc, &cell, GetSysColorBrush(COLOR_WINDOW));
    RECT filled = cell;
    InflateRect(&filled, 0, -1);
    filled.right = filled.left + MulDiv(cell.right - cell.left, bar->permille, 1000);
    const COLORREF light = RGB((GetRValue(GetSysColor(COLOR_HIGHLIGHT)) + 2 * 255) / 3,
                               (GetGValue(GetSysColor(COLOR_HIGHLIGHT)) + 2 * 255) / 3,
                               (GetBValue(GetSysColor(COLOR_HIGHLIGHT)) + 2 * 255) / 3);
    HBRUSH brush = CreateSolidBrush(light);
    FillRect(dc, &filled, brush);
    DeleteObject(brush);
    const std::wstring text = Wide(GetCell(list.id, row, column));
    RECT textRect = cell;
    textRect.left += 6;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    return CDRF_SKIPDEFAULT;
}

void Win32DialogWindow::PaintMinimised() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd_, &ps);
    SendMessageW(hwnd_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client{};
    GetClientRect(hwnd_, &client);
    const int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    // Centred, with the rounding of the class library's dialog applications.
    const int x = (client.right - client.left - cx + 1) / 2;
    const int y = (client.bottom - client.top - cy + 1) / 2;
    DrawIcon(dc, x, y, Icon());
    EndPaint(hwnd_, &ps);
}

const dlg::ControlTemplate* Win32DialogWindow::Find(int id) const {
    return Template().Find(id);
}

HWND Win32DialogWindow::Control(int id) const {
    return hwnd_ && Find(id) ? GetDlgItem(hwnd_, id) : nullptr;
}

HWND Win32DialogWindow::ListOf(int id) const {
    const dlg::ControlTemplate* c = Find(id);
    return c && c->kind == ControlKind::ListView ? Control(id) : nullptr;
}

void Win32DialogWindow::SetCaption(const std::string& text) {
    caption_ = text;
    std::string shown = text;
    if (HasStyle(Template().style, dlg::DialogStyle::AppWindow))
        shown += backend_.TopLevelTitleNote();
    if (hwnd_)
        SetWindowTextW(hwnd_, Wide(shown).c_str());
}

void Win32DialogWindow::SetText(int id, const std::string& text) {
    const dlg::ControlTemplate* c = Find(id);
    HWND w = Control(id);
    if (!c || !w || c->kind == ControlKind::ListView || c->kind == ControlKind::Icon)
        return;
    SetWindowTextW(w, Wide(text).c_str());
}

std::string Win32DialogWindow::GetText(int id) const {
    const dlg::ControlTemplate* c = Find(id);
    HWND w = Control(id);
    if (!c || !w || c->kind == ControlKind::ListView || c->kind == ControlKind::Icon)
        return {};
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(w, text.data(), static_cast<int>(text.size()))));
    return Narrow(text);
}

void Win32DialogWindow::SetCheck(int id, bool checked) {
    const dlg::ControlTemplate* c = Find(id);
    if (c && c->kind == ControlKind::RadioButton)
        SendMessageW(Control(id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool Win32DialogWindow::GetCheck(int id) const {
    const dlg::ControlTemplate* c = Find(id);
    return c && c->kind == ControlKind::RadioButton && Control(id) &&
           SendMessageW(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32DialogWindow::Enable(int id, bool enabled) {
    if (HWND w = Control(id))
        EnableWindow(w, enabled ? TRUE : FALSE);
}

bool Win32DialogWindow::IsEnabled(int id) const {
    HWND w = Control(id);
    return w && IsWindowEnabled(w);
}

void Win32DialogWindow::Show(int id, bool visible) {
    if (HWND w = Control(id))
        ShowWindow(w, visible ? SW_SHOW : SW_HIDE);
}

bool Win32DialogWindow::IsVisible(int id) const {
    // The control's own visibility: while the dialog is still being set up it is not on screen
    // yet, but its controls already are or are not visible.
    HWND w = Control(id);
    return w && (GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE) != 0;
}

void Win32DialogWindow::SetFocus(int id) {
    HWND w = Control(id);
    if (!w || !IsWindowEnabled(w) || !(GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE))
        return;
    // As the class library's GotoDlgCtrl: the dialog manager moves the focus and keeps the
    // default button's look right.
    SendMessageW(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(w), TRUE);
}

int Win32DialogWindow::GetFocus() const {
    HWND focus = ::GetFocus();
    // The focus may sit in a child of a control (the list view's header): count the control.
    while (focus && hwnd_ && GetParent(focus) != hwnd_)
        focus = GetParent(focus);
    if (!focus || !hwnd_)
        return 0;
    const int id = GetDlgCtrlID(focus);
    return id == 0xFFFF || id == dlg::kNoControlId ? 0 : id;
}

void Win32DialogWindow::SelectText(int id, int start, int end) {
    const dlg::ControlTemplate* c = Find(id);
    if (c && c->kind == ControlKind::EditField)
        SendMessageW(Control(id), EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
}

void Win32DialogWindow::ScrollCaret(int id) {
    const dlg::ControlTemplate* c = Find(id);
    if (c && c->kind == ControlKind::EditField)
        SendMessageW(Control(id), EM_SCROLLCARET, 0, 0);
}

void Win32DialogWindow::SetTextLimit(int id, int maxChars) {
    const dlg::ControlTemplate* c = Find(id);
    if (c && c->kind == ControlKind::EditField)
        SendMessageW(Control(id), EM_LIMITTEXT, static_cast<WPARAM>(std::max(0, maxChars)), 0);
}

void Win32DialogWindow::InsertColumn(int id, int column, const std::string& header, int widthPixels) {
    HWND list = ListOf(id);
    if (!list || column < 0)
        return;
    std::wstring text = Wide(header);
    LVCOLUMNW col{};
    col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    col.fmt = LVCFMT_LEFT;
    col.cx = std::max(0, widthPixels);
    col.pszText = text.data();
    col.iSubItem = column;
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&col));
}

int Win32DialogWindow::RowCount(int id) const {
    HWND list = ListOf(id);
    return list ? static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) : 0;
}

void Win32DialogWindow::InsertRow(int id, int row, const std::string& firstColumnText) {
    HWND list = ListOf(id);
    if (!list || row < 0)
        return;
    std::wstring text = Wide(firstColumnText);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row; // beyond the end: appended
    item.pszText = text.data();
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

namespace {
int ColumnCount(HWND list) {
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    return header ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}
} // namespace

void Win32DialogWindow::SetCell(int id, int row, int column, const std::string& text) {
    HWND list = ListOf(id);
    if (!list || row < 0 || row >= RowCount(id) || column < 0 || column >= std::max(1, ColumnCount(list)))
        return;
    std::wstring wide = Wide(text);
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = wide.data();
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

std::string Win32DialogWindow::GetCell(int id, int row, int column) const {
    HWND list = ListOf(id);
    if (!list || row < 0 || row >= RowCount(id) || column < 0 || column >= std::max(1, ColumnCount(list)))
        return {};
    std::vector<wchar_t> buffer(1024, L'\0');
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer.data();
    item.cchTextMax = static_cast<int>(buffer.size());
    const LRESULT n =
        SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return Narrow(std::wstring(buffer.data(), static_cast<size_t>(std::max<LRESULT>(0, n))));
}

void Win32DialogWindow::DeleteAllRows(int id) {
    if (HWND list = ListOf(id)) {
        progress_.erase(std::remove_if(progress_.begin(), progress_.end(),
                                       [id](const CellProgress& p) { return p.list == id; }),
                        progress_.end());
        SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
        SendMessageW(list, LVM_SETSELECTIONMARK, 0, -1);
    }
}

void Win32DialogWindow::SetCellProgress(int id, int row, int column, int permille) {
    HWND list = ListOf(id);
    if (!list)
        return;
    auto at = std::find_if(progress_.begin(), progress_.end(), [&](const CellProgress& p) {
        return p.list == id && p.row == row && p.column == column;
    });
    if (permille < 0) {
        if (at != progress_.end())
            progress_.erase(at);
    } else if (at != progress_.end()) {
        at->permille = std::min(permille, 1000);
    } else {
        progress_.push_back(CellProgress{id, row, column, std::min(permille, 1000)});
    }
    SendMessageW(list, LVM_REDRAWITEMS, static_cast<WPARAM>(row), static_cast<LPARAM>(row));
}

int Win32DialogWindow::SelectionMark(int id) const {
    HWND list = ListOf(id);
    return list ? static_cast<int>(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0)) : -1;
}

bool Win32DialogWindow::AppendSystemMenu(int command, const std::string& text) {
    if (!hwnd_ || !(GetWindowLongW(hwnd_, GWL_STYLE) & WS_SYSMENU))
        return false;
    HMENU menu = GetSystemMenu(hwnd_, FALSE);
    if (!menu)
        return false;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(command), Wide(text).c_str());
    return true;
}

void Win32DialogWindow::SetIcon(int iconResource, bool large) {
    if (!hwnd_)
        return;
    const int cx = GetSystemMetrics(large ? SM_CXICON : SM_CXSMICON);
    const int cy = GetSystemMetrics(large ? SM_CYICON : SM_CYSMICON);
    // Shared icons belong to the system's cache: nothing to destroy.
    auto icon = static_cast<HICON>(
        LoadImageW(backend_.Instance(), MAKEINTRESOURCEW(iconResource), IMAGE_ICON, cx, cy, LR_SHARED));
    if (!icon)
        return;
    (large ? largeIcon_ : smallIcon_) = icon;
    SendMessageW(hwnd_, WM_SETICON, large ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

void Win32DialogWindow::EndRequested(int result) {
    if (hwnd_)
        ::EndDialog(hwnd_, result);
}

} // namespace velmora::win32ui
