#pragma once
// The Qt Widgets back end of the dialog layer. Each template becomes a QDialog whose controls are
// plain widgets placed from dialog units through the metrics of the dialog font; the back end
// only renders and routes input, with the dialog manager's rules of the class library:
//
//  - a push button click, a radio button click (an auto radio button first checks itself and
//    clears the rest of its set) and a popup-menu choice reach CDialog::DispatchCommand;
//  - Escape and the close box send IDCANCEL (the close box as the system command SC_CLOSE first);
//    Enter presses the focused push button, else the default button (IDOK when there is none);
//  - Tab walks the template order over the tab stops; in a radio set it lands on the checked one;
//  - a disabled or hidden control takes no input (Qt's own rule);
//  - the list view reports a double-click or a right-click (on release) with the row under the
//    pointer (-1: none) and the column under it; its selection mark is the row last selected;
//  - EndDialog inside a handler ends the modal loop once that handler has returned.
//
// There is no system menu on the Linux desktop: AppendSystemMenu adds nothing and says so, and
// the program's rule for a window without a system menu applies.

#include "platform/dialog/Dialog.h"

#include <QFont>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QDialog;
class QWidget;
class QApplication;

namespace velmora::qtui {

class QtDialogWindow;

// The family used when the template's font ("MS Sans Serif") is not installed; the project's
// scripts install it so that every machine lays the dialogs out alike.
inline constexpr char kFallbackFontFamily[] = "Liberation Sans";
// Points are turned into pixels at the platform's reference resolution. Qt scales device
// independent pixels for high-resolution screens itself.
inline constexpr int kReferenceDpi = 96;

// The dialog font of a template: the named family when the font database has it, else the
// fallback family, at `points` (8 points: 11 pixels).
QFont DialogFont(const char* family, int points);

// Dialog units of one font: a horizontal unit is a quarter of the average character width (the
// width of "A".."Z" "a".."z" divided by 52, kept with its fraction), a vertical unit an eighth
// of the character height (ascent + descent).
struct DialogUnits {
    double averageWidth = 6.0; // pixels
    int height = 13;           // pixels

    static DialogUnits ForFont(const QFont& font);
    int X(int du) const;
    int Y(int du) const;
    // A rectangle in dialog units to pixels. Both edges are converted, so rectangles that do not
    // overlap in dialog units never overlap in pixels.
    QRect Rect(int x, int y, int cx, int cy) const;
};

class QtBackend : public dlg::IDialogBackend {
public:
    QtBackend();
    ~QtBackend() override;

    // Appended to the title of the program's own top-level window (a template with its own
    // task-bar entry), e.g. " - simulated box". Caption() still reads the dialog's own caption.
    void SetTopLevelTitleNote(std::string note) { titleNote_ = std::move(note); }
    const std::string& TopLevelTitleNote() const { return titleNote_; }

    // Called once a dialog window is on screen, inside its modal loop (tests, screenshots).
    std::function<void(QtDialogWindow&)> onShown;

    // Open dialog windows, bottom (the first opened) to top.
    const std::vector<QtDialogWindow*>& Windows() const { return windows_; }
    QtDialogWindow* Top() const { return windows_.empty() ? nullptr : windows_.back(); }
    QtDialogWindow* Find(const dlg::CDialog& dialog) const;
    QtDialogWindow* FindByTemplate(int templateId) const;

    // IDialogBackend
    int RunModal(dlg::CDialog& dialog) override;
    MsgResult ShowMessageBox(dlg::CDialog* owner, const MessageBoxRequest& request) override;
    int TrackPopupMenu(dlg::CDialog& owner, const dlg::PopupMenu& menu) override;
    bool GetFileName(dlg::CDialog* owner, const dlg::FileDialogRequest& request, std::string& path) override;
    void PumpMessages() override;

private:
    QWidget* OwnerWidget(dlg::CDialog* owner) const;

    std::vector<QtDialogWindow*> windows_;
    std::string titleNote_;
};

// Room that a title bar needs beside its caption: the window icon and the minimise, maximise
// and close buttons that window managers draw.
inline constexpr int kTitleBarButtonsRoom = 100;

// The font in which title bars are drawn, as far as the program can know it: the desktop's
// title font, bold as the usual themes draw it, never smaller than the dialog font.
QFont TitleBarFont();
// The least width of a message box, so that its title bar shows the whole caption.
int MessageBoxMinimumWidth(const std::string& caption);

// Where the main window (a template with its own task-bar entry) was last closed, kept in the
// per-user configuration of the desktop (QSettings), never in the program's settings file.
std::optional<QPoint> StoredMainWindowPosition();
void StoreMainWindowPosition(QPoint topLeft);
// The top-left corner at which a window of `size` stored at `wanted` opens: unchanged while the
// window lies wholly on a screen's visible area, else moved onto the visible area of the screen
// it is most on (the primary screen when that screen is gone).
QPoint PlaceOnVisibleArea(QPoint wanted, QSize size);

// What the program gives the back end at start: its dialogs' font, which message boxes, menus
// and file dialogs take too, and its icon resources.
struct ProgramLook {
    std::string fontName;
    int fontPointSize = 8;
    struct Icon {
        int id;
        std::vector<QPixmap> images; // largest first
    };
    std::vector<Icon> icons;
    int applicationIcon = 0; // the icon of every window that sets none of its own
};

// The look every start shares: the Fusion style, the program's icons and font. Call once after
// the QApplication exists.
void PrepareApplication(QApplication& app, const ProgramLook& look);

} // namespace velmora::qtui
