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
#include "ui/PortDlg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace velmora::win32ui::testing {
namespace {

using namespace res;
using qtui::testing::Delivered;
using qtui::testing::ProbeDialog;
using ::testing::ElementsAre;

Delivered Command(int id) {
    return {"command", id};
}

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

// A text's size in pixels in the dialog's font, on one line or wrapped at `width`.
SIZE TextSize(HWND dialog, const std::string& text, int width = 0) {
    HDC dc = GetDC(dialog);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)));
    const std::wstring w = Wide(text);
    RECT r{0, 0, width, 0};
    DrawTextW(dc, w.c_str(), static_cast<int>(w.size()), &r,
              DT_CALCRECT | DT_NOPREFIX | (width > 0 ? DT_WORDBREAK : DT_SINGLELINE));
    SelectObject(dc, old);
    ReleaseDC(dialog, dc);
    return {r.right - r.left, r.bottom - r.top};
}

// Why a control's text does not show whole in it, or "" when it does: a radio button's text
// beside its round box (the box and the gap of half a digit before the text, as the button
// control draws them), a static text wrapped at its width within its height.
std::string Misfit(HWND dialog, const dlg::ControlTemplate& c, const RECT& r) {
    if (!c.text || !*c.text)
        return {};
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    if (c.kind == dlg::ControlKind::RadioButton) {
        const int box = GetSystemMetrics(SM_CXMENUCHECK);
        const int need = box + TextSize(dialog, "0").cx / 2 + TextSize(dialog, c.text).cx;
        if (need > width)
            return "needs " + std::to_string(need) + " px of width, has " + std::to_string(width);
    } else if (c.kind == dlg::ControlKind::StaticText) {
        const SIZE wrapped = TextSize(dialog, c.text, width);
        if (wrapped.cy > height)
            return "wrapped it needs " + std::to_string(wrapped.cy) + " px of height, has " +
                   std::to_string(height);
    }
    return {};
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
        script.When(
            "dialog on screen", [&] { return OnScreen(t->id) != nullptr; },
            [&] {
                HWND hwnd = OnScreen(t->id);
                // The dialog font: 8-point MS Sans Serif, as the template names it.
                LOGFONTW font{};
                GetObjectW(reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)), sizeof(font),
                           &font);
                EXPECT_EQ(Narrow(font.lfFaceName), "MS Sans Serif");
                HDC dc = GetDC(hwnd);
                EXPECT_EQ(font.lfHeight, -MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72));
                // ... drawn in that font itself, not in one that stands in for it with other metrics
                // (a Wine prefix without Wine's own fonts draws it in Liberation Sans).
                HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
                wchar_t face[LF_FACESIZE] = {};
                GetTextFaceW(dc, LF_FACESIZE, face);
                SelectObject(dc, old);
                EXPECT_EQ(Narrow(face), "MS Sans Serif");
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
                    EXPECT_EQ(Misfit(hwnd, c, got), "") << "the text does not fit";
                }
                SaveScreenshot(ShotName(t->id));
                Escape();
            });
        dlg.DoModal();
        EXPECT_TRUE(script.Finished()) << script.Pending();
    }
}

TEST_F(Win32DialogTest, ClicksReachHandlersOnlyOnEnabledVisibleControls) {
    ProbeDialog dlg(backend, MainDialogTemplate());
    dlg.onInit = [&] {
        dlg.EnableDlgItem(IDC_REMOVEJOB, false);
        dlg.ShowDlgItem(IDC_DEBUG, false);
    };
    const int main = IDD_VELMORATOOL_DIALOG;
    UiScript script;
    script
        .When(
            "main on screen", [&] { return OnScreen(main) != nullptr; },
            [&] { Click(Item(main, IDC_ADDJOB)); })
        .Then("disabled", [&] { Click(Item(main, IDC_REMOVEJOB)); })
        .Then("hidden", [&] { Click(Item(main, IDC_DEBUG)); })
        .Then("about", [&] { Click(Item(main, IDC_ABOUT)); })
        .Then("escape", [&] { Escape(); });
    EXPECT_EQ(dlg.DoModal(), dlg::kIdCancel);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_THAT(dlg.log,
                ElementsAre(Command(IDC_ADDJOB), Command(IDC_ABOUT), Delivered{"cancel", dlg::kIdCancel}));
}

TEST_F(Win32DialogTest, AutoRadioButtonsCheckThemselvesAndClearOnlyTheirOwnSet) {
    ProbeDialog dlg(backend, JobDialogTemplate());
    dlg.onInit = [&] {
        dlg.CheckDlgButton(IDC_RF_U202, true);
        dlg.CheckDlgButton(IDC_RF_COMPLETE, true);
    };
    const int job = IDD_JOB_DIALOG;
    std::vector<std::vector<bool>> seen;
    auto states = [&] {
        Win32DialogWindow& w = Window(job);
        seen.push_back({w.GetCheck(IDC_RF_U202), w.GetCheck(IDC_RF_U203), w.GetCheck(IDC_RF_COMPLETE),
                        w.GetCheck(IDC_RF_CUSTOM)});
    };
    UiScript script;
    script
        .When(
            "editor on screen", [&] { return OnScreen(job) != nullptr; },
            [&] { Click(Item(job, IDC_RF_U203)); })
        .Then("custom range",
              [&] {
                  states();
                  Click(Item(job, IDC_RF_CUSTOM));
              })
        .Then("escape", [&] {
            states();
            Escape();
        });
    dlg.DoModal();
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_THAT(seen, ElementsAre(std::vector<bool>{false, true, true, false},
                                  std::vector<bool>{false, true, false, true}));
    EXPECT_THAT(dlg.log, ElementsAre(Command(IDC_RF_U203), Command(IDC_RF_CUSTOM),
                                     Delivered{"cancel", dlg::kIdCancel}));
}

TEST_F(Win32DialogTest, EnterEscapeAndTheCloseBoxFollowTheDialogManager) {
    struct Case {
        const char* name;
        const dlg::DialogTemplate& tmpl;
        int focus; // control focused before the key
        UINT key;  // 0: the close box
        Delivered expected;
    };
    const Case cases[] = {
        {"Enter in a field presses the default button",
         PortDialogTemplate(),
         IDC_PORT_CUSTOMTEXT,
         VK_RETURN,
         {"ok", dlg::kIdOk}},
        {"Enter on a push button presses it", MainDialogTemplate(), IDC_LOADJOBLIST, VK_RETURN,
         Command(IDC_LOADJOBLIST)},
        {"Enter without a default button sends IDOK",
         MainDialogTemplate(),
         IDC_JOBLIST,
         VK_RETURN,
         {"ok", dlg::kIdOk}},
        {"Escape sends IDCANCEL", JobDialogTemplate(), IDC_RF_FILE, VK_ESCAPE, {"cancel", dlg::kIdCancel}},
        {"the close box is SC_CLOSE, then IDCANCEL",
         ModelDialogTemplate(),
         IDC_MODELCODE,
         0,
         {"sys", dlg::kScClose}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeDialog dlg(backend, c.tmpl);
        dlg.onCommand = [&](int) { dlg.EndDialog(99); };
        int focused = 0;
        UiScript script;
        script
            .When(
                "dialog on screen", [&] { return OnScreen(c.tmpl.id) != nullptr; },
                [&] { Window(c.tmpl.id).SetFocus(c.focus); })
            .Then("key", [&] {
                focused = Window(c.tmpl.id).GetFocus();
                if (c.key == 0)
                    PostMessageW(OnScreen(c.tmpl.id), WM_SYSCOMMAND, SC_CLOSE, 0);
                else
                    PressKey(c.key);
            });
        dlg.DoModal();
        EXPECT_TRUE(script.Finished()) << script.Pending();
        EXPECT_EQ(focused, c.focus);
        ASSERT_FALSE(dlg.log.empty());
        EXPECT_EQ(dlg.log.front(), c.expected);
        if (c.key == 0) {
            EXPECT_THAT(dlg.log, ElementsAre(c.expected, Delivered{"cancel", dlg::kIdCancel}));
        }
    }
}

TEST_F(Win32DialogTest, TabWalksTheVisibleTabStopsInTemplateOrder) {
    ProbeDialog dlg(backend, MainDialogTemplate());
    dlg.onInit = [&] { dlg.ShowDlgItem(IDC_DEBUG, false); };
    const int main = IDD_VELMORATOOL_DIALOG;
    std::vector<int> focus;
    UiScript script;
    script.When(
        "main on screen", [&] { return OnScreen(main) != nullptr; },
        [&] {
            focus.push_back(Window(main).GetFocus());
            PressKey(VK_TAB);
        });
    for (int i = 0; i < 10; ++i)
        script.Then("tab", [&] {
            focus.push_back(Window(main).GetFocus());
            PressKey(VK_TAB);
        });
    script.Then("escape", [&] { Escape(); });
    dlg.DoModal();
    EXPECT_TRUE(script.Finished()) << script.Pending();
    // The hidden DEBUG button is skipped, and the walk comes round to the first tab stop.
    EXPECT_THAT(focus, ElementsAre(IDC_PARALLELPORT, IDC_VELMORATYPE, IDC_ABOUT, IDC_JOBLIST, IDC_ADDJOB,
                                   IDC_REMOVEJOB, IDC_LOADJOBLIST, IDC_SAVEJOBLIST, IDC_EXECUTEJOBLIST,
                                   IDC_TESTJTAG, IDC_PARALLELPORT));
}

TEST_F(Win32DialogTest, FieldsUpperCaseTypedLettersAndLimitTypingButNotTheProgramsText) {
    ProbeDialog dlg(backend, JobDialogTemplate());
    const std::string longName(300, 'n');
    dlg.onInit = [&] {
        dlg.SetItemText(IDC_RF_START, "1ffffe"); // the program's text is upper-cased as well
        dlg.LimitText(IDC_RF_FILE, 280);
        dlg.LimitText(IDC_WF_FILE, 280);
        dlg.SetItemText(IDC_WF_FILE, longName); // a longer text put in by the program stays whole
    };
    const int job = IDD_JOB_DIALOG;
    std::string start, custom, typed, kept, shortened;
    UiScript script;
    script
        .When(
            "editor on screen", [&] { return OnScreen(job) != nullptr; },
            [&] {
                start = Window(job).GetText(IDC_RF_START);
                Window(job).SetFocus(IDC_RF_LENGTH);
                TypeText("2f8x");
            })
        .Then("file name",
              [&] {
                  custom = Window(job).GetText(IDC_RF_LENGTH);
                  Window(job).SetFocus(IDC_RF_FILE);
                  TypeText(std::string(300, 'a') + "Mixed");
              })
        .Then("full field",
              [&] {
                  typed = Window(job).GetText(IDC_RF_FILE);
                  Window(job).SetFocus(IDC_WF_FILE);
                  Window(job).SelectText(IDC_WF_FILE, 300, 300); // the caret at the end
                  TypeText("zz");
              })
        .Then("backspace",
              [&] {
                  kept = Window(job).GetText(IDC_WF_FILE);
                  TypeText("\b");
              })
        .Then("escape", [&] {
            shortened = Window(job).GetText(IDC_WF_FILE);
            Escape();
        });
    dlg.DoModal();
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_EQ(start, "1FFFFE");
    EXPECT_EQ(custom, "2F8X");
    EXPECT_EQ(typed, std::string(280, 'a')) << "the file field keeps case and takes 280 typed characters";
    EXPECT_EQ(kept, longName);
    EXPECT_EQ(shortened, std::string(299, 'n'));
}

TEST_F(Win32DialogTest, ARejectedOkLeavesTheFieldFocusedWithItsWholeTextSelected) {
    CPortDlg dlg(backend, nullptr);
    dlg.CustomText = "";
    const int port = IDD_PORT_DIALOG;
    MessageBoxView box;
    DWORD selection = 0;
    int focusAfterBox = 0;
    std::string textAfterBox;
    UiScript script;
    script
        .When(
            "port dialog on screen", [&] { return OnScreen(port) != nullptr; },
            [&] { Click(Item(port, IDC_PORT_CUSTOM)); })
        .Then("click the field", [&] { Click(Item(port, IDC_PORT_CUSTOMTEXT)); })
        .When(
            "field focused", [&] { return Window(port).GetFocus() == IDC_PORT_CUSTOMTEXT; },
            [&] { TypeText("2fx"); })
        .Then("enter", [&] { PressKey(VK_RETURN); })
        .When(
            "the box", [&] { return FindThreadWindow(L"#32770", "VelmoraTool") != nullptr; },
            [&] {
                HWND b = FindThreadWindow(L"#32770", "VelmoraTool");
                box = ReadMessageBox(b);
                selection =
                    static_cast<DWORD>(SendMessageW(Item(port, IDC_PORT_CUSTOMTEXT), EM_GETSEL, 0, 0));
                Click(GetDlgItem(b, IDOK));
            })
        .When(
            "box answered", [&] { return FindThreadWindow(L"#32770", "VelmoraTool") == nullptr; },
            [&] {
                focusAfterBox = Window(port).GetFocus();
                textAfterBox = Window(port).GetText(IDC_PORT_CUSTOMTEXT);
                Window(port).SelectText(IDC_PORT_CUSTOMTEXT, 0, -1);
                TypeText("2f8");
            })
        .Then("ok", [&] { Click(Item(port, dlg::kIdOk)); });
    EXPECT_EQ(dlg.DoModal(), dlg::kIdOk);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_EQ(box.text, "The address is invalid");
    EXPECT_EQ(box.icon, nullptr);
    EXPECT_TRUE(box.hasOk);
    EXPECT_FALSE(box.hasCancel);
    EXPECT_EQ(LOWORD(selection), 0) << "the whole text selected";
    EXPECT_EQ(HIWORD(selection), 3);
    EXPECT_EQ(focusAfterBox, IDC_PORT_CUSTOMTEXT);
    EXPECT_EQ(textAfterBox, "2FX");
    EXPECT_EQ(dlg.PortChoice, 0x2F8u);
}

TEST_F(Win32DialogTest, MessageBoxesCarryCaptionIconAndButtonsAndHoldTheMainWindow) {
    struct Case {
        MsgIcon icon;
        MsgButtons buttons;
        const wchar_t* systemIcon; // nullptr: no icon
        bool owned;
        bool cancel; // answer with Cancel, else Enter
        MsgResult expected;
    };
    const Case cases[] = {
        {MsgIcon::None, MsgButtons::Ok, nullptr, true, false, MsgResult::Ok},
        {MsgIcon::Information, MsgButtons::Ok, IDI_ASTERISK, true, false, MsgResult::Ok},
        {MsgIcon::Warning, MsgButtons::OkCancel, IDI_EXCLAMATION, true, true, MsgResult::Cancel},
        {MsgIcon::Error, MsgButtons::Ok, IDI_HAND, false, false, MsgResult::Ok},
        {MsgIcon::Question, MsgButtons::OkCancel, IDI_QUESTION, false, false, MsgResult::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.icon));
        ProbeDialog dlg(backend, MainDialogTemplate());
        const int main = IDD_VELMORATOOL_DIALOG;
        MessageBoxView view;
        bool mainHeld = false;
        MsgResult result = MsgResult::Cancel;
        UiScript script;
        script
            .When(
                "main on screen", [&] { return OnScreen(main) != nullptr; },
                [&] {
                    result = dlg.ShowMessageBox(
                        MessageBoxRequest{"first line\r\nsecond line", "", c.icon, c.buttons, c.owned});
                    dlg.EndDialog(dlg::kIdCancel);
                })
            .When(
                "the box", [&] { return FindThreadWindow(L"#32770", "VelmoraTool") != nullptr; },
                [&] {
                    HWND box = FindThreadWindow(L"#32770", "VelmoraTool");
                    view = ReadMessageBox(box);
                    mainHeld = !IsWindowEnabled(OnScreen(main));
                    SaveScreenshot("win32-message-box-" + std::to_string(static_cast<int>(c.icon)));
                    if (c.cancel)
                        Click(GetDlgItem(box, IDCANCEL));
                    else
                        PressKey(VK_RETURN);
                });
        dlg.DoModal();
        EXPECT_TRUE(script.Finished()) << script.Pending();
        EXPECT_EQ(view.caption, "VelmoraTool") << "an empty caption is the application's title";
        EXPECT_EQ(view.text, "first line\r\nsecond line");
        EXPECT_EQ(view.icon, c.systemIcon ? LoadIconW(nullptr, c.systemIcon) : nullptr);
        EXPECT_TRUE(view.hasOk);
        EXPECT_EQ(view.hasCancel, c.buttons == MsgButtons::OkCancel);
        EXPECT_TRUE(mainHeld) << "the main window takes no input while a box is up, owned or not";
        EXPECT_EQ(result, c.expected);
    }
}

class Win32ListViewTest : public Win32DialogTest {
protected:
    static constexpr int kMain = IDD_VELMORATOOL_DIALOG;
    void Fill(ProbeDialog& dlg) {
        const char* headers[] = {"Job",    "Direction",  "IC",        "Address",
                                 "Length", "Bytes rem.", "Time rem.", "Status"};
        const int widths[] = {30, 60, 80, 70, 70, 70, 70, 70};
        for (int c = 0; c < 8; ++c)
            dlg.ListInsertColumn(IDC_JOBLIST, c, headers[c], widths[c]);
        for (int r = 0; r < 3; ++r) {
            dlg.ListInsertRow(IDC_JOBLIST, r, std::to_string(3 - r)); // deliberately not in order
            dlg.ListSetCell(IDC_JOBLIST, r, 7, "todo " + std::to_string(r));
        }
    }
    HWND List() const { return Item(kMain, IDC_JOBLIST); }
    // A point on screen inside cell (row, column); row -1: below the last row.
    POINT Cell(int row, int column) const {
        RECT r{};
        const int at = row < 0 ? 0 : row;
        r.top = column;
        r.left = LVIR_BOUNDS;
        SendMessageW(List(), LVM_GETSUBITEMRECT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&r));
        if (column == 0) { // the bounds of sub-item 0 are the whole row
            r.right = r.left + static_cast<int>(SendMessageW(List(), LVM_GETCOLUMNWIDTH, 0, 0));
        }
        POINT p{r.left + 5, (r.top + r.bottom) / 2};
        if (row < 0)
            p.y += 4 * (r.bottom - r.top); // well below the three rows
        ClientToScreen(List(), &p);
        return p;
    }
    POINT Header(int column) const {
        HWND header = reinterpret_cast<HWND>(SendMessageW(List(), LVM_GETHEADER, 0, 0));
        RECT r{};
        SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&r));
        POINT p{r.left + 5, (r.top + r.bottom) / 2};
        ClientToScreen(header, &p);
        return p;
    }
};

TEST_F(Win32ListViewTest, ColumnsRowsCellsAndTheSelectionMark) {
    ProbeDialog dlg(backend, MainDialogTemplate());
    dlg.onInit = [&] { Fill(dlg); };
    std::vector<int> marks;
    std::string firstCellAfterHeaderClick;
    UiScript script;
    script
        .When(
            "main on screen", [&] { return OnScreen(kMain) != nullptr; },
            [&] {
                Win32DialogWindow& w = Window(kMain);
                const LONG style = GetWindowLongW(List(), GWL_STYLE);
                EXPECT_EQ(style & LVS_TYPEMASK, LVS_REPORT);
                EXPECT_EQ(style & LVS_SINGLESEL, 0) << "several rows selectable";
                EXPECT_EQ(SendMessageW(List(), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) &
                              (LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT),
                          0);
                wchar_t header[64] = {};
                LVCOLUMNW column{};
                column.mask = LVCF_TEXT;
                column.pszText = header;
                column.cchTextMax = 64;
                SendMessageW(List(), LVM_GETCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
                EXPECT_EQ(Narrow(header), "Direction");
                EXPECT_EQ(SendMessageW(List(), LVM_GETCOLUMNWIDTH, 0, 0), 30);
                EXPECT_EQ(SendMessageW(List(), LVM_GETCOLUMNWIDTH, 2, 0), 80);
                EXPECT_EQ(SendMessageW(List(), LVM_GETCOLUMNWIDTH, 7, 0), 70);
                EXPECT_EQ(w.RowCount(IDC_JOBLIST), 3);
                EXPECT_EQ(w.GetCell(IDC_JOBLIST, 0, 0), "3");
                EXPECT_EQ(w.GetCell(IDC_JOBLIST, 2, 7), "todo 2");
                marks.push_back(w.SelectionMark(IDC_JOBLIST));
                ClickAt(Cell(1, 0));
            })
        .Then("second row",
              [&] {
                  marks.push_back(Window(kMain).SelectionMark(IDC_JOBLIST));
                  ClickAt(Cell(2, 0));
              })
        .Then("header",
              [&] {
                  marks.push_back(Window(kMain).SelectionMark(IDC_JOBLIST));
                  ClickAt(Header(0)); // does not sort the rows
              })
        .Then("insert and delete", [&] {
            Win32DialogWindow& w = Window(kMain);
            firstCellAfterHeaderClick = w.GetCell(IDC_JOBLIST, 0, 0);
            w.InsertRow(IDC_JOBLIST, 0, "new"); // above the mark: the mark moves with its row
            marks.push_back(w.SelectionMark(IDC_JOBLIST));
            w.DeleteAllRows(IDC_JOBLIST);
            marks.push_back(w.SelectionMark(IDC_JOBLIST));
            EXPECT_EQ(w.RowCount(IDC_JOBLIST), 0);
            Escape();
        });
    dlg.DoModal();
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_THAT(marks, ElementsAre(-1, 1, 2, 3, -1));
    EXPECT_EQ(firstCellAfterHeaderClick, "3");
}

TEST_F(Win32ListViewTest, DoubleAndRightClicksReportTheRowAndColumnUnderThePointer) {
    ProbeDialog dlg(backend, MainDialogTemplate());
    dlg.onInit = [&] { Fill(dlg); };
    int markAfterRightClick = -2;
    UiScript script;
    script
        .When(
            "main on screen", [&] { return OnScreen(kMain) != nullptr; },
            [&] { ClickAt(Cell(0, 0), false, true); })
        .Then("dbl 2,4", [&] { ClickAt(Cell(2, 4), false, true); })
        .Then("dbl below", [&] { ClickAt(Cell(-1, 0), false, true); })
        .Then("right 1,0", [&] { ClickAt(Cell(1, 0), true); })
        .Then("right below",
              [&] {
                  markAfterRightClick = Window(kMain).SelectionMark(IDC_JOBLIST);
                  ClickAt(Cell(-1, 0), true);
              })
        .Then("right 2,6", [&] { ClickAt(Cell(2, 6), true); })
        .Then("header", [&] { ClickAt(Header(0), false, true); }) // no list notification
        .Then("escape", [&] { Escape(); });
    dlg.DoModal();
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_THAT(dlg.log,
                ElementsAre(Delivered{"dblclick", IDC_JOBLIST, 0, 0},
                            Delivered{"dblclick", IDC_JOBLIST, 2, 4},
                            Delivered{"dblclick", IDC_JOBLIST, -1, 0}, Delivered{"rclick", IDC_JOBLIST, 1, 0},
                            Delivered{"rclick", IDC_JOBLIST, -1, 0}, Delivered{"rclick", IDC_JOBLIST, 2, 6},
                            Delivered{"cancel", dlg::kIdCancel}));
    EXPECT_EQ(markAfterRightClick, 1) << "a right-click selects the row under the pointer";
}

// The popup menu on screen, its menu handle and its window.
struct MenuOnScreen {
    HWND window = nullptr;
    HMENU menu = nullptr;
};
MenuOnScreen FindMenu() {
    MenuOnScreen m;
    m.window = FindThreadWindow(L"#32768");
    if (m.window)
        m.menu = reinterpret_cast<HMENU>(SendMessageW(m.window, MN_GETHMENU, 0, 0));
    return m;
}
POINT MenuEntry(const MenuOnScreen& m, int position) {
    RECT r{};
    GetMenuItemRect(nullptr, m.menu, static_cast<UINT>(position), &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}
bool Grayed(const MenuOnScreen& m, int command) {
    return GetMenuState(m.menu, static_cast<UINT>(command), MF_BYCOMMAND) & MF_GRAYED;
}

TEST_F(Win32ListViewTest, PopupMenuShowsGrayedAndDefaultEntriesAtThePointerAndReturnsTheChoice) {
    ProbeDialog dlg(backend, MainDialogTemplate());
    dlg.onInit = [&] { Fill(dlg); };
    std::vector<int> chosen;
    dlg.onRightClick = [&](int, int row, int) {
        dlg::PopupMenu menu;
        menu.Append(ID_JOB_MODIFY, "Modify");
        menu.Append(ID_JOB_ADD, "Add");
        menu.Append(ID_JOB_REMOVE, "Remove");
        if (row < 0) {
            menu.Gray(ID_JOB_MODIFY);
            menu.Gray(ID_JOB_REMOVE);
        }
        menu.defaultCommand = ID_JOB_MODIFY;
        chosen.push_back(dlg.TrackPopupMenu(menu));
    };
    POINT pointer{};
    UiScript script;
    script
        .When(
            "main on screen", [&] { return OnScreen(kMain) != nullptr; },
            [&] {
                pointer = Cell(-1, 0);
                ClickAt(pointer, true);
            })
        .When(
            "menu without a row", [] { return FindMenu().window != nullptr; },
            [&] {
                MenuOnScreen m = FindMenu();
                EXPECT_EQ(GetMenuItemCount(m.menu), 3);
                EXPECT_TRUE(Grayed(m, ID_JOB_MODIFY));
                EXPECT_TRUE(Grayed(m, ID_JOB_REMOVE));
                EXPECT_FALSE(Grayed(m, ID_JOB_ADD));
                EXPECT_EQ(GetMenuDefaultItem(m.menu, FALSE, GMDI_USEDISABLED),
                          static_cast<UINT>(ID_JOB_MODIFY))
                    << "the default entry, grayed or not";
                RECT r{};
                GetWindowRect(m.window, &r);
                EXPECT_LE(std::abs(r.left - pointer.x) + std::abs(r.top - pointer.y), 2)
                    << "top-left corner at the pointer";
                SaveScreenshot("win32-context-menu");
                ClickAt(MenuEntry(m, 0)); // grayed: nothing, the menu stays
            })
        .Then("add",
              [&] {
                  MenuOnScreen m = FindMenu();
                  EXPECT_NE(m.window, nullptr) << "a click on a grayed entry leaves the menu open";
                  if (m.window)
                      ClickAt(MenuEntry(m, 1));
              })
        .When(
            "menu closed", [] { return FindMenu().window == nullptr; }, [&] { ClickAt(Cell(0, 0), true); })
        .When(
            "menu on a row", [] { return FindMenu().window != nullptr; },
            [&] {
                MenuOnScreen m = FindMenu();
                EXPECT_FALSE(Grayed(m, ID_JOB_MODIFY));
                EXPECT_FALSE(Grayed(m, ID_JOB_REMOVE));
                EXPECT_EQ(GetMenuDefaultItem(m.menu, FALSE, 0), static_cast<UINT>(ID_JOB_MODIFY));
                ClickAt(MenuEntry(m, 2), true); // the right button does not choose
            })
        .Then("dismiss",
              [&] {
                  EXPECT_NE(FindMenu().window, nullptr);
                  PressKey(VK_ESCAPE);
              })
        .When(
            "menu dismissed", [] { return FindMenu().window == nullptr; }, [&] { Escape(); });
    dlg.DoModal();
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_THAT(chosen, ElementsAre(ID_JOB_ADD, 0));
}

TEST_F(Win32DialogTest, SystemMenuEntryIconsAndResources) {
    ProbeDialog dlg(backend, MainDialogTemplate());
    bool appended = false;
    dlg.onInit = [&] {
        appended = dlg.AppendSystemMenu(IDM_ABOUTBOX, LoadStringResource(IDS_ABOUTBOX));
        dlg.SetIcon(IDR_MAINFRAME, true);
        dlg.SetIcon(IDR_MAINFRAME, false);
    };
    const int main = IDD_VELMORATOOL_DIALOG;
    UiScript script;
    script
        .When(
            "main on screen", [&] { return OnScreen(main) != nullptr; },
            [&] {
                HWND hwnd = OnScreen(main);
                HMENU system = GetSystemMenu(hwnd, FALSE);
                const int n = GetMenuItemCount(system);
                ASSERT_GE(n, 2);
                EXPECT_TRUE(GetMenuState(system, static_cast<UINT>(n - 2), MF_BYPOSITION) & MF_SEPARATOR);
                EXPECT_EQ(GetMenuItemID(system, n - 1), static_cast<UINT>(IDM_ABOUTBOX));
                wchar_t text[64] = {};
                GetMenuStringW(system, static_cast<UINT>(n - 1), text, 64, MF_BYPOSITION);
                EXPECT_EQ(Narrow(text), "&About VelmoraTool...");

                const auto big = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0));
                const auto small = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0));
                EXPECT_NE(big, nullptr);
                EXPECT_NE(small, nullptr);
                EXPECT_NE(big, small) << "a 32x32 and a 16x16 image";
                EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(hwnd, WM_QUERYDRAGICON, 0, 0)), big)
                    << "dragging the minimised window shows the application icon";
                // The id's low four bits belong to the system: 16 to 31 all mean the About entry.
                PostMessageW(hwnd, WM_SYSCOMMAND, IDM_ABOUTBOX | 3, 0);
            })
        .Then("escape", [&] { Escape(); });
    dlg.DoModal();
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_TRUE(appended);
    EXPECT_THAT(dlg.log,
                ElementsAre(Delivered{"sys", IDM_ABOUTBOX | 3}, Delivered{"cancel", dlg::kIdCancel}));

    // The program file's string table and the program's own text agree; the version information
    // and the manifest are there.
    wchar_t text[64] = {};
    LoadStringW(GetModuleHandleW(nullptr), IDS_ABOUTBOX, text, 64);
    EXPECT_EQ(Narrow(text), LoadStringResource(IDS_ABOUTBOX));
    EXPECT_NE(FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16)), nullptr) << "VERSIONINFO";
    EXPECT_NE(FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)), nullptr) << "manifest";
}

TEST_F(Win32ListViewTest, ACellProgressBarFillsItsShareOfTheCellBehindTheText) {
    ProbeDialog dlg(backend, MainDialogTemplate());
    dlg.onInit = [&] {
        Fill(dlg);
        dlg.ListSetCellProgress(IDC_JOBLIST, 1, 7, 500);
        dlg.ListSetCellProgress(IDC_JOBLIST, 2, 7, 500);
        dlg.ListSetCellProgress(IDC_JOBLIST, 2, 7, -1); // taken away again
    };
    COLORREF filled = 0, empty = 0, removed = 0, window = GetSysColor(COLOR_WINDOW);
    std::string text;
    UiScript script;
    script.When(
        "main on screen", [&] { return OnScreen(kMain) != nullptr; },
        [&] {
            UpdateWindow(List());
            RECT cell{};
            cell.top = 7;
            cell.left = LVIR_BOUNDS;
            SendMessageW(List(), LVM_GETSUBITEMRECT, 1, reinterpret_cast<LPARAM>(&cell));
            HDC dc = GetDC(List());
            const int y = cell.bottom - 2; // below the text
            filled = GetPixel(dc, cell.left + 2, y);
            empty = GetPixel(dc, cell.right - 3, y);
            removed = GetPixel(dc, cell.left + 2, y + (cell.bottom - cell.top));
            ReleaseDC(List(), dc);
            text = Window(kMain).GetCell(IDC_JOBLIST, 1, 7);
            SaveScreenshot("win32-cell-progress");
            Escape();
        });
    dlg.DoModal();
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_NE(filled, window) << "the left half is filled";
    EXPECT_EQ(empty, window) << "the right half is not";
    EXPECT_EQ(removed, window) << "a bar taken away is gone";
    EXPECT_EQ(text, "todo 1") << "the cell keeps its text";
}

TEST_F(Win32ListViewTest, TheTemplatesKeysSendTheirCommandsWhereTheirFocusControlSays) {
    ProbeDialog dlg(backend, MainDialogTemplate());
    dlg.onInit = [&] { Fill(dlg); };
    UiScript script;
    script
        .When(
            "main on screen", [&] { return OnScreen(kMain) != nullptr; },
            [&] {
                Window(kMain).SetFocus(IDC_JOBLIST);
                PressKey(VK_DELETE); // in the list: Remove Job
            })
        .Then("delete on a button",
              [&] {
                  Window(kMain).SetFocus(IDC_ABOUT);
                  PressKey(VK_DELETE); // nothing: the key belongs to the list
              })
        .Then("ctrl+s",
              [&] {
                  // Ctrl held down as the keyboard has it (the key state the dialog reads).
                  INPUT keys[4] = {};
                  const WORD order[4][2] = {
                      {VK_CONTROL, 0}, {'S', 0}, {'S', KEYEVENTF_KEYUP}, {VK_CONTROL, KEYEVENTF_KEYUP}};
                  for (int i = 0; i < 4; ++i) {
                      keys[i].type = INPUT_KEYBOARD;
                      keys[i].ki.wVk = order[i][0];
                      keys[i].ki.dwFlags = order[i][1];
                  }
                  SendInput(4, keys, sizeof(INPUT));
              })
        .When(
            "saved", [&] { return dlg.log.size() >= 2; }, [&] { Escape(); });
    dlg.DoModal();
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_THAT(dlg.log,
                ElementsAre(Command(IDC_REMOVEJOB), Command(IDC_SAVEJOBLIST), Delivered{"cancel", 2}));
}

TEST_F(Win32DialogTest, PumpMessagesDeliversInputWaitingInTheQueue) {
    ProbeDialog dlg(backend, MainDialogTemplate());
    const int main = IDD_VELMORATOOL_DIALOG;
    bool workDone = false;
    int clicksSeenDuringWork = 0;
    dlg.onCommand = [&](int id) {
        if (id != IDC_EXECUTEJOBLIST)
            return;
        // A long handler: input that arrives meanwhile is handled only when it drains the queue.
        Click(Item(main, IDC_ABOUT));
        const size_t before = dlg.log.size();
        while (dlg.log.size() == before) {
            MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            dlg.PumpMessages();
        }
        clicksSeenDuringWork = static_cast<int>(dlg.log.size() - before);
        workDone = true;
    };
    UiScript script;
    script
        .When(
            "main on screen", [&] { return OnScreen(main) != nullptr; },
            [&] { Click(Item(main, IDC_EXECUTEJOBLIST)); })
        .When(
            "work done", [&] { return workDone; }, [&] { Escape(); });
    dlg.DoModal();
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_EQ(clicksSeenDuringWork, 1);
    EXPECT_THAT(dlg.log,
                ElementsAre(Command(IDC_EXECUTEJOBLIST), Command(IDC_ABOUT), Delivered{"cancel", 2}));
}

TEST_F(Win32DialogTest, EndDialogTakesEffectWhenTheHandlerHasReturned) {
    ProbeDialog dlg(backend, ModelDialogTemplate());
    bool windowStillUpAfterEndDialog = false;
    UiScript script;
    script.When(
        "dialog on screen", [&] { return OnScreen(IDD_MODEL_DIALOG) != nullptr; },
        [&] {
            // (The dialog manager hides an ended dialog at once; it is destroyed when the handler
            // has returned.)
            dlg.EndDialog(dlg::kIdOk);
            // Still inside the handler: the controls exist and answer.
            dlg.SetItemText(IDC_MODELCODE, "9f04");
            windowStillUpAfterEndDialog =
                dlg.Window() && IsWindow(dlg.Window() ? Window(IDD_MODEL_DIALOG).Handle() : nullptr) &&
                dlg.GetItemText(IDC_MODELCODE) == "9F04";
        });
    EXPECT_EQ(dlg.DoModal(), dlg::kIdOk);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_TRUE(windowStillUpAfterEndDialog);
    EXPECT_TRUE(backend.Windows().empty());
    EXPECT_EQ(dlg.Window(), nullptr);
}

class Win32FileDialogTest : public Win32DialogTest {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("velmora-filedialog-" + std::to_string(GetCurrentProcessId()) + "-" +
                  std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string Folder() const { return folder.string() + "\\"; }
    dlg::FileDialogRequest Request(dlg::FileDialogKind kind) const {
        dlg::FileDialogRequest r;
        r.kind = kind;
        r.title = kind == dlg::FileDialogKind::Open ? "Open joblist" : "Save joblist as";
        r.filter = "Joblist (*.jl)|*.jl|All Files (*.*)|*.*||";
        r.defaultExtension = "jl";
        r.initialFolder = Folder();
        r.pathMustExist = true;
        r.overwritePrompt = kind == dlg::FileDialogKind::Save;
        r.hideReadOnly = true;
        return r;
    }
    // The file dialog (not a box of its own) with this title.
    static HWND FileDialog(const std::string& title) {
        HWND w = FindThreadWindow(L"#32770", title);
        return w && !GetDlgItem(w, IDYES) ? w : nullptr;
    }
    // The question the save dialog asks (a box with Yes and No).
    static HWND Question() {
        for (HWND w : ThreadWindows())
            if (ClassOf(w) == "#32770" && GetDlgItem(w, IDYES) && GetDlgItem(w, IDNO))
                return w;
        return nullptr;
    }
    // Types a name into the dialog's file name field and presses its OK button.
    static void ChooseName(HWND fileDialog, const std::string& name) {
        HWND field = GetDlgItem(fileDialog, 0x47C); // cmb13, the file name
        if (!field)
            field = GetDlgItem(fileDialog, 0x480); // edt1 in older dialogs
        SetWindowTextW(field, Wide(name).c_str());
        Click(GetDlgItem(fileDialog, IDOK));
    }
    std::filesystem::path folder;
};

TEST_F(Win32FileDialogTest, OpenTakesANameThatDoesNotExistWithTheDefaultExtensionAndShowsTheFilters) {
    ProbeDialog owner(backend, MainDialogTemplate());
    std::string path;
    bool ok = false;
    std::vector<std::string> labels;
    std::string cwdBefore = std::filesystem::current_path().string(), cwdAfter;
    UiScript script;
    script
        .When(
            "main on screen", [&] { return OnScreen(IDD_VELMORATOOL_DIALOG) != nullptr; },
            [&] {
                ok = owner.GetFileName(Request(dlg::FileDialogKind::Open), path);
                cwdAfter = std::filesystem::current_path().string();
                owner.EndDialog(dlg::kIdCancel);
            })
        .When(
            "open dialog", [] { return FileDialog("Open joblist") != nullptr; },
            [&] {
                HWND d = FileDialog("Open joblist");
                HWND types = GetDlgItem(d, 0x470); // cmb1, the file types
                const int n = static_cast<int>(SendMessageW(types, CB_GETCOUNT, 0, 0));
                for (int i = 0; i < n; ++i) {
                    wchar_t label[128] = {};
                    SendMessageW(types, CB_GETLBTEXT, static_cast<WPARAM>(i),
                                 reinterpret_cast<LPARAM>(label));
                    labels.push_back(Narrow(label));
                }
                SaveScreenshot("win32-open-dialog");
                ChooseName(d, "missing");
            });
    owner.DoModal();
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_TRUE(ok);
    EXPECT_EQ(path, Folder() + "missing.jl");
    EXPECT_THAT(labels, ElementsAre("Joblist (*.jl)", "All Files (*.*)"));
    EXPECT_EQ(cwdAfter, cwdBefore) << "the working directory stays where the program started";
}

TEST_F(Win32FileDialogTest, SaveAsksBeforeReplacingAnExistingFile) {
    std::ofstream(folder / "old.jl") << "[JOBLIST]\r\nJobCount=0\r\n";
    ProbeDialog owner(backend, MainDialogTemplate());
    std::string path;
    bool ok = false;
    int questions = 0;
    UiScript script;
    script
        .When(
            "main on screen", [&] { return OnScreen(IDD_VELMORATOOL_DIALOG) != nullptr; },
            [&] {
                ok = owner.GetFileName(Request(dlg::FileDialogKind::Save), path);
                owner.EndDialog(dlg::kIdCancel);
            })
        .When(
            "save dialog", [] { return FileDialog("Save joblist as") != nullptr; },
            [&] { ChooseName(FileDialog("Save joblist as"), "old"); })
        .When(
            "question", [] { return Question() != nullptr; },
            [&] {
                ++questions;
                Click(GetDlgItem(Question(), IDNO)); // the dialog stays open
            })
        .When(
            "dialog again", [] { return Question() == nullptr && FileDialog("Save joblist as") != nullptr; },
            [&] { ChooseName(FileDialog("Save joblist as"), "old"); })
        .When(
            "question again", [] { return Question() != nullptr; },
            [&] {
                ++questions;
                Click(GetDlgItem(Question(), IDYES));
            });
    owner.DoModal();
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_TRUE(ok);
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(path, Folder() + "old.jl");
}

} // namespace
} // namespace velmora::win32ui::testing
