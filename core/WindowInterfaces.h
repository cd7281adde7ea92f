#pragma once
// The narrow interfaces through which operations reach the main window. CMainDlg implements
// them; tests use RecordingWindow (tests/support) to see what the program asked to show.

#include <cstdint>
#include <string>

namespace velmora {

enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgButtons { Ok, OkCancel };
enum class MsgResult { Ok, Cancel };

// What a box reports, for the boxes that a caller acts on (the velmora command's exit codes and
// its hints); every other box is None. A caller asks for the identity, never for the text, so
// that a text can stay exactly as the user knows it.
enum class MessageId {
    None,
    PortNotConfigured,  // "Configure the parallelport first": a run, or "Test JTAG"
    ModelNotConfirmed,  // "Configure the velmoratype first": a run
    PassthruFailed,     // "Test JTAG": the passthrough test failed
    ResetTestFailed,    // "Test JTAG": the passthrough test passed, nTRST does not work
    JtagTestPassed,     // "Test JTAG": both tests passed
    RunPassthruFailed,  // a run did not start: the passthrough test failed
    SettingsNotWritten, // the port or model dialog could not store its value in the settings file
};

struct MessageBoxRequest {
    std::string text;
    std::string caption; // empty = the application's title
    MsgIcon icon = MsgIcon::None;
    MsgButtons buttons = MsgButtons::Ok;
    bool ownedByMainWindow = true; // false for boxes "without owner window" (driver object)
    MessageId id = MessageId::None;
};

class IMessageBoxes {
public:
    virtual ~IMessageBoxes() = default;
    // Shows one modal box and returns the button the user pressed.
    virtual MsgResult ShowMessage(const MessageBoxRequest& request) = 0;

    // Convenience: a box with no icon, only OK, the application's title as caption.
    MsgResult Show(const std::string& text, const std::string& caption = {}, MsgIcon icon = MsgIcon::None,
                   MsgButtons buttons = MsgButtons::Ok) {
        return ShowMessage(MessageBoxRequest{text, caption, icon, buttons, true});
    }
    // The same for a box that a caller acts on.
    MsgResult Show(MessageId id, const std::string& text, const std::string& caption = {},
                   MsgIcon icon = MsgIcon::None, MsgButtons buttons = MsgButtons::Ok) {
        return ShowMessage(MessageBoxRequest{text, caption, icon, buttons, true, id});
    }
};

class IStatusLine {
public:
    virtual ~IStatusLine() = default;
    // Replaces the whole text of the main window's status line (control 1011).
    virtual void SetStatusText(const std::string& text) = 0;
};

class IMessagePump {
public:
    virtual ~IMessagePump() = default;
    // Takes every waiting message off the queue and dispatches it, until the queue is empty.
    virtual void DrainMessages() = 0;
};

// The report-style job list view (control 1003), as far as the job rows need it.
class IJobListView {
public:
    virtual ~IJobListView() = default;
    virtual int RowCount() const = 0;
    virtual void InsertRow(int row, const std::string& firstColumnText) = 0;
    virtual void SetCell(int row, int column, const std::string& text) = 0;
    virtual void DeleteAllRows() = 0;
};

// The millisecond tick counter: monotonic, truncated to 32 bits, so it wraps after ~49.7 days.
class ITickCounter {
public:
    virtual ~ITickCounter() = default;
    virtual uint32_t GetTickCount() = 0;
};

} // namespace velmora
