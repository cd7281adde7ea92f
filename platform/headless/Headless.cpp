#include "platform/headless/Headless.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace velmora::headless {

using dlg::ControlKind;
using dlg::ControlStyle;
using dlg::HasStyle;

namespace {

std::string Upper(std::string text) {
    for (char& ch : text)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return text;
}

bool IsPushButton(const HeadlessControl& c) {
    return c.kind == ControlKind::PushButton || c.kind == ControlKind::DefPushButton;
}

} // namespace

// ----------------------------------------------------------------------------------------------
// HeadlessWindow

HeadlessWindow::HeadlessWindow(dlg::CDialog& dialog) : dialog_(dialog) {
    const dlg::DialogTemplate& t = dialog.Template();
    caption_ = t.caption ? t.caption : "";
    for (const dlg::ControlTemplate& ct : t.controls) {
        HeadlessControl c;
        c.tmpl = &ct;
        c.id = ct.id;
        c.kind = ct.kind;
        c.style = ct.style;
        c.text = ct.text ? ct.text : "";
        if (c.kind == ControlKind::EditField && HasStyle(c.style, ControlStyle::UpperCase))
            c.text = Upper(c.text);
        c.enabled = !HasStyle(ct.style, ControlStyle::Disabled);
        c.visible = !HasStyle(ct.style, ControlStyle::Hidden);
        controls_.push_back(c);
    }
    if (HasStyle(t.style, dlg::DialogStyle::SystemMenu)) {
        systemMenu_.push_back({dlg::kScMove, "&Move"});
        if (HasStyle(t.style, dlg::DialogStyle::MinimizeBox))
            systemMenu_.push_back({dlg::kScMinimize, "Mi&nimize"});
        systemMenu_.push_back({dlg::kScClose, "&Close"});
    }
}

HeadlessControl* HeadlessWindow::Control(int id) {
    if (id == dlg::kNoControlId)
        return nullptr;
    for (HeadlessControl& c : controls_)
        if (c.id == id)
            return &c;
    return nullptr;
}

const HeadlessControl* HeadlessWindow::Control(int id) const {
    return const_cast<HeadlessWindow*>(this)->Control(id);
}

HeadlessControl* HeadlessWindow::List(int id) {
    HeadlessControl* c = Control(id);
    return c && c->kind == ControlKind::ListView ? c : nullptr;
}

const HeadlessControl* HeadlessWindow::List(int id) const {
    return const_cast<HeadlessWindow*>(this)->List(id);
}

std::vector<int> HeadlessWindow::RadioSet(int id) const {
    std::vector<int> set;
    auto it = std::find_if(controls_.begin(), controls_.end(),
                           [id](const HeadlessControl& c) { return c.id == id; });
    if (it == controls_.end() || it->kind != ControlKind::RadioButton)
        return set;
    // A set runs from the control that starts the group up to the next one that starts a group.
    auto first = it;
    while (first != controls_.begin() && !HasStyle(first->style, ControlStyle::Group))
        --first;
    for (auto c = first; c != controls_.end(); ++c) {
        if (c != first && HasStyle(c->style, ControlStyle::Group))
            break;
        if (c->kind == ControlKind::RadioButton)
            set.push_back(c->id);
    }
    return set;
}

int HeadlessWindow::FirstTabStop() const {
    for (const HeadlessControl& c : controls_)
        if (HasStyle(c.style, ControlStyle::TabStop) && c.enabled && c.visible)
            return c.id;
    return 0;
}

void HeadlessWindow::SetText(int id, const std::string& text) {
    HeadlessControl* c = Control(id);
    if (!c || c->kind == ControlKind::ListView)
        return;
    c->text = (c->kind == ControlKind::EditField && HasStyle(c->style, ControlStyle::UpperCase)) ? Upper(text)
                                                                                                 : text;
    c->textHistory.push_back(c->text);
    c->selStart = c->selEnd = 0;
    c->caretScrolled = false;
}

std::string HeadlessWindow::GetText(int id) const {
    const HeadlessControl* c = Control(id);
    return c ? c->text : std::string();
}

void HeadlessWindow::SetCheck(int id, bool checked) {
    if (HeadlessControl* c = Control(id); c && c->kind == ControlKind::RadioButton)
        c->checked = checked;
}

bool HeadlessWindow::GetCheck(int id) const {
    const HeadlessControl* c = Control(id);
    return c && c->checked;
}

void HeadlessWindow::Enable(int id, bool enabled) {
    HeadlessControl* c = Control(id);
    if (!c)
        return;
    c->enabled = enabled;
    // A control that loses its enabled state also loses the focus, as on the platform.
    if (!enabled && focus_ == id)
        focus_ = 0;
}

bool HeadlessWindow::IsEnabled(int id) const {
    const HeadlessControl* c = Control(id);
    return c && c->enabled;
}

void HeadlessWindow::Show(int id, bool visible) {
    HeadlessControl* c = Control(id);
    if (!c)
        return;
    c->visible = visible;
    if (!visible && focus_ == id)
        focus_ = 0;
}

bool HeadlessWindow::IsVisible(int id) const {
    const HeadlessControl* c = Control(id);
    return c && c->visible;
}

void HeadlessWindow::SetFocus(int id) {
    const HeadlessControl* c = Control(id);
    // A disabled or hidden control cannot take the focus.
    if (c && c->enabled && c->visible)
        focus_ = id;
}

void HeadlessWindow::SelectText(int id, int start, int end) {
    HeadlessControl* c = Control(id);
    if (!c || c->kind != ControlKind::EditField)
        return;
    int length = static_cast<int>(c->text.size());
    c->selStart = std::clamp(start, 0, length);
    c->selEnd = end < 0 ? length : std::clamp(end, c->selStart, length);
    c->caretScrolled = false;
}

void HeadlessWindow::ScrollCaret(int id) {
    if (HeadlessControl* c = Control(id); c && c->kind == ControlKind::EditField)
        c->caretScrolled = true;
}

void HeadlessWindow::SetTextLimit(int id, int maxChars) {
    if (HeadlessControl* c = Control(id); c && c->kind == ControlKind::EditField)
        c->textLimit = maxChars;
}

void HeadlessWindow::InsertColumn(int id, int column, const std::string& header, int widthPixels) {
    HeadlessControl* c = List(id);
    if (!c || column < 0)
        return;
    size_t at = std::min(static_cast<size_t>(column), c->columns.size());
    c->columns.insert(c->columns.begin() + static_cast<long>(at),
                      HeadlessControl::Column{header, widthPixels});
    for (auto& row : c->rows)
        row.insert(row.begin() + static_cast<long>(at), std::string());
}

int HeadlessWindow::RowCount(int id) const {
    const HeadlessControl* c = List(id);
    return c ? static_cast<int>(c->rows.size()) : 0;
}

void HeadlessWindow::InsertRow(int id, int row, const std::string& firstColumnText) {
    HeadlessControl* c = List(id);
    if (!c || row < 0)
        return;
    size_t at = std::min(static_cast<size_t>(row), c->rows.size()); // beyond the end: appended
    c->rows.emplace(c->rows.begin() + static_cast<long>(at), std::max<size_t>(1, c->columns.size()));
    c->progress.emplace(c->progress.begin() + static_cast<long>(at), c->rows[at].size(), -1);
    c->rows[at].front().assign(firstColumnText.data(), firstColumnText.size());
    if (c->selectionMark >= static_cast<int>(at))
        ++c->selectionMark;
}

void HeadlessWindow::SetCell(int id, int row, int column, const std::string& text) {
    HeadlessControl* c = List(id);
    if (!c || row < 0 || row >= static_cast<int>(c->rows.size()) || column < 0)
        return;
    auto& cells = c->rows[static_cast<size_t>(row)];
    if (static_cast<size_t>(column) < cells.size())
        cells[static_cast<size_t>(column)] = text;
}

std::string HeadlessWindow::GetCell(int id, int row, int column) const {
    const HeadlessControl* c = List(id);
    if (!c || row < 0 || row >= static_cast<int>(c->rows.size()) || column < 0)
        return {};
    const auto& cells = c->rows[static_cast<size_t>(row)];
    return static_cast<size_t>(column) < cells.size() ? cells[static_cast<size_t>(column)] : std::string();
}

void HeadlessWindow::DeleteAllRows(int id) {
    if (HeadlessControl* c = List(id)) {
        c->rows.clear();
        c->progress.clear();
        c->selectionMark = -1;
    }
}

int HeadlessWindow::SelectionMark(int id) const {
    const HeadlessControl* c = List(id);
    return c ? c->selectionMark : -1;
}

void HeadlessWindow::SetCellProgress(int id, int row, int column, int permille) {
    HeadlessControl* c = List(id);
    if (!c || row < 0 || row >= static_cast<int>(c->progress.size()) || column < 0)
        return;
    auto& cells = c->progress[static_cast<size_t>(row)];
    if (static_cast<size_t>(column) < cells.size())
        cells[static_cast<size_t>(column)] = permille < 0 ? -1 : std::min(permille, 1000);
}

int HeadlessWindow::CellProgress(int id, int row, int column) const {
    const HeadlessControl* c = List(id);
    if (!c || row < 0 || row >= static_cast<int>(c->progress.size()) || column < 0)
        return -1;
    const auto& cells = c->progress[static_cast<size_t>(row)];
    return static_cast<size_t>(column) < cells.size() ? cells[static_cast<size_t>(column)] : -1;
}

void HeadlessWindow::SetSelectionMark(int id, int row) {
    if (HeadlessControl* c = List(id))
        c->selectionMark = row;
}

bool HeadlessWindow::AppendSystemMenu(int command, const std::string& text) {
    if (!HasStyle(Template().style, dlg::DialogStyle::SystemMenu))
        return false;
    systemMenu_.push_back({0, ""});
    systemMenu_.push_back({command, text});
    return true;
}

void HeadlessWindow::SetIcon(int iconResource, bool large) {
    (large ? largeIcon_ : smallIcon_) = iconResource;
}

void HeadlessWindow::TypeInto(HeadlessControl& control, const std::string& typed) {
    std::string text = typed;
    // The limit stops typing, not the program's own texts (SetText is not limited).
    // Counted in characters, as an edit control does: a name is never cut inside a letter.
    if (control.textLimit > 0 && Utf8Length(text) > static_cast<size_t>(control.textLimit))
        text = std::string(Utf8Prefix(text, static_cast<size_t>(control.textLimit)));
    if (HasStyle(control.style, ControlStyle::UpperCase))
        text = Upper(text);
    control.text = text;
    control.selStart = control.selEnd = static_cast<int>(text.size());
    control.caretScrolled = true;
}

// ----------------------------------------------------------------------------------------------
// ScriptedResponder

std::vector<std::string> ScriptedResponder::BoxTexts() const {
    std::vector<std::string> texts;
    for (const BoxRecord& b : boxes)
        texts.push_back(b.request.text);
    return texts;
}

std::vector<MessageId> ScriptedResponder::BoxIds() const {
    std::vector<MessageId> ids;
    for (const BoxRecord& b : boxes)
        ids.push_back(b.request.id);
    return ids;
}

void ScriptedResponder::ClearRecords() {
    boxes.clear();
    menus.clear();
    fileDialogs.clear();
}

// ----------------------------------------------------------------------------------------------
// HeadlessBackend

HeadlessBackend::~HeadlessBackend() {
    for (auto& w : windows_)
        w->Dialog().AttachWindow(nullptr);
}

void HeadlessBackend::Post(Step step, std::function<bool()> when) {
    posted_.push_back(Posted{std::move(step), std::move(when)});
}

HeadlessWindow* HeadlessBackend::Top() {
    return windows_.empty() ? nullptr : windows_.back().get();
}

HeadlessWindow* HeadlessBackend::Find(const dlg::CDialog& dialog) {
    for (auto& w : windows_)
        if (&w->Dialog() == &dialog)
            return w.get();
    return nullptr;
}

HeadlessWindow* HeadlessBackend::FindByTemplate(int templateId) {
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
        if ((*it)->Template().id == templateId)
            return it->get();
    return nullptr;
}

int HeadlessBackend::OpenCount(int templateId) const {
    return static_cast<int>(std::count(opened_.begin(), opened_.end(), templateId));
}

HeadlessWindow& HeadlessBackend::MakeWindow(dlg::CDialog& dialog) {
    windows_.push_back(std::make_unique<HeadlessWindow>(dialog));
    opened_.push_back(dialog.Template().id);
    return *windows_.back();
}

void HeadlessBackend::Initialise(HeadlessWindow& window) {
    window.Dialog().AttachWindow(&window);
    ++inputDepth_;
    bool focusFirst = window.Dialog().DispatchInitDialog();
    --inputDepth_;
    if (focusFirst)
        window.SetFocus(window.FirstTabStop());
}

void HeadlessBackend::Destroy(HeadlessWindow& window) {
    dlg::CDialog& dialog = window.Dialog();
    ++inputDepth_;
    dialog.DispatchDestroy();
    --inputDepth_;
    dialog.AttachWindow(nullptr);
    auto it =
        std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.get() == &window; });
    if (it != windows_.end())
        windows_.erase(it);
}

void HeadlessBackend::Open(dlg::CDialog& dialog) {
    HeadlessWindow& window = MakeWindow(dialog);
    Initialise(window);
    if (inputDepth_ == 0)
        ReapEndedOpenWindows();
}

void HeadlessBackend::ReapEndedOpenWindows() {
    for (size_t i = windows_.size(); i-- > 0;) {
        if (i >= windows_.size())
            continue;
        HeadlessWindow& w = *windows_[i];
        if (!w.inModalLoop && w.Dialog().EndRequested())
            Destroy(w);
    }
}

void HeadlessBackend::RunInput(const std::function<void()>& action) {
    ++inputDepth_;
    action();
    --inputDepth_;
    if (inputDepth_ == 0)
        ReapEndedOpenWindows();
}

bool HeadlessBackend::DeliverPosted() {
    if (posted_.empty() || (posted_.front().when && !posted_.front().when()))
        return false;
    Step step = std::move(posted_.front().step);
    posted_.pop_front();
    RunInput(step);
    return true;
}

int HeadlessBackend::RunModal(dlg::CDialog& dialog) {
    HeadlessWindow& window = MakeWindow(dialog);
    window.inModalLoop = true;
    Initialise(window);
    while (!dialog.EndRequested()) {
        if (DeliverPosted())
            continue;
        if (!script_.empty()) {
            Step step = std::move(script_.front());
            script_.pop_front();
            RunInput(step);
            continue;
        }
        // Nobody is left to answer this dialog: close it as the user would, and say so.
        stalled_.push_back(dialog.Template().id);
        RunInput([&] { dialog.DispatchCommand(dlg::kIdCancel); });
        if (!dialog.EndRequested())
            dialog.EndDialog(dlg::kIdCancel);
    }
    Destroy(window);
    return dialog.Result();
}

MsgResult HeadlessBackend::ShowMessageBox(dlg::CDialog* owner, const MessageBoxRequest& request) {
    BoxRecord record;
    record.request = request;
    if (owner) {
        record.hasOwner = true;
        record.ownerTemplate = owner->Template().id;
        if (HeadlessWindow* w = Find(*owner)) {
            record.ownerFocus = w->GetFocus();
            if (const HeadlessControl* c = w->Control(record.ownerFocus))
                record.ownerFocusAllSelected = c->AllSelected();
        }
    }
    std::optional<MsgResult> answer;
    if (responder_.onBox)
        answer = responder_.onBox(record);
    if (!answer && !responder_.boxAnswers_.empty()) {
        answer = responder_.boxAnswers_.front();
        responder_.boxAnswers_.pop_front();
    }
    record.answer = answer.value_or(MsgResult::Ok);
    // A box with only OK cannot answer anything else.
    if (request.buttons == MsgButtons::Ok)
        record.answer = MsgResult::Ok;
    responder_.boxes.push_back(record);
    return record.answer;
}

int HeadlessBackend::TrackPopupMenu(dlg::CDialog& owner, const dlg::PopupMenu& menu) {
    MenuRecord record;
    record.menu = menu;
    record.ownerTemplate = owner.Template().id;
    int choice = 0;
    if (!responder_.menuChoices_.empty()) {
        choice = responder_.menuChoices_.front();
        responder_.menuChoices_.pop_front();
    } else if (responder_.onMenu) {
        choice = responder_.onMenu(record);
    }
    const dlg::MenuItem* item = choice ? menu.Find(choice) : nullptr;
    if (choice != 0 && (!item || item->grayed)) {
        record.refused = true; // a grayed entry cannot be chosen: the menu closes without a command
        choice = 0;
    }
    record.chosen = choice;
    responder_.menus.push_back(record);
    return choice;
}

bool HeadlessBackend::GetFileName(dlg::CDialog* /*owner*/, const dlg::FileDialogRequest& request,
                                  std::string& path) {
    FileRecord record;
    record.request = request;
    bool accepted = false;
    // The dialog stays open on a refused name and takes the next answer.
    while (!responder_.fileAnswers_.empty()) {
        FileAnswer answer = responder_.fileAnswers_.front();
        responder_.fileAnswers_.pop_front();
        if (!answer.typedName)
            break;
        std::string full = dlg::CompleteFileDialogPath(request, *answer.typedName);
        if (!dlg::FileDialogRefusal(request, full).empty()) {
            record.refusals.push_back(full);
            continue;
        }
        if (dlg::FileDialogAsksOverwrite(request, full)) {
            record.overwriteQuestions.push_back(full);
            if (!answer.confirmOverwrite)
                continue;
        }
        record.accepted = accepted = true;
        record.path = path = full;
        break;
    }
    responder_.fileDialogs.push_back(record);
    return accepted;
}

void HeadlessBackend::PumpMessages() {
    ++drains_;
    while (DeliverPosted()) {
    }
}

void HeadlessBackend::DialogObjectDestroyed(dlg::CDialog& dialog) {
    auto it = std::find_if(windows_.begin(), windows_.end(),
                           [&](const auto& w) { return &w->Dialog() == &dialog; });
    if (it != windows_.end())
        windows_.erase(it);
}

// ----------------------------------------------------------------------------------------------
// HeadlessDriver

HeadlessWindow& HeadlessDriver::Window() {
    HeadlessWindow* w = backend_.Top();
    if (!w) {
        std::fprintf(stderr, "HeadlessDriver: no dialog is open\n");
        std::abort();
    }
    return *w;
}

bool HeadlessDriver::Click(int id) {
    HeadlessWindow& w = Window();
    HeadlessControl* c = w.Control(id);
    if (!c || !c->enabled || !c->visible)
        return false;
    if (IsPushButton(*c)) {
        w.SetFocus(id);
        backend_.RunInput([&] { w.Dialog().DispatchCommand(id); });
        return true;
    }
    if (c->kind == ControlKind::RadioButton) {
        w.SetFocus(id);
        if (HasStyle(c->style, ControlStyle::AutoRadio))
            for (int other : w.RadioSet(id))
                w.SetCheck(other, other == id);
        backend_.RunInput([&] { w.Dialog().DispatchCommand(id); });
        return true;
    }
    return false;
}

bool HeadlessDriver::Type(int id, const std::string& text) {
    HeadlessWindow& w = Window();
    HeadlessControl* c = w.Control(id);
    if (!c || c->kind != ControlKind::EditField || !c->enabled || !c->visible ||
        HasStyle(c->style, ControlStyle::ReadOnly))
        return false;
    w.SetFocus(id);
    w.TypeInto(*c, text);
    return true;
}

bool HeadlessDriver::Focus(int id) {
    HeadlessWindow& w = Window();
    const HeadlessControl* c = w.Control(id);
    if (!c || !c->enabled || !c->visible || c->kind == ControlKind::GroupBox ||
        c->kind == ControlKind::StaticText || c->kind == ControlKind::Icon)
        return false;
    w.SetFocus(id);
    return true;
}

void HeadlessDriver::PressEnter() {
    HeadlessWindow& w = Window();
    const HeadlessControl* focused = w.Control(w.GetFocus());
    if (focused && IsPushButton(*focused)) {
        Click(focused->id);
        return;
    }
    int def = w.Template().DefaultButtonId();
    if (def != 0) {
        if (w.IsEnabled(def))
            backend_.RunInput([&] { w.Dialog().DispatchCommand(def); });
        return;
    }
    // No default button: the dialog manager sends IDOK, which ends the dialog by default.
    backend_.RunInput([&] { w.Dialog().DispatchCommand(dlg::kIdOk); });
}

void HeadlessDriver::PressEscape() {
    HeadlessWindow& w = Window();
    backend_.RunInput([&] { w.Dialog().DispatchCommand(dlg::kIdCancel); });
}

bool HeadlessDriver::PressKey(int virtualKey, bool control) {
    HeadlessWindow& w = Window();
    for (const dlg::Accelerator& a : w.Template().accelerators) {
        if (a.virtualKey != virtualKey || a.control != control)
            continue;
        if (a.focusControl != 0 && w.GetFocus() != a.focusControl)
            return false;
        const int command = a.command;
        backend_.RunInput([&] { w.Dialog().DispatchCommand(command); });
        return true;
    }
    return false;
}

void HeadlessDriver::CloseBox() {
    SystemMenu(dlg::kScClose);
}

bool HeadlessDriver::SystemMenu(int command) {
    HeadlessWindow& w = Window();
    const auto& menu = w.SystemMenu();
    bool present =
        std::any_of(menu.begin(), menu.end(), [&](const SystemMenuEntry& e) { return e.command == command; });
    if (!present || command == 0)
        return false;
    backend_.RunInput([&] {
        if (w.Dialog().DispatchSysCommand(command))
            return;
        // The window system's default handling.
        switch (command & 0xFFF0) {
        case dlg::kScClose:
            w.Dialog().DispatchCommand(dlg::kIdCancel);
            break;
        case dlg::kScMinimize:
            w.SetMinimized(true);
            break;
        case dlg::kScRestore:
            w.SetMinimized(false);
            break;
        default:
            break;
        }
    });
    return true;
}

bool HeadlessDriver::SelectRow(int listId, int row) {
    HeadlessWindow& w = Window();
    HeadlessControl* c = w.Control(listId);
    if (!c || c->kind != ControlKind::ListView || !c->enabled || !c->visible || row < 0 ||
        row >= static_cast<int>(c->rows.size()))
        return false;
    w.SetFocus(listId);
    w.SetSelectionMark(listId, row);
    return true;
}

bool HeadlessDriver::DoubleClick(int listId, int row, int column) {
    HeadlessWindow& w = Window();
    HeadlessControl* c = w.Control(listId);
    if (!c || c->kind != ControlKind::ListView || !c->enabled || !c->visible)
        return false;
    if (row < 0 || row >= static_cast<int>(c->rows.size()))
        row = -1; // the pointer is below the last row
    w.SetFocus(listId);
    if (row >= 0)
        w.SetSelectionMark(listId, row);
    backend_.RunInput([&] { w.Dialog().DispatchListDoubleClick(listId, row, column); });
    return true;
}

bool HeadlessDriver::RightClick(int listId, int row, int column) {
    HeadlessWindow& w = Window();
    HeadlessControl* c = w.Control(listId);
    if (!c || c->kind != ControlKind::ListView || !c->enabled || !c->visible)
        return false;
    if (row < 0 || row >= static_cast<int>(c->rows.size()))
        row = -1;
    w.SetFocus(listId);
    if (row >= 0)
        w.SetSelectionMark(listId, row); // a right-click selects the row under the pointer
    backend_.RunInput([&] { w.Dialog().DispatchListRightClick(listId, row, column); });
    return true;
}

std::string HeadlessDriver::Text(int id) {
    return Window().GetText(id);
}
bool HeadlessDriver::Checked(int id) {
    return Window().GetCheck(id);
}
bool HeadlessDriver::Enabled(int id) {
    return Window().IsEnabled(id);
}
bool HeadlessDriver::Visible(int id) {
    return Window().IsVisible(id);
}
int HeadlessDriver::FocusId() {
    return Window().GetFocus();
}

} // namespace velmora::headless
