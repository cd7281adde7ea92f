#pragma once
// Drives the real Win32 windows from inside the test process. The dialog layer's calls are modal
// (DialogBox, MessageBox, TrackPopupMenu, GetOpenFileName each run their own loop), so a test
// writes its input as a script of steps before it calls DoModal: a thread timer ticks inside
// whichever loop is running, and each tick tries the next step. A step waits for its condition
// (a window on screen, a control in a state) and then acts; it never waits for a time. Input is
// what a user's would become: mouse clicks through SendInput at the control's place (so disabled
// and hidden controls get none), keys and characters posted to the focused control (so the
// dialog manager's IsDialogMessage sees them), system commands posted to the window.

#include "platform/win32/Win32Backend.h"

#include <functional>
#include <string>
#include <vector>

namespace velmora::win32ui::testing {

class UiScript {
public:
    UiScript();
    ~UiScript();
    UiScript(const UiScript&) = delete;
    UiScript& operator=(const UiScript&) = delete;

    // Waits until `ready` holds, then runs `act`.
    UiScript& When(std::string name, std::function<bool()> ready, std::function<void()> act);
    // Runs `act` at the next tick.
    UiScript& Then(std::string name, std::function<void()> act);

    bool Finished() const { return next_ == steps_.size(); }
    // The step that is still waiting (for failure messages).
    std::string Pending() const { return Finished() ? std::string("(none)") : steps_[next_].name; }

private:
    struct Step {
        std::string name;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
    void Advance();

    std::vector<Step> steps_;
    size_t next_ = 0;
    UINT_PTR timer_ = 0;
};

// --- finding windows ----------------------------------------------------------------------
// The top-level windows of this thread that are on screen, in z-order (topmost first).
std::vector<HWND> ThreadWindows();
// The visible top-level window of this thread with this class ("#32770" dialogs and message
// boxes, "#32768" popup menus) and, when given, this caption; nullptr when there is none.
HWND FindThreadWindow(const wchar_t* className, const std::string& caption = {});
std::string WindowText(HWND window);
std::string ClassOf(HWND window);
// The window's rectangle in the client coordinates of `parent`.
RECT RectIn(HWND window, HWND parent);

// --- input -------------------------------------------------------------------------------
// Moves the pointer to a point on screen (GetCursorPos reads it back).
void MovePointer(POINT screen);
// A click (or double click) with the left or right button at a point on screen.
void ClickAt(POINT screen, bool right = false, bool twice = false);
// A left click at the middle of a window.
void Click(HWND window);
// The centre of a window on screen.
POINT CentreOf(HWND window);
// A key press (WM_KEYDOWN, WM_KEYUP) posted to the window that has the focus (or else the
// active window).
void PressKey(UINT virtualKey);
// Characters typed into the focused control (WM_CHAR).
void TypeText(const std::string& text);

// --- message boxes -----------------------------------------------------------------------
struct MessageBoxView {
    std::string caption;
    std::string text;
    HICON icon = nullptr; // the icon shown, or nullptr
    bool hasOk = false;
    bool hasCancel = false;
};
MessageBoxView ReadMessageBox(HWND box);

// --- screenshots -------------------------------------------------------------------------
// Writes a PNG of the screen area that this thread's visible windows cover to
// $VELMORA_SHOTS_DIR/<name>.png; does nothing when the variable is not set.
void SaveScreenshot(const std::string& name);

} // namespace velmora::win32ui::testing
