// The headless back end's mapping of user input onto dialogs: the platform rules every back end
// must keep, checked on a small dialog made for the purpose.

#include "platform/headless/Headless.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

using dlg::ControlKind;
using dlg::ControlStyle;
using dlg::ControlTemplate;
using dlg::DialogStyle;
using dlg::DialogTemplate;
using headless::HeadlessBackend;
using headless::HeadlessDriver;

constexpr ControlStyle kFirst = ControlStyle::AutoRadio | ControlStyle::Group | ControlStyle::TabStop;
constexpr ControlStyle kEdit = ControlStyle::AutoHScroll | ControlStyle::Border | ControlStyle::TabStop;

// Two radio sets, a field, an upper-case field, a list, two push buttons, no default button.
constexpr ControlTemplate kControls[] = {
    {10, ControlKind::RadioButton, "A", 0, 0, 10, 10, kFirst},
    {11, ControlKind::RadioButton, "B", 0, 10, 10, 10, ControlStyle::AutoRadio},
    {12, ControlKind::RadioButton, "C", 0, 20, 10, 10, ControlStyle::AutoRadio},
    {20, ControlKind::RadioButton, "X", 0, 30, 10, 10, kFirst},
    {21, ControlKind::RadioButton, "Y", 0, 40, 10, 10, ControlStyle::AutoRadio},
    {30, ControlKind::EditField, nullptr, 0, 50, 40, 14, kEdit},
    {31, ControlKind::EditField, nullptr, 0, 70, 40, 14, kEdit | ControlStyle::UpperCase},
    {40, ControlKind::ListView, nullptr, 0, 90, 100, 40, ControlStyle::Report | ControlStyle::TabStop},
    {50, ControlKind::PushButton, "Go", 0, 140, 40, 14, ControlStyle::TabStop},
    {51, ControlKind::PushButton, "Stop", 50, 140, 40, 14, ControlStyle::TabStop},
};
const DialogTemplate kPlainTemplate{
    900, "Plain", 200, 200, "MS Sans Serif", 8, DialogStyle::Caption | DialogStyle::SystemMenu, kControls};

constexpr ControlTemplate kDefControls[] = {
    {30, ControlKind::EditField, nullptr, 0, 0, 40, 14, kEdit},
    {1, ControlKind::DefPushButton, "OK", 0, 20, 40, 14, ControlStyle::TabStop},
};
const DialogTemplate kDefTemplate{901, "WithDefault",        100,         50, "MS Sans Serif",
                                  8,   DialogStyle::Caption, kDefControls};

// Records what reached it, in order.
class Probe : public dlg::CDialog {
public:
    Probe(dlg::IDialogBackend& backend, const DialogTemplate& t, CDialog* owner = nullptr)
        : CDialog(backend, t, owner) {}
    std::vector<std::string> events;
    std::function<void(int)> onCommand;

protected:
    bool OnInitDialog() override {
        events.push_back("init");
        ListInsertColumn(40, 0, "One", 30);
        ListInsertColumn(40, 1, "Two", 60);
        return true;
    }
    void OnOK() override {
        events.push_back("ok");
        CDialog::OnOK();
    }
    void OnCancel() override {
        events.push_back("cancel");
        CDialog::OnCancel();
    }
    void OnCommand(int id) override {
        events.push_back("cmd " + std::to_string(id));
        if (onCommand)
            onCommand(id);
    }
    void OnListDoubleClick(int list, int row, int column) override {
        events.push_back("dbl " + std::to_string(list) + " " + std::to_string(row) + " " +
                         std::to_string(column));
    }
    void OnListRightClick(int list, int row, int column) override {
        events.push_back("right " + std::to_string(list) + " " + std::to_string(row) + " " +
                         std::to_string(column));
    }
    void OnDestroy() override { events.push_back("destroy"); }
};

struct HeadlessFixture : ::testing::Test {
    HeadlessBackend ui;
    HeadlessDriver user{ui};
};

TEST_F(HeadlessFixture, ClicksReachCommandsAndAutoRadioButtonsClearOnlyTheirSet) {
    Probe dialog(ui, kPlainTemplate);
    ui.Open(dialog);
    EXPECT_EQ(user.FocusId(), 10); // the first tab stop
    dialog.CheckDlgButton(20, true);

    EXPECT_TRUE(user.Click(10));
    EXPECT_TRUE(user.Click(12));
    EXPECT_FALSE(user.Checked(10));
    EXPECT_TRUE(user.Checked(12));
    EXPECT_TRUE(user.Checked(20)); // the other set is untouched
    EXPECT_EQ(dialog.GetCheckedRadioButton(10, 12), 12);

    // Checking by program never clears the rest of the set; CheckRadioButton does, by id range.
    dialog.CheckDlgButton(11, true);
    EXPECT_TRUE(user.Checked(12));
    dialog.CheckRadioButton(10, 12, 10);
    EXPECT_TRUE(user.Checked(10));
    EXPECT_FALSE(user.Checked(11));
    EXPECT_FALSE(user.Checked(12));

    EXPECT_TRUE(user.Click(50));
    EXPECT_EQ(dialog.events, (std::vector<std::string>{"init", "cmd 10", "cmd 12", "cmd 50"}));
    EXPECT_EQ(user.FocusId(), 50);
}

TEST_F(HeadlessFixture, DisabledAndHiddenControlsTakeNoInput) {
    Probe dialog(ui, kPlainTemplate);
    ui.Open(dialog);
    dialog.EnableDlgItem(50, false);
    dialog.ShowDlgItem(51, false);
    dialog.EnableDlgItem(30, false);
    dialog.EnableDlgItem(11, false);

    EXPECT_FALSE(user.Click(50));
    EXPECT_FALSE(user.Click(51));
    EXPECT_FALSE(user.Click(11));
    EXPECT_FALSE(user.Type(30, "abc"));
    EXPECT_FALSE(user.Focus(30));
    EXPECT_EQ(dialog.GetItemText(30), "");
    EXPECT_EQ(dialog.events, std::vector<std::string>{"init"});

    // A disabled field keeps its text, and the program may still change it.
    dialog.SetItemText(30, "kept");
    EXPECT_EQ(user.Text(30), "kept");
}

TEST_F(HeadlessFixture, TypingKeepsTheLimitAndUpperCaseButProgramTextsIgnoreTheLimit) {
    Probe dialog(ui, kPlainTemplate);
    ui.Open(dialog);
    dialog.LimitText(30, 5);
    EXPECT_TRUE(user.Type(30, "abcdefgh"));
    EXPECT_EQ(user.Text(30), "abcde");
    dialog.SetItemText(30, "a much longer text");
    EXPECT_EQ(dialog.GetItemText(30), "a much longer text");

    EXPECT_TRUE(user.Type(31, "2f8"));
    EXPECT_EQ(user.Text(31), "2F8");
    dialog.SetItemText(31, "abc");
    EXPECT_EQ(user.Text(31), "ABC");

    dialog.GotoDlgCtrl(30);
    dialog.SelectAllText(30);
    dialog.ScrollCaret(30);
    const headless::HeadlessControl* field = user.Window().Control(30);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(user.FocusId(), 30);
    EXPECT_TRUE(field->AllSelected());
    EXPECT_TRUE(field->caretScrolled);
}

TEST_F(HeadlessFixture, EnterEscapeAndCloseBox) {
    struct Case {
        const char* name;
        const DialogTemplate* tmpl;
        int focus; // 0: leave the initial focus
        void (HeadlessDriver::*key)();
        std::vector<std::string> events;
        int result;
        bool ended;
    };
    const Case cases[] = {
        {"enter without default button closes",
         &kPlainTemplate,
         30,
         &HeadlessDriver::PressEnter,
         {"init", "ok", "destroy"},
         dlg::kIdOk,
         true},
        {"enter on a focused push button clicks it",
         &kPlainTemplate,
         51,
         &HeadlessDriver::PressEnter,
         {"init", "cmd 51"},
         0,
         false},
        {"enter presses the default button",
         &kDefTemplate,
         30,
         &HeadlessDriver::PressEnter,
         {"init", "ok", "destroy"},
         dlg::kIdOk,
         true},
        {"escape cancels",
         &kPlainTemplate,
         0,
         &HeadlessDriver::PressEscape,
         {"init", "cancel", "destroy"},
         dlg::kIdCancel,
         true},
        {"close box cancels",
         &kPlainTemplate,
         0,
         &HeadlessDriver::CloseBox,
         {"init", "cancel", "destroy"},
         dlg::kIdCancel,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessBackend backend;
        HeadlessDriver driver(backend);
        Probe dialog(backend, *c.tmpl);
        backend.Open(dialog);
        if (c.focus)
            driver.Focus(c.focus);
        (driver.*c.key)();
        EXPECT_EQ(dialog.events, c.events);
        EXPECT_EQ(dialog.EndRequested(), c.ended);
        if (c.ended) {
            EXPECT_EQ(dialog.Result(), c.result);
            EXPECT_EQ(backend.WindowCount(), 0u);
        }
    }
}

TEST_F(HeadlessFixture, AnEndInsideAHandlerTakesEffectWhenTheHandlerReturns) {
    Probe dialog(ui, kPlainTemplate);
    bool stillOpenAfterEscape = false;
    int drainsSeen = 0;
    // The handler of "Go" runs a long loop that drains the queue; Escape arrives in the middle.
    dialog.onCommand = [&](int id) {
        if (id != 50)
            return;
        for (int i = 0; i < 3; ++i) {
            dialog.PumpMessages();
            ++drainsSeen;
        }
        stillOpenAfterEscape = ui.Find(dialog) != nullptr && dialog.GetItemText(51) == "Stop";
    };
    ui.Then([&] {
        ui.Post([&] { user.PressEscape(); });
        user.Click(50);
    });
    int result = dialog.DoModal();
    EXPECT_EQ(result, dlg::kIdCancel);
    EXPECT_EQ(drainsSeen, 3);
    EXPECT_TRUE(stillOpenAfterEscape);
    EXPECT_EQ(dialog.events, (std::vector<std::string>{"init", "cmd 50", "cancel", "destroy"}));
}

TEST_F(HeadlessFixture, PostedInputWaitsForItsConditionAndKeepsItsOrder) {
    Probe dialog(ui, kPlainTemplate);
    int counter = 0;
    std::vector<int> seenAt;
    ui.Post([&] { seenAt.push_back(counter); }, [&] { return counter >= 2; });
    ui.Post([&] { seenAt.push_back(100 + counter); });
    ui.Open(dialog);
    for (counter = 0; counter < 4; ++counter)
        dialog.PumpMessages();
    EXPECT_EQ(seenAt, (std::vector<int>{2, 102}));
    EXPECT_EQ(ui.Drains(), 4);
}

TEST_F(HeadlessFixture, ListViewRowsCellsAndSelectionMark) {
    Probe dialog(ui, kPlainTemplate);
    ui.Open(dialog);
    dialog.ListInsertRow(40, 0, "1");
    dialog.ListInsertRow(40, 5, "2"); // beyond the end: appended
    dialog.ListSetCell(40, 1, 1, "cell");
    dialog.ListSetCell(40, 7, 1, "nowhere");
    EXPECT_EQ(dialog.ListRowCount(40), 2);
    EXPECT_EQ(dialog.ListGetCell(40, 1, 0), "2");
    EXPECT_EQ(dialog.ListGetCell(40, 1, 1), "cell");
    EXPECT_EQ(dialog.ListSelectionMark(40), -1);

    EXPECT_TRUE(user.DoubleClick(40, 1, 0));
    EXPECT_EQ(dialog.ListSelectionMark(40), 1);
    EXPECT_TRUE(user.DoubleClick(40, 2, 0)); // below the last row: no row
    EXPECT_TRUE(user.RightClick(40, 0, 3));
    EXPECT_EQ(dialog.ListSelectionMark(40), 0);
    EXPECT_EQ(dialog.events, (std::vector<std::string>{"init", "dbl 40 1 0", "dbl 40 -1 0", "right 40 0 3"}));

    dialog.ListDeleteAllRows(40);
    EXPECT_EQ(dialog.ListRowCount(40), 0);
    EXPECT_EQ(dialog.ListSelectionMark(40), -1);
    const auto& columns = user.Window().Control(40)->columns;
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[1].header, "Two");
    EXPECT_EQ(columns[1].width, 60);
}

TEST_F(HeadlessFixture, MessageBoxesAreRecordedAndAnswered) {
    Probe dialog(ui, kPlainTemplate);
    ui.Open(dialog);
    ui.SetApplicationTitle("Tool");
    dialog.GotoDlgCtrl(30);
    ui.Responder().QueueBoxAnswer(MsgResult::Cancel);
    ui.Responder().QueueBoxAnswer(MsgResult::Cancel);
    EXPECT_EQ(dialog.ShowMessageBox("only OK"), MsgResult::Ok); // an OK box has no Cancel to press
    EXPECT_EQ(dialog.ShowMessageBox("ask", "Cap", MsgIcon::Warning, MsgButtons::OkCancel), MsgResult::Cancel);
    dialog.ShowMessageBox(MessageBoxRequest{"free", "Error", MsgIcon::Information, MsgButtons::Ok, false});

    const auto& boxes = ui.Responder().boxes;
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].request.caption, "Tool");
    EXPECT_EQ(boxes[0].ownerFocus, 30);
    EXPECT_TRUE(boxes[0].hasOwner);
    EXPECT_EQ(boxes[1].request.caption, "Cap");
    EXPECT_EQ(boxes[1].request.icon, MsgIcon::Warning);
    EXPECT_FALSE(boxes[2].hasOwner);
}

TEST_F(HeadlessFixture, PopupMenusReturnTheChosenEntryButNeverAGrayedOne) {
    Probe dialog(ui, kPlainTemplate);
    ui.Open(dialog);
    dlg::PopupMenu menu;
    menu.Append(1, "One");
    menu.Append(2, "Two");
    menu.Gray(2);
    menu.defaultCommand = 2;
    ui.Responder().QueueMenuChoice(1);
    ui.Responder().QueueMenuChoice(2);
    EXPECT_EQ(dialog.TrackPopupMenu(menu), 1);
    EXPECT_EQ(dialog.TrackPopupMenu(menu), 0);
    EXPECT_EQ(dialog.TrackPopupMenu(menu), 0); // nothing scripted: dismissed
    const auto& menus = ui.Responder().menus;
    ASSERT_EQ(menus.size(), 3u);
    EXPECT_FALSE(menus[0].refused);
    EXPECT_TRUE(menus[1].refused);
    EXPECT_TRUE(menus[1].menu.items[1].grayed);
    EXPECT_EQ(menus[1].menu.defaultCommand, 2);
}

TEST_F(HeadlessFixture, NestedModalDialogsTakeTheScriptAndAStallIsCounted) {
    Probe outer(ui, kPlainTemplate);
    Probe inner(ui, kDefTemplate, &outer);
    int innerResult = -1;
    outer.onCommand = [&](int id) {
        if (id == 50)
            innerResult = inner.DoModal();
    };
    ui.Then([&] { user.Click(50); });
    ui.Then([&] { user.Type(30, "x"); });
    ui.Then([&] { user.PressEnter(); });
    ui.Then([&] {
        EXPECT_EQ(ui.Top(), ui.Find(outer)); // back on the outer dialog
        user.PressEscape();
    });
    EXPECT_EQ(outer.DoModal(), dlg::kIdCancel);
    EXPECT_EQ(innerResult, dlg::kIdOk);
    EXPECT_EQ(ui.Stalls(), 0);

    // The script runs out while the dialog waits: it is closed as by its close box.
    Probe lonely(ui, kDefTemplate);
    EXPECT_EQ(lonely.DoModal(), dlg::kIdCancel);
    EXPECT_EQ(ui.Stalls(), 1);
    EXPECT_EQ(ui.StalledTemplates().front(), 901);
}

TEST_F(HeadlessFixture, SystemMenuEntriesAndTheDefaultHandling) {
    Probe dialog(ui, kPlainTemplate);
    ui.Open(dialog);
    EXPECT_TRUE(dialog.AppendSystemMenu(16, "&About..."));
    EXPECT_TRUE(user.SystemMenu(16));  // reaches OnSysCommand, which the probe leaves to the default
    EXPECT_FALSE(user.SystemMenu(32)); // not in the menu
    EXPECT_EQ(ui.WindowCount(), 1u);
    const auto& menu = user.Window().SystemMenu();
    ASSERT_GE(menu.size(), 2u);
    EXPECT_EQ(menu[menu.size() - 2].command, 0); // the separator
    EXPECT_EQ(menu.back().text, "&About...");

    Probe noMenu(ui, kDefTemplate);
    ui.Open(noMenu);
    EXPECT_FALSE(noMenu.AppendSystemMenu(16, "&About..."));
}

} // namespace
} // namespace velmora
