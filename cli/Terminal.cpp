#include "cli/Terminal.h"

#include "cli/Interrupt.h"
#include "core/Format.h"
#include "platform/Console.h"
#include "platform/Utf8.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace velmora::cli {

using dlg::ControlKind;
using dlg::ControlStyle;

namespace {

// Lower bound for the cells of a new row. SetCell only ever widens a row, so the progress display
// receives rows of at least this many cells even if no column was inserted.
constexpr int kJobListColumns = 8;

bool IsMainWindow(const dlg::CDialog& dialog) {
    return dialog.Template().id == res::IDD_VELMORATOOL_DIALOG;
}

std::string Upper(std::string text) {
    // The cast matters: std::toupper is undefined for a negative char, which a byte above 7F hex.
    // can be.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Returns null for a box without an icon; PrintBox then adds nothing to the caption.
const char* IconName(MsgIcon icon) {
    switch (icon) {
    case MsgIcon::Information:
        return "information";
    case MsgIcon::Warning:
        return "warning";
    case MsgIcon::Error:
        return "error";
    case MsgIcon::Question:
        return "question";
    case MsgIcon::None:
        break;
    }
    return nullptr;
}

// True when the caption already says what the icon would, as "Error" does for the error icon:
// one of its words is the icon's word, in either case.
bool CaptionSays(const std::string& caption, const char* word) {
    const std::string wanted = Upper(word);
    std::string current;
    // The loop runs one step past the end so that the end of the caption closes the last word like
    // a space does. "Read error" gives READ at the space and ERROR at the end, which matches
    // "error"; "Errors" does not match, as whole words are compared.
    for (size_t i = 0; i <= caption.size(); ++i) {
        if (i < caption.size() && std::isalpha(static_cast<unsigned char>(caption[i]))) {
            current += static_cast<char>(std::toupper(static_cast<unsigned char>(caption[i])));
            continue;
        }
        if (current == wanted)
            return true;
        current.clear();
    }
    return false;
}

// A box's text with "\r\n" and "\n" both as line breaks, and without a trailing one.
std::vector<std::string> BoxLines(const std::string& text) {
    // Starting with one empty line, and never dropping the last one left below, guarantees that
    // PrintBox can use lines[0] even for an empty text.
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        // The '\r' of a pair is skipped and its '\n' makes the break, so a pair counts once; a
        // '\r' on its own still breaks the line. "a\r\nb\n" becomes a, b and an empty line, which
        // is then removed.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        if (text[i] == '\n' || text[i] == '\r')
            lines.emplace_back();
        else
            lines.back() += text[i];
    }
    while (lines.size() > 1 && lines.back().empty())
        lines.pop_back();
    return lines;
}

} // namespace

// --- TerminalWindow ---------------------------------------------------------------------------

TerminalWindow::TerminalWindow(TerminalBackend& backend, dlg::CDialog& dialog)
    : backend_(backend), dialog_(dialog) {
    const dlg::DialogTemplate& t = dialog.Template();
    caption_ = t.caption ? t.caption : "";
    for (const dlg::ControlTemplate& c : t.controls) {
        if (c.id == dlg::kNoControlId)
            continue;
        TerminalControl control;
        control.tmpl = &c;
        control.text = c.text ? c.text : "";
        control.enabled = !HasStyle(c.style, ControlStyle::Disabled);
        control.visible = !HasStyle(c.style, ControlStyle::Hidden);
        controls_[c.id] = control;
        order_.push_back(c.id);
    }
}

TerminalControl* TerminalWindow::Control(int id) {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : &it->second;
}

const TerminalControl* TerminalWindow::Control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : &it->second;
}

std::vector<int> TerminalWindow::RadioSet(int id) const {
    // A set runs from the radio button that starts a group up to the next control that does.
    const auto& controls = dialog_.Template().controls;
    std::vector<int> set;
    auto it = std::find_if(controls.begin(), controls.end(),
                           [id](const dlg::ControlTemplate& c) { return c.id == id; });
    if (it == controls.end() || it->kind != ControlKind::RadioButton)
        return set;
    auto first = it;
    while (first != controls.begin() && !HasStyle(first->style, ControlStyle::Group))
        --first;
    for (auto c = first; c != controls.end(); ++c) {
        if (c != first && HasStyle(c->style, ControlStyle::Group))
            break;
        if (c->kind == ControlKind::RadioButton)
            set.push_back(c->id);
    }
    return set;
}

// Uses order_, which keeps the template's order. The result is 0 when no control can take the
// focus.
int TerminalWindow::FirstTabStop() const {
    for (int id : order_) {
        const TerminalControl& c = controls_.at(id);
        if (HasStyle(c.tmpl->style, ControlStyle::TabStop) && c.enabled && c.visible)
            return id;
    }
    return 0;
}

void TerminalWindow::SetText(int id, const std::string& text) {
    TerminalControl* c = Control(id);
    if (!c || c->tmpl->kind == ControlKind::ListView)
        return;
    const bool upper =
        c->tmpl->kind == ControlKind::EditField && HasStyle(c->tmpl->style, ControlStyle::UpperCase);
    c->text = upper ? Upper(text) : text;
    if (id == res::IDC_STATUSLINE && IsMainWindow(dialog_))
        backend_.MainStatusChanged(c->text);
}

std::string TerminalWindow::GetText(int id) const {
    const TerminalControl* c = Control(id);
    return c ? c->text : std::string();
}

// Changes this one button only. Clearing the others of its group is done by TerminalUser::Click.
void TerminalWindow::SetCheck(int id, bool checked) {
    if (TerminalControl* c = Control(id); c && c->tmpl->kind == ControlKind::RadioButton)
        c->checked = checked;
}

bool TerminalWindow::GetCheck(int id) const {
    const TerminalControl* c = Control(id);
    return c && c->checked;
}

void TerminalWindow::Enable(int id, bool enabled) {
    if (TerminalControl* c = Control(id)) {
        c->enabled = enabled;
        // Reported on each call, even if the state stays the same; the backend reads the start and
        // end of a run from these calls.
        if (IsMainWindow(dialog_))
            backend_.MainControlEnabled(id, enabled);
    }
}

bool TerminalWindow::IsEnabled(int id) const {
    const TerminalControl* c = Control(id);
    return c && c->enabled;
}

void TerminalWindow::Show(int id, bool visible) {
    if (TerminalControl* c = Control(id))
        c->visible = visible;
}

bool TerminalWindow::IsVisible(int id) const {
    const TerminalControl* c = Control(id);
    return c && c->visible;
}

void TerminalWindow::SetTextLimit(int id, int maxChars) {
    if (TerminalControl* c = Control(id))
        c->textLimit = maxChars;
}

void TerminalWindow::InsertColumn(int id, int column, const std::string& /*header*/, int /*widthPixels*/) {
    // Only the number of columns is kept: inserting column 4 into an empty list makes it 5. Rows
    // already present are not widened; SetCell does that when needed.
    if (TerminalControl* c = Control(id); c && c->tmpl->kind == ControlKind::ListView)
        c->columns = std::max(c->columns, column + 1);
}

int TerminalWindow::RowCount(int id) const {
    const TerminalControl* c = Control(id);
    return c && c->tmpl->kind == ControlKind::ListView ? static_cast<int>(c->rows.size()) : 0;
}

void TerminalWindow::InsertRow(int id, int row, const std::string& firstColumnText) {
    TerminalControl* c = Control(id);
    if (!c || c->tmpl->kind != ControlKind::ListView)
        return;
    // An index outside the list is moved to the nearest end, so row 99 in a list of three rows
    // appends at index 3.
    row = std::clamp(row, 0, static_cast<int>(c->rows.size()));
    std::vector<std::string> cells(static_cast<size_t>(std::max(c->columns, kJobListColumns)));
    cells[0] = firstColumnText;
    c->rows.insert(c->rows.begin() + row, cells);
    ListChanged(id);
}

void TerminalWindow::SetCell(int id, int row, int column, const std::string& text) {
    TerminalControl* c = Control(id);
    if (!c || c->tmpl->kind != ControlKind::ListView || row < 0 || row >= static_cast<int>(c->rows.size()) ||
        column < 0)
        return;
    auto& cells = c->rows[static_cast<size_t>(row)];
    // Writing beyond the row's last cell widens the row; the cells in between stay empty.
    if (column >= static_cast<int>(cells.size()))
        cells.resize(static_cast<size_t>(column) + 1);
    // An unchanged cell sends no notification, so rewriting the same text does not reach the
    // progress display.
    if (cells[static_cast<size_t>(column)] == text)
        return;
    cells[static_cast<size_t>(column)] = text;
    ListChanged(id);
}

std::string TerminalWindow::GetCell(int id, int row, int column) const {
    const TerminalControl* c = Control(id);
    if (!c || row < 0 || row >= static_cast<int>(c->rows.size()) || column < 0)
        return {};
    const auto& cells = c->rows[static_cast<size_t>(row)];
    return column < static_cast<int>(cells.size()) ? cells[static_cast<size_t>(column)] : std::string();
}

void TerminalWindow::DeleteAllRows(int id) {
    if (TerminalControl* c = Control(id); c && !c->rows.empty()) {
        c->rows.clear();
        ListChanged(id);
    }
}

// Nobody selects rows on the terminal.
int TerminalWindow::SelectionMark(int /*id*/) const {
    return -1;
}

// Adds no entry. The result only tells whether the dialog's style has a system menu to append to.
bool TerminalWindow::AppendSystemMenu(int /*command*/, const std::string& /*text*/) {
    return HasStyle(dialog_.Template().style, dlg::DialogStyle::SystemMenu);
}

// Passes on all rows, not just the changed one, and only for the job list of the main window.
// Callers have already found the control, so at() cannot fail.
void TerminalWindow::ListChanged(int id) {
    if (id == res::IDC_JOBLIST && IsMainWindow(dialog_))
        backend_.MainRowsChanged(controls_.at(id).rows);
}

// --- TerminalUser -----------------------------------------------------------------------------

bool TerminalUser::Click(int id) {
    TerminalControl* c = window_.Control(id);
    if (!c || !c->enabled || !c->visible)
        return false;
    const ControlKind kind = c->tmpl->kind;
    if (kind == ControlKind::RadioButton) {
        // The check marks move before the command is dispatched, so the handler already reads the
        // new choice. Without the AutoRadio style they are left to the handler.
        if (HasStyle(c->tmpl->style, ControlStyle::AutoRadio))
            for (int other : window_.RadioSet(id))
                window_.SetCheck(other, other == id);
    } else if (kind != ControlKind::PushButton && kind != ControlKind::DefPushButton) {
        return false;
    }
    window_.SetFocus(id);
    // The handler runs to its end inside this call, including any dialog it opens, so the next
    // action of the plan starts only after that dialog has closed.
    window_.Dialog().DispatchCommand(id);
    return true;
}

bool TerminalUser::Type(int id, const std::string& text) {
    TerminalControl* c = window_.Control(id);
    if (!c || !c->enabled || !c->visible || c->tmpl->kind != ControlKind::EditField)
        return false;
    window_.SetFocus(id);
    std::string typed = text;
    // The field takes no more characters than its limit allows, as typing does.
    if (c->textLimit > 0 && Utf8Length(typed) > static_cast<size_t>(c->textLimit))
        typed = std::string(Utf8Prefix(typed, static_cast<size_t>(c->textLimit)));
    window_.SetText(id, typed);
    return true;
}

void TerminalUser::PressEnter() {
    const TerminalControl* focused = window_.Control(window_.GetFocus());
    if (focused && (focused->tmpl->kind == ControlKind::PushButton ||
                    focused->tmpl->kind == ControlKind::DefPushButton)) {
        window_.Dialog().DispatchCommand(window_.GetFocus());
        return;
    }
    const int def = window_.Dialog().Template().DefaultButtonId();
    window_.Dialog().DispatchCommand(def != 0 ? def : dlg::kIdOk);
}

void TerminalUser::PressEscape() {
    window_.Dialog().DispatchCommand(dlg::kIdCancel);
}

// --- TerminalBackend --------------------------------------------------------------------------

TerminalBackend::TerminalBackend(TerminalOptions options)
    : options_(options), progress_(options.out, options.liveProgress) {}

// Plans for one template queue up: the first opening of that dialog takes the first plan, the
// second opening the next.
void TerminalBackend::Plan(int templateId, std::vector<UserAction> actions) {
    plans_[templateId].push_back(std::move(actions));
}

void TerminalBackend::PlanFileName(std::string typedName) {
    fileNames_.push_back(std::move(typedName));
}

bool TerminalBackend::Shown(MessageId id) const {
    return std::any_of(boxes_.begin(), boxes_.end(), [id](const ShownBox& b) { return b.request.id == id; });
}

// Throws at most once per backend, since stopping_ is not reset. Handlers running during the
// unwinding may pump messages again without a second exception.
void TerminalBackend::CheckStop() {
    if (!stopping_ && StopRequested()) {
        stopping_ = true; // the destruction steps that follow must run to the end
        throw TerminalStop{};
    }
}

// The order matters: the destroy handler may still use the window, so it runs before the window is
// detached and freed. pop_back also requires that `dialog` is the innermost open one.
void TerminalBackend::Close(dlg::CDialog& dialog) {
    dialog.DispatchDestroy();
    dialog.AttachWindow(nullptr);
    windows_.pop_back();
}

int TerminalBackend::RunModal(dlg::CDialog& dialog) {
    windows_.push_back(std::make_unique<TerminalWindow>(*this, dialog));
    TerminalWindow& window = *windows_.back();
    dialog.AttachWindow(&window);
    const int templateId = dialog.Template().id;
    try {
        if (dialog.DispatchInitDialog())
            window.SetFocus(window.FirstTabStop());
        std::vector<UserAction> actions;
        bool planned = false;
        if (auto it = plans_.find(templateId); it != plans_.end() && !it->second.empty()) {
            actions = std::move(it->second.front());
            it->second.pop_front();
            planned = true;
        }
        TerminalUser user(*this, window);
        for (UserAction& action : actions) {
            if (dialog.EndRequested() || !action(user))
                break;
        }
        if (!dialog.EndRequested()) {
            // The user's entries were refused (the dialog said why) or nothing was planned:
            // close it the way the user would, with Escape.
            if (planned)
                leftOpen_.insert(templateId);
            dialog.DispatchCommand(dlg::kIdCancel);
            if (!dialog.EndRequested())
                dialog.EndDialog(dlg::kIdCancel);
        }
    } catch (const TerminalStop&) {
        if (windows_.size() > 1) {
            Close(dialog);
            throw; // on to the outermost window, whose destruction releases the port
        }
        interrupted_ = true;
        progress_.Finish();
        const int signal = TerminationSignal();
        PrintText(options_.err, "\nvelmora: stopped by %s; releasing the port.\n", StopSignalName(signal));
        dialog.EndDialog(dlg::kIdCancel);
    }
    Close(dialog);
    progress_.Finish();
    return dialog.Result();
}

void TerminalBackend::PrintBox(const MessageBoxRequest& request) {
    progress_.Detach();
    std::fflush(options_.out);
    const std::vector<std::string> lines = BoxLines(request.text);
    const char* icon = IconName(request.icon);
    std::string head = request.caption;
    if (icon && !CaptionSays(request.caption, icon))
        head += std::string(" (") + icon + ")";
    // A box's text may carry a file name: its control characters are shown, never sent.
    PrintText(options_.err, "%s: %s\n", TerminalText(head).c_str(), TerminalText(lines[0]).c_str());
    for (size_t i = 1; i < lines.size(); ++i)
        PrintText(options_.err, lines[i].empty() ? "\n" : "    %s\n", TerminalText(lines[i]).c_str());
    const std::string hint = FixHint(request.id, hintFacts_ ? hintFacts_() : HintFacts{});
    if (!hint.empty())
        PrintText(options_.err, "    %s\n", TerminalText(hint).c_str());
    std::fflush(options_.err);
}

MsgResult TerminalBackend::AskOkCancel() {
    if (options_.assumeYes) {
        PrintText(options_.err, "    -> OK (--yes)\n");
        return MsgResult::Ok;
    }
    if (!options_.canAsk) {
        PrintText(options_.err, "    -> Cancel: there is no terminal to ask. Pass --yes to answer OK.\n");
        return MsgResult::Cancel;
    }
    for (;;) {
        PrintText(options_.err, "    OK or Cancel? [o/c] ");
        std::fflush(options_.err);
        char line[64];
        errno = 0;
        if (!std::fgets(line, sizeof line, options_.in)) {
            const bool interrupted = errno == EINTR;
            std::clearerr(options_.in);
            PrintText(options_.err, "\n");
            if (interrupted)
                CheckStop();
            return MsgResult::Cancel; // end of input closes the box
        }
        std::string answer(line);
        while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back())))
            answer.pop_back();
        answer = Upper(answer);
        if (answer == "O" || answer == "OK" || answer == "Y" || answer == "YES")
            return MsgResult::Ok;
        if (answer == "C" || answer == "CANCEL" || answer == "N" || answer == "NO")
            return MsgResult::Cancel;
    }
}

MsgResult TerminalBackend::ShowMessageBox(dlg::CDialog* /*owner*/, const MessageBoxRequest& request) {
    // Only a question waits for the user; an OK box may be one of the messages before a fatal
    // exit, which must not be turned into an unwinding that resets the TAP mid-cycle.
    if (request.buttons == MsgButtons::OkCancel)
        CheckStop();
    PrintBox(request);
    MsgResult answer = MsgResult::Ok;
    if (request.buttons == MsgButtons::OkCancel)
        answer = AskOkCancel();
    // Recorded only once answered: a question cut short by a stop does not appear among the boxes.
    boxes_.push_back(ShownBox{request, answer});
    return answer;
}

int TerminalBackend::TrackPopupMenu(dlg::CDialog& /*owner*/, const dlg::PopupMenu& /*menu*/) {
    return 0;
}

bool TerminalBackend::GetFileName(dlg::CDialog* /*owner*/, const dlg::FileDialogRequest& request,
                                  std::string& path) {
    if (fileNames_.empty())
        return false;
    const std::string typed = fileNames_.front();
    fileNames_.pop_front();
    const std::string full = dlg::CompleteFileDialogPath(request, typed);
    const std::string refusal = dlg::FileDialogRefusal(request, full);
    if (!refusal.empty()) {
        progress_.Detach();
        PrintText(options_.err, "%s: %s\n", TerminalText(request.title).c_str(),
                  TerminalText(refusal).c_str());
        return false;
    }
    // The overwrite question is answered yes: the user named this very file.
    path = full;
    return true;
}

void TerminalBackend::PumpMessages() {
    CheckStop();
}

void TerminalBackend::MainRowsChanged(const std::vector<std::vector<std::string>>& rows) {
    progress_.RowsChanged(rows);
}

void TerminalBackend::MainStatusChanged(const std::string& text) {
    progress_.StatusChanged(text);
}

// The main window disables its execute button for the length of a run, so disabling marks the
// start and the next enabling the end. Enabling it before any run is ignored. Session::RunOutcome
// needs both marks before it looks at the jobs.
void TerminalBackend::MainControlEnabled(int id, bool enabled) {
    if (id != res::IDC_EXECUTEJOBLIST)
        return;
    if (!enabled)
        runStarted_ = true;
    else if (runStarted_)
        runEnded_ = true;
}

} // namespace velmora::cli
