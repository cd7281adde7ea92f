#pragma once
// The headless back end of the dialog layer: in-memory windows built from the templates, a test
// driver that acts as the user on the top window, and a scripted responder that records and
// answers every message box, popup menu and file dialog. No behaviour of the program lives
// here; the rules are the platform's: a disabled or hidden control takes no input, an auto
// radio button clears the rest of its set, Enter presses the focused push button or else the
// default button (command IDOK in a dialog without one), Escape and the close box send
// IDCANCEL, and a dialog ended inside a handler closes only when that handler has returned.
//
// Two ways to run a dialog:
//  - DoModal (RunModal): the loop takes the user's input from the script queued with Then();
//    when the script runs out while a dialog waits, that is a stall: it is counted and the
//    dialog is closed with its close box (forced to IDCANCEL if it refuses).
//  - Open(): builds the window and runs OnInitDialog without a loop, so a test acts step by step
//    with the driver; the window closes (OnDestroy) once an action has ended it and returned.
// Input posted with Post() sits in the message queue: PumpMessages (the job routines' drains)
// and every modal loop deliver it, each step once its condition holds.

#include "platform/dialog/Dialog.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::headless {

struct HeadlessControl {
    const dlg::ControlTemplate* tmpl = nullptr;
    int id = dlg::kNoControlId;
    dlg::ControlKind kind = dlg::ControlKind::StaticText;
    dlg::ControlStyle style = dlg::ControlStyle::None;
    std::string text;
    std::vector<std::string> textHistory; // every text the program set, in order
    bool enabled = true;
    bool visible = true;
    bool checked = false;
    int textLimit = 0; // 0: no limit set
    int selStart = 0;  // selection [selStart, selEnd) of an entry field
    int selEnd = 0;
    bool caretScrolled = false; // ScrollCaret since the last change of text or selection
    // List view
    struct Column {
        std::string header;
        int width = 0;
    };
    std::vector<Column> columns;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::vector<int>> progress; // per cell as rows: the bar's permille, -1 none
    int selectionMark = -1;

    bool AllSelected() const { return selStart == 0 && selEnd == static_cast<int>(text.size()); }
};

struct SystemMenuEntry {
    int command = 0; // 0: separator
    std::string text;
};

class HeadlessWindow : public dlg::IDialogWindow {
public:
    explicit HeadlessWindow(dlg::CDialog& dialog);

    dlg::CDialog& Dialog() const { return dialog_; }
    const dlg::DialogTemplate& Template() const { return dialog_.Template(); }
    HeadlessControl* Control(int id);
    const HeadlessControl* Control(int id) const;
    std::vector<HeadlessControl>& Controls() { return controls_; }
    const std::vector<SystemMenuEntry>& SystemMenu() const { return systemMenu_; }
    int LargeIcon() const { return largeIcon_; }
    int SmallIcon() const { return smallIcon_; }
    bool Minimized() const { return minimized_; }
    void SetMinimized(bool minimized) { minimized_ = minimized; }
    // The ids of the radio buttons in the set of `id` (from its first-of-set to the next group).
    std::vector<int> RadioSet(int id) const;
    // The first enabled, visible control with a tab stop, or 0.
    int FirstTabStop() const;
    bool inModalLoop = false; // run by RunModal (else opened with Open)

    // IDialogWindow
    void SetCaption(const std::string& text) override {
        caption_ = text;
        captionHistory.push_back(text);
    }
    std::vector<std::string> captionHistory; // every caption the program set, in order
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
    int GetFocus() const override { return focus_; }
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
    int CellProgress(int id, int row, int column) const; // -1: no bar
    bool AppendSystemMenu(int command, const std::string& text) override;
    void SetIcon(int iconResource, bool large) override;
    void EndRequested(int /*result*/) override {}

    // What the user's typing does to an entry field: the text limit, then upper case.
    void TypeInto(HeadlessControl& control, const std::string& typed);
    void SetSelectionMark(int id, int row);

private:
    HeadlessControl* List(int id);
    const HeadlessControl* List(int id) const;

    dlg::CDialog& dialog_;
    std::string caption_;
    std::vector<HeadlessControl> controls_;
    std::vector<SystemMenuEntry> systemMenu_;
    int focus_ = 0;
    int largeIcon_ = 0;
    int smallIcon_ = 0;
    bool minimized_ = false;
};

// One message box as the program asked for it (its identity in request.id), with what the
// responder answered.
struct BoxRecord {
    MessageBoxRequest request; // caption resolved
    bool hasOwner = false;
    int ownerTemplate = 0;              // the owner's dialog template id
    int ownerFocus = 0;                 // the control that had the focus in the owner when the box showed
    bool ownerFocusAllSelected = false; // that control's whole text was selected
    MsgResult answer = MsgResult::Ok;
};

struct MenuRecord {
    dlg::PopupMenu menu;
    int ownerTemplate = 0;
    int chosen = 0;       // the command returned (0: dismissed)
    bool refused = false; // the script picked a grayed or missing entry
};

struct FileAnswer {
    std::optional<std::string> typedName; // nullopt: Cancel
    bool confirmOverwrite = true;         // the answer to "replace the existing file?"
};

struct FileRecord {
    dlg::FileDialogRequest request;
    std::vector<std::string> refusals; // names the dialog refused (it stayed open)
    std::vector<std::string> overwriteQuestions;
    bool accepted = false;
    std::string path;
};

class ScriptedResponder {
public:
    // Message boxes: answered by onBox when it returns a value, else by the queue, else OK.
    void QueueBoxAnswer(MsgResult answer) { boxAnswers_.push_back(answer); }
    std::function<std::optional<MsgResult>(const BoxRecord&)> onBox;
    std::vector<BoxRecord> boxes;
    std::vector<std::string> BoxTexts() const;
    std::vector<MessageId> BoxIds() const;
    void ClearRecords();

    // Popup menus: the queued command (0: dismiss), else onMenu, else dismissed.
    void QueueMenuChoice(int command) { menuChoices_.push_back(command); }
    std::function<int(const MenuRecord&)> onMenu;
    std::vector<MenuRecord> menus;

    // File dialogs: the queued answers in order; without one the dialog is cancelled.
    void QueueFileAnswer(FileAnswer answer) { fileAnswers_.push_back(std::move(answer)); }
    void QueueFileName(const std::string& typedName) { QueueFileAnswer(FileAnswer{typedName, true}); }
    void QueueFileCancel() { QueueFileAnswer(FileAnswer{std::nullopt, true}); }
    std::vector<FileRecord> fileDialogs;

private:
    friend class HeadlessBackend;
    std::deque<MsgResult> boxAnswers_;
    std::deque<int> menuChoices_;
    std::deque<FileAnswer> fileAnswers_;
};

class HeadlessBackend : public dlg::IDialogBackend {
public:
    using Step = std::function<void()>;

    HeadlessBackend() = default;
    ~HeadlessBackend() override;

    ScriptedResponder& Responder() { return responder_; }

    // Input for a modal loop that waits for the user, taken in order.
    void Then(Step step) { script_.push_back(std::move(step)); }
    // Input in the message queue, delivered by the first drain or modal loop at which `when`
    // holds (no condition: the next one). Posted steps keep their order.
    void Post(Step step, std::function<bool()> when = {});
    size_t PendingScript() const { return script_.size(); }
    size_t PendingPosted() const { return posted_.size(); }
    int Stalls() const { return static_cast<int>(stalled_.size()); }
    const std::vector<int>& StalledTemplates() const { return stalled_; }
    int Drains() const { return drains_; }

    // Builds the window and runs OnInitDialog without a loop (see above).
    void Open(dlg::CDialog& dialog);

    // Open windows, bottom (the first opened) to top.
    HeadlessWindow* Top();
    HeadlessWindow* Find(const dlg::CDialog& dialog);
    HeadlessWindow* FindByTemplate(int templateId);
    size_t WindowCount() const { return windows_.size(); }
    // How many times a dialog of this template was opened.
    int OpenCount(int templateId) const;

    // IDialogBackend
    int RunModal(dlg::CDialog& dialog) override;
    MsgResult ShowMessageBox(dlg::CDialog* owner, const MessageBoxRequest& request) override;
    int TrackPopupMenu(dlg::CDialog& owner, const dlg::PopupMenu& menu) override;
    bool GetFileName(dlg::CDialog* owner, const dlg::FileDialogRequest& request, std::string& path) override;
    void PumpMessages() override;
    void DialogObjectDestroyed(dlg::CDialog& dialog) override;

    // Used by the driver: runs one user action; at the outermost level closes the windows
    // opened with Open() that the action ended.
    void RunInput(const std::function<void()>& action);

private:
    HeadlessWindow& MakeWindow(dlg::CDialog& dialog);
    void Initialise(HeadlessWindow& window);
    void Destroy(HeadlessWindow& window);
    void ReapEndedOpenWindows();
    bool DeliverPosted();

    struct Posted {
        Step step;
        std::function<bool()> when;
    };
    ScriptedResponder responder_;
    std::vector<std::unique_ptr<HeadlessWindow>> windows_;
    std::deque<Step> script_;
    std::deque<Posted> posted_;
    std::vector<int> stalled_;
    std::vector<int> opened_;
    int inputDepth_ = 0;
    int drains_ = 0;
};

// The user at the keyboard and mouse, acting on the top window. Every action returns false when
// the platform would not take it (no such control, disabled, hidden, wrong kind).
class HeadlessDriver {
public:
    explicit HeadlessDriver(HeadlessBackend& backend) : backend_(backend) {}

    HeadlessWindow& Window(); // the top window (the test fails loudly when there is none)

    bool Click(int id);                         // push button or radio button
    bool Type(int id, const std::string& text); // focus the field, replace its text by typing
    bool Focus(int id);                         // click into / tab to a control
    void PressEnter();
    void PressEscape();
    // A key of the window's accelerator table (kVkDelete, 'O', ...), with Ctrl or without; false
    // when the window has no such accelerator or its focus control does not have the focus.
    bool PressKey(int virtualKey, bool control = false);
    void CloseBox();              // the title bar's close box
    bool SystemMenu(int command); // choose a system-menu entry
    bool SelectRow(int listId, int row);
    // The row is the one under the pointer; one outside the rows hits none (-1).
    bool DoubleClick(int listId, int row, int column);
    bool RightClick(int listId, int row, int column);

    // Reads of the top window.
    std::string Text(int id);
    bool Checked(int id);
    bool Enabled(int id);
    bool Visible(int id);
    int FocusId();

private:
    HeadlessBackend& backend_;
};

} // namespace velmora::headless
