#pragma once
// Dialog templates as data: what a resource compiler would turn into a dialog resource. Every
// back end (headless, Qt, Win32, terminal) builds its window from the same template; positions
// and sizes are dialog units of the template's font (x: a quarter of the average character
// width, y: an eighth of the character height), which each back end converts with its own font
// metrics.

#include <cstddef>
#include <cstdint>
#include <span>

namespace velmora::dlg {

enum class ControlKind : uint8_t {
    PushButton,    // BS_PUSHBUTTON: a click is a command with the control's id
    DefPushButton, // BS_DEFPUSHBUTTON: the button that Enter presses
    RadioButton,   // automatic or not, see ControlStyle::AutoRadio
    GroupBox,      // a frame with a caption; never takes input
    StaticText,    // left-aligned text
    EditField,     // one-line (or multi-line) entry field
    ListView,      // report-style list view: columns, rows, cells, selection mark
    Icon,          // an icon resource drawn at its place (ControlTemplate::resource)
};

// Control styles, combined with |. Only what the program's templates use.
enum class ControlStyle : uint32_t {
    None = 0,
    Group = 1u << 0,       // WS_GROUP: starts a group; a radio "first of set" carries it
    TabStop = 1u << 1,     // WS_TABSTOP: reached with Tab; the first one gets the initial focus
    AutoRadio = 1u << 2,   // a click checks the button and clears the other radios of its set
    UpperCase = 1u << 3,   // ES_UPPERCASE: every letter entered turns into upper case
    AutoHScroll = 1u << 4, // ES_AUTOHSCROLL: text longer than the field scrolls
    Border = 1u << 5,      // WS_BORDER / client edge
    MultiLine = 1u << 6,   // ES_MULTILINE: lines separated by "\r\n"
    ReadOnly = 1u << 7,    // ES_READONLY: the user cannot change the text
    AutoVScroll = 1u << 8, // ES_AUTOVSCROLL
    Report = 1u << 9,      // LVS_REPORT (list view): rows with columns and a header
    SingleSel = 1u << 10,  // LVS_SINGLESEL (list view); without it several rows may be selected
    Hidden = 1u << 11,     // not WS_VISIBLE: created hidden
    Disabled = 1u << 12,   // WS_DISABLED: created disabled
};

constexpr ControlStyle operator|(ControlStyle a, ControlStyle b) {
    return static_cast<ControlStyle>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr bool HasStyle(ControlStyle styles, ControlStyle flag) {
    return (static_cast<uint32_t>(styles) & static_cast<uint32_t>(flag)) != 0;
}

// Window styles of the dialog itself.
enum class DialogStyle : uint32_t {
    None = 0,
    Caption = 1u << 0,     // title bar
    SystemMenu = 1u << 1,  // system menu and close box
    MinimizeBox = 1u << 2, // minimise box (never a maximise box: the frames are fixed-size)
    ModalFrame = 1u << 3,  // DS_MODALFRAME: fixed-size dialog frame
    AppWindow = 1u << 4,   // WS_EX_APPWINDOW: its own task-bar entry
};

constexpr DialogStyle operator|(DialogStyle a, DialogStyle b) {
    return static_cast<DialogStyle>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr bool HasStyle(DialogStyle styles, DialogStyle flag) {
    return (static_cast<uint32_t>(styles) & static_cast<uint32_t>(flag)) != 0;
}

constexpr int kNoControlId = -1; // IDC_STATIC: controls that nothing addresses

struct ControlTemplate {
    int id; // kNoControlId for controls that nothing addresses
    ControlKind kind;
    const char* text; // nullptr: no text
    int x, y;         // top-left corner, dialog units
    int cx, cy;       // width and height, dialog units
    ControlStyle style;
    int resource = 0; // Icon: the icon resource id
};

// A keyboard shortcut of a dialog, as an accelerator table of the platform holds it: the key
// (a virtual-key code: kVkDelete, or an upper-case letter 'A'..'Z'), whether Ctrl is held, and
// the command it sends. With a focus control the key counts only while that control has the
// focus (Delete in a list acts on the list, never on a button that happens to have the focus).
constexpr int kVkDelete = 0x2E;

struct Accelerator {
    int virtualKey;
    bool control;
    int command;
    int focusControl = 0; // 0: anywhere in the dialog
};

struct DialogTemplate {
    int id; // the dialog resource number (IDD_*)
    const char* caption;
    int cx, cy;           // client size, dialog units
    const char* fontName; // "MS Sans Serif"
    int fontPointSize;    // 8
    DialogStyle style;
    std::span<const ControlTemplate> controls;      // template order = tab order = creation order
    std::span<const Accelerator> accelerators = {}; // keys that send a command to the dialog

    // The control with this id, or nullptr (kNoControlId never matches).
    const ControlTemplate* Find(int controlId) const {
        if (controlId == kNoControlId)
            return nullptr;
        for (const ControlTemplate& c : controls)
            if (c.id == controlId)
                return &c;
        return nullptr;
    }
    // The id of the default push button, or 0 when the dialog has none.
    int DefaultButtonId() const {
        for (const ControlTemplate& c : controls)
            if (c.kind == ControlKind::DefPushButton)
                return c.id;
        return 0;
    }
};

} // namespace velmora::dlg
