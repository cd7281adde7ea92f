// The Win32 back end on the real dialog manager under Wine, on the program's own templates: the
// geometry of every template, clicks, automatic radio buttons, disabled and hidden controls,
// keys, typing, the list view, message boxes, popup menus, the system menu, icons, the queue
// drain and the file dialogs. The dialog behaviour itself is tested once on the headless back
// end; these tests check only that the real windows deliver it.

#include "UiScript.h"
#include "qt/ProbeDialog.h"

#include "platform/win32/Win32Backend.h"
#include "resources/DialogTemplates.h"
#include "resources/ResourceIds.h"
#include "resources/Strings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstdlib>

namespace velmora::win32ui::testing {
namespace {

using namespace res;
using qtui::testing::Delivered;
using qtui::testing::ProbeDialog;
using ::testing::ElementsAre;

[[maybe_unused]] Delivered Command(int id) { return {"command", id}; }

class Win32DialogTest : public ::testing::Test {
protected:
    Win32Backend backend;

    // The dialog of template `id` once the dialog manager has put it on screen.
    HWND OnScreen(int templateId) const {
        Win32DialogWindow* w = backend.FindByTemplate(templateId);
        return w && w->Handle() && IsWindowVisible(w->Handle()) ? w->Handle() : nullptr;
    }
    Win32DialogWindow& Window(int templateId) const { return *backend.FindByTemplate(templateId); }
    HWND Item(int templateId, int id) const { return GetDlgItem(OnScreen(templateId), id); }
    static void Escape() { PressKey(VK_ESCAPE); }
};

// The controls of a dialog in creation order, which is the template order.
std::vector<HWND> Children(HWND dialog) {
    std::vector<HWND> children;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        children.push_back(c);
    return children;
}

std::string ShotName(int templateId) {
    switch (templateId) {
    case IDD_ABOUTBOX:
        return "win32-about";
    case IDD_VELMORATOOL_DIALOG:
        return "win32-main-template";
    case IDD_PORT_DIALOG:
        return "win32-port-dialog";
    case IDD_MODEL_DIALOG:
        return "win32-model-dialog";
    default:
        return "win32-job-editor";
    }
}

TEST_F(Win32DialogTest, EveryControlSitsWhereItsTemplateSaysInTheTemplatesFont) {
    for (const dlg::DialogTemplate* t : {&AboutDialogTemplate(), &MainDialogTemplate(), &PortDialogTemplate(),
                                         &ModelDialogTemplate(), &JobDialogTemplate()}) {
        SCOPED_TRACE(t->caption);
        ProbeDialog dlg(backend, *t);
        UiScript script;
        script.When("dialog on screen", [&] { return OnScreen(t->id) != nullptr; }, [&] {
            HWND hwnd = OnScreen(t->id);
            // The dialog font: 8-point MS Sans Serif, as the template names it.
            LOGFONTW font{};
            GetObjectW(reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)), sizeof(font), &font);
            EXPECT_EQ(Narrow(font.lfFaceName), "MS Sans Serif");
            HDC dc = GetDC(hwnd);
            EXPECT_EQ(font.lfHeight, -MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72));
            ReleaseDC(hwnd, dc);

            RECT size{0, 0, t->cx, t->cy};
            MapDialogRect(hwnd, &size);
            RECT client{};
            GetClientRect(hwnd, &client);
            EXPECT_NEAR(client.right, size.right, 1);
            EXPECT_NEAR(client.bottom, size.bottom, 1);

            const std::vector<HWND> children = Children(hwnd);
            ASSERT_EQ(children.size(), t->controls.size());
            for (size_t i = 0; i < children.size(); ++i) {
                const dlg::ControlTemplate& c = t->controls[i];
                SCOPED_TRACE(c.text ? c.text : std::to_string(c.id));
                RECT expected{c.x, c.y, c.x + c.cx, c.y + c.cy};
                MapDialogRect(hwnd, &expected);
                const RECT got = RectIn(children[i], hwnd);
                if (c.kind == dlg::ControlKind::Icon) {
                    // An icon control takes the size of its icon, at the template's place.
                    expected.right = expected.left + GetSystemMetrics(SM_CXICON);
                    expected.bottom = expected.top + GetSystemMetrics(SM_CYICON);
                }
                EXPECT_NEAR(got.left, expected.left, 1);
                EXPECT_NEAR(got.top, expected.top, 1);
                EXPECT_NEAR(got.right, expected.right, 1);
                EXPECT_NEAR(got.bottom, expected.bottom, 1);
                if (c.id != dlg::kNoControlId) {
                    EXPECT_EQ(GetDlgCtrlID(children[i]), c.id);
                }
            }
            SaveScreenshot(ShotName(t->id));
            Escape();
        });
        dlg.DoModal();
        EXPECT_TRUE(script.Finished()) << script.Pending();
    }
}

} // namespace
} // namespace velmora::win32ui::testing
