#include "platform/dialog/Dialog.h"

namespace velmora::dlg {

CDialog::CDialog(IDialogBackend& backend, const DialogTemplate& dialogTemplate, CDialog* owner)
    : backend_(backend), template_(dialogTemplate), owner_(owner) {}

CDialog::~CDialog() {
    backend_.DialogObjectDestroyed(*this);
}

int CDialog::DoModal() {
    endRequested_ = false;
    result_ = 0;
    return backend_.RunModal(*this);
}

void CDialog::EndDialog(int result) {
    endRequested_ = true;
    result_ = result;
    if (window_)
        window_->EndRequested(result);
}

void CDialog::AttachWindow(IDialogWindow* window) {
    window_ = window;
}

bool CDialog::DispatchInitDialog() {
    return OnInitDialog();
}

void CDialog::DispatchCommand(int id) {
    if (id == kIdOk)
        OnOK();
    else if (id == kIdCancel)
        OnCancel();
    else
        OnCommand(id);
}

bool CDialog::DispatchSysCommand(int command) {
    return OnSysCommand(command);
}

void CDialog::DispatchListDoubleClick(int listId, int row, int column) {
    OnListDoubleClick(listId, row, column);
}

void CDialog::DispatchListRightClick(int listId, int row, int column) {
    OnListRightClick(listId, row, column);
}

void CDialog::DispatchDestroy() {
    OnDestroy();
}

void CDialog::SetCaptionText(const std::string& caption) {
    if (window_)
        window_->SetCaption(caption);
}

std::string CDialog::GetCaptionText() const {
    return window_ ? window_->Caption() : std::string();
}

std::string CDialog::GetItemText(int id) const {
    return window_ ? window_->GetText(id) : std::string();
}

void CDialog::SetItemText(int id, const std::string& text) {
    if (window_)
        window_->SetText(id, text);
}

void CDialog::ExchangeText(bool save, int id, std::string& value) {
    if (save)
        value = GetItemText(id);
    else
        SetItemText(id, value);
}

void CDialog::CheckDlgButton(int id, bool checked) {
    if (window_)
        window_->SetCheck(id, checked);
}

bool CDialog::IsDlgButtonChecked(int id) const {
    return window_ && window_->GetCheck(id);
}

void CDialog::CheckRadioButton(int firstId, int lastId, int id) {
    if (!window_)
        return;
    // As the platform's CheckRadioButton: every radio button in the id range is cleared, the
    // named one checked; controls of other kinds in the range are left alone.
    for (const ControlTemplate& c : template_.controls)
        if (c.kind == ControlKind::RadioButton && c.id >= firstId && c.id <= lastId)
            window_->SetCheck(c.id, c.id == id);
}

int CDialog::GetCheckedRadioButton(int firstId, int lastId) const {
    if (!window_)
        return 0;
    for (int id = firstId; id <= lastId; ++id) {
        const ControlTemplate* c = template_.Find(id);
        if (c && c->kind == ControlKind::RadioButton && window_->GetCheck(id))
            return id;
    }
    return 0;
}

void CDialog::EnableDlgItem(int id, bool enabled) {
    if (window_)
        window_->Enable(id, enabled);
}

bool CDialog::IsDlgItemEnabled(int id) const {
    return window_ && window_->IsEnabled(id);
}

void CDialog::ShowDlgItem(int id, bool visible) {
    if (window_)
        window_->Show(id, visible);
}

bool CDialog::IsDlgItemVisible(int id) const {
    return window_ && window_->IsVisible(id);
}

void CDialog::GotoDlgCtrl(int id) {
    if (window_)
        window_->SetFocus(id);
}

int CDialog::GetFocusId() const {
    return window_ ? window_->GetFocus() : 0;
}

void CDialog::SelectAllText(int id) {
    if (window_)
        window_->SelectText(id, 0, -1);
}

void CDialog::ScrollCaret(int id) {
    if (window_)
        window_->ScrollCaret(id);
}

void CDialog::LimitText(int id, int maxChars) {
    if (window_)
        window_->SetTextLimit(id, maxChars);
}

void CDialog::ListInsertColumn(int id, int column, const std::string& header, int widthPixels) {
    if (window_)
        window_->InsertColumn(id, column, header, widthPixels);
}

int CDialog::ListRowCount(int id) const {
    return window_ ? window_->RowCount(id) : 0;
}

void CDialog::ListInsertRow(int id, int row, const std::string& firstColumnText) {
    if (window_)
        window_->InsertRow(id, row, firstColumnText);
}

void CDialog::ListSetCell(int id, int row, int column, const std::string& text) {
    if (window_)
        window_->SetCell(id, row, column, text);
}

std::string CDialog::ListGetCell(int id, int row, int column) const {
    return window_ ? window_->GetCell(id, row, column) : std::string();
}

void CDialog::ListDeleteAllRows(int id) {
    if (window_)
        window_->DeleteAllRows(id);
}

int CDialog::ListSelectionMark(int id) const {
    return window_ ? window_->SelectionMark(id) : -1;
}

void CDialog::ListSetCellProgress(int id, int row, int column, int permille) {
    if (window_)
        window_->SetCellProgress(id, row, column, permille);
}

bool CDialog::AppendSystemMenu(int command, const std::string& text) {
    return window_ && window_->AppendSystemMenu(command, text);
}

void CDialog::SetIcon(int iconResource, bool large) {
    if (window_)
        window_->SetIcon(iconResource, large);
}

MsgResult CDialog::ShowMessageBox(const MessageBoxRequest& request) {
    MessageBoxRequest resolved = request;
    if (resolved.caption.empty())
        resolved.caption = backend_.ApplicationTitle();
    return backend_.ShowMessageBox(resolved.ownedByMainWindow ? this : nullptr, resolved);
}

MsgResult CDialog::ShowMessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                                  MsgButtons buttons) {
    return ShowMessageBox(MessageBoxRequest{text, caption, icon, buttons, true});
}

MsgResult CDialog::ShowMessageBox(MessageId id, const std::string& text, const std::string& caption,
                                  MsgIcon icon, MsgButtons buttons) {
    return ShowMessageBox(MessageBoxRequest{text, caption, icon, buttons, true, id});
}

int CDialog::TrackPopupMenu(const PopupMenu& menu) {
    return backend_.TrackPopupMenu(*this, menu);
}

bool CDialog::GetFileName(const FileDialogRequest& request, std::string& path) {
    return backend_.GetFileName(this, request, path);
}

void CDialog::PumpMessages() {
    backend_.PumpMessages();
}

} // namespace velmora::dlg
