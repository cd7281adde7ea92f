#pragma once
// The terminal back end of the dialog layer, used by the velmora command. The program's dialogs
// run on it unchanged; the back end stands in for the user at the screen:
//
//  - what the user does in a dialog is planned beforehand, per dialog template, as a list of
//    actions (click, type, Enter, Escape) that RunModal performs in order once the dialog has
//    opened. A dialog that is still open when its actions have run (a check refused the entry)
//    is closed with Escape and reported as left open; a dialog nobody planned for is closed at
//    once;
//  - message boxes print their caption and text on stderr (with the icon's word where the
//    caption does not say it), and after a box that names a setting to fix, one line with the
//    velmora command that fixes it (cli/Hints.h). An OK/Cancel box is answered OK by --yes,
//    else asked on the terminal, else (no terminal to ask) answered Cancel with a hint;
//  - the open and save file dialogs take the planned names, with the platform's rules for
//    folders, missing files and default extensions;
//  - the main window's job list view and status line are drawn as progress lines on stdout
//    (cli/Progress.h);
//  - Ctrl-C, SIGTERM and the other stop signals (platform/StopSignals.h) are acted on where the
//    program asks the user (an OK/Cancel box) or drains its queue, or where a flash write that
//    held them back ends: the back end throws TerminalStop there, and the outermost RunModal
//    catches it and runs the window's destruction steps, which reset the TAP and release the
//    port.

#include "cli/Hints.h"
#include "cli/Progress.h"
#include "platform/dialog/Dialog.h"

#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace velmora::cli {

// Unwinds the program's handlers from the point where a Ctrl-C stop was acted on up to the
// outermost modal loop. Only the terminal back end throws it, and only it catches it: the job
// routines in between hold their files and buffers in owning objects, so unwinding closes the
// files and frees the buffers on the way.
struct TerminalStop {};

struct TerminalOptions {
    bool assumeYes = false;    // --yes: OK/Cancel boxes answered OK
    bool canAsk = false;       // stdin is a terminal: OK/Cancel boxes are asked there
    bool liveProgress = false; // stdout is a terminal: progress redrawn in place
    std::FILE* out = stdout;   // progress lines
    std::FILE* err = stderr;   // message boxes and prompts
    std::FILE* in = stdin;     // answers to prompts
};

struct TerminalControl {
    const dlg::ControlTemplate* tmpl = nullptr;
    std::string text;
    bool enabled = true;
    bool visible = true;
    bool checked = false;
    int textLimit = 0;
    int columns = 0;
    std::vector<std::vector<std::string>> rows;
};

class TerminalBackend;

class TerminalWindow : public dlg::IDialogWindow {
public:
    TerminalWindow(TerminalBackend& backend, dlg::CDialog& dialog);

    dlg::CDialog& Dialog() const { return dialog_; }
    TerminalControl* Control(int id);
    const TerminalControl* Control(int id) const;
    std::vector<int> RadioSet(int id) const;
    int FirstTabStop() const;

    void SetCaption(const std::string& text) override { caption_ = text; }
    std::string Caption() const override { return caption_; }
    void SetText(int id, const std::string& text) override;
    std::string GetText(int id) const override;
    void SetCheck(int id, bool checked) override;
    bool GetCheck(int id) const override;
    void Enable(int id, bool enabled) override;
    bool IsEnabled(int id) const override;
    void Show(int id, bool visible) override;
    bool IsVisible(int id) const override;
    void SetFocus(int id) override { focus_ = id; }
    int GetFocus() const override { return focus_; }
    void SelectText(int /*id*/, int /*start*/, int /*end*/) override {}
    void ScrollCaret(int /*id*/) override {}
    void SetTextLimit(int id, int maxChars) override;
    void InsertColumn(int id, int column, const std::string& header, int widthPixels) override;
    int RowCount(int id) const override;
    void InsertRow(int id, int row, const std::string& firstColumnText) override;
    void SetCell(int id, int row, int column, const std::string& text) override;
    std::string GetCell(int id, int row, int column) const override;
    void DeleteAllRows(int id) override;
    int SelectionMark(int id) const override;
    bool AppendSystemMenu(int command, const std::string& text) override;
    void SetIcon(int /*iconResource*/, bool /*large*/) override {}
    void EndRequested(int /*result*/) override {}

private:
    void ListChanged(int id);

    TerminalBackend& backend_;
    dlg::CDialog& dialog_;
    std::string caption_;
    std::map<int, TerminalControl> controls_;
    std::vector<int> order_; // control ids in template order
    int focus_ = 0;
};

// The user's hands on one open dialog. Each action returns false when the platform would not
// take it (no such control, disabled, hidden).
class TerminalUser {
public:
    TerminalUser(TerminalBackend& backend, TerminalWindow& window) : backend_(backend), window_(window) {}

    bool Click(int id);                         // push button or radio button
    bool Type(int id, const std::string& text); // replaces the field's text as typing does
    void PressEnter();
    void PressEscape();
    std::string Text(int id) const { return window_.GetText(id); }
    bool Checked(int id) const { return window_.GetCheck(id); }
    bool Enabled(int id) const { return window_.IsEnabled(id); }
    TerminalWindow& Window() { return window_; }

private:
    TerminalBackend& backend_;
    TerminalWindow& window_;
};

// One planned action; returning false ends the dialog's plan there.
using UserAction = std::function<bool(TerminalUser&)>;

// One box as it was shown (its identity in request.id) and the answer it was given.
struct ShownBox {
    MessageBoxRequest request;
    MsgResult answer = MsgResult::Ok;
};

class TerminalBackend : public dlg::IDialogBackend {
public:
    explicit TerminalBackend(TerminalOptions options);

    // The actions for the next opening of a dialog built from `templateId`.
    void Plan(int templateId, std::vector<UserAction> actions);
    // The name typed into the next file dialog.
    void PlanFileName(std::string typedName);
    // What the fix hints after a box may say about the command (none: a real port, nothing set).
    void SetHintFacts(std::function<HintFacts()> facts) { hintFacts_ = std::move(facts); }

    const std::vector<ShownBox>& Boxes() const { return boxes_; }
    // A box with identity `id` was shown.
    bool Shown(MessageId id) const;
    // A planned dialog that its actions did not end (its check refused an entry).
    bool LeftOpen(int templateId) const { return leftOpen_.count(templateId) != 0; }
    // A Ctrl-C stop unwound the outermost dialog.
    bool Interrupted() const { return interrupted_; }
    // The main window's editing buttons were locked by a run, and unlocked again at its end.
    bool RunStarted() const { return runStarted_; }
    bool RunEnded() const { return runEnded_; }
    ProgressRenderer& Progress() { return progress_; }

    int RunModal(dlg::CDialog& dialog) override;
    MsgResult ShowMessageBox(dlg::CDialog* owner, const MessageBoxRequest& request) override;
    int TrackPopupMenu(dlg::CDialog& owner, const dlg::PopupMenu& menu) override;
    bool GetFileName(dlg::CDialog* owner, const dlg::FileDialogRequest& request, std::string& path) override;
    void PumpMessages() override;

    // From the windows.
    void MainRowsChanged(const std::vector<std::vector<std::string>>& rows);
    void MainStatusChanged(const std::string& text);
    void MainControlEnabled(int id, bool enabled);

    // Prints one box as it appears on stderr (also used for messages outside any dialog).
    void PrintBox(const MessageBoxRequest& request);
    // Throws TerminalStop when the signals seen call for a stop (once per run).
    void CheckStop();

private:
    friend class TerminalUser;
    MsgResult AskOkCancel();
    void Close(dlg::CDialog& dialog);

    TerminalOptions options_;
    ProgressRenderer progress_;
    std::map<int, std::deque<std::vector<UserAction>>> plans_;
    std::deque<std::string> fileNames_;
    std::function<HintFacts()> hintFacts_;
    std::vector<ShownBox> boxes_;
    std::set<int> leftOpen_;
    std::vector<std::unique_ptr<TerminalWindow>> windows_;
    bool stopping_ = false;
    bool interrupted_ = false;
    bool runStarted_ = false;
    bool runEnded_ = false;
};

} // namespace velmora::cli
