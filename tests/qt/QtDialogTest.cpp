// The Qt back end's mapping of real input events to the dialog layer, on the program's own
// templates: clicks, auto radio buttons, disabled controls, keys, typing rules, the list view,
// message boxes, popup menus and the file dialogs.

#include "ProbeDialog.h"
#include "QtUser.h"

#include "resources/DialogTemplates.h"
#include "ui/PortDlg.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velmora::qtui::testing {
namespace {

using ::testing::ElementsAre;
using namespace velmora::res;

Delivered Command(int id) {
    return {"command", id};
}

class QtDialogTest : public ::testing::Test {
protected:
    QtBackend backend;
    QtUser user{backend};
};

TEST_F(QtDialogTest, ClicksReachHandlersOnlyOnEnabledVisibleControls) {
    ProbeDialog dlg(backend, MainDialogTemplate());
    dlg.onInit = [&] {
        dlg.EnableDlgItem(IDC_REMOVEJOB, false);
        dlg.ShowDlgItem(IDC_DEBUG, false);
    };
    user.OnDialog(IDD_VELMORATOOL_DIALOG, [](QtDialogWindow& w) {
        QtUser::Click(w, IDC_ADDJOB);
        QtUser::Click(w, IDC_REMOVEJOB); // disabled: nothing
        QtUser::Click(w, IDC_DEBUG);     // hidden: nothing
        QtUser::Click(w, IDC_ABOUT);
        QtUser::Key(w.Widget(), Qt::Key_Escape);
    });
    EXPECT_EQ(dlg.DoModal(), dlg::kIdCancel);
    EXPECT_THAT(dlg.log,
                ElementsAre(Command(IDC_ADDJOB), Command(IDC_ABOUT), Delivered{"cancel", dlg::kIdCancel}));
}

TEST_F(QtDialogTest, AutoRadioButtonsCheckThemselvesAndClearOnlyTheirOwnSet) {
    ProbeDialog dlg(backend, JobDialogTemplate());
    dlg.onInit = [&] {
        dlg.CheckDlgButton(IDC_RF_U202, true);
        dlg.CheckDlgButton(IDC_RF_COMPLETE, true);
        dlg.EnableDlgItem(IDC_WF_U203, false);
    };
    std::vector<std::vector<bool>> seen;
    auto states = [](QtDialogWindow& w) {
        return std::vector<bool>{w.GetCheck(IDC_RF_U202), w.GetCheck(IDC_RF_U203),
                                 w.GetCheck(IDC_RF_COMPLETE), w.GetCheck(IDC_RF_CUSTOM)};
    };
    user.OnDialog(IDD_JOB_DIALOG, [&](QtDialogWindow& w) {
        QtUser::Click(w, IDC_RF_U203);
        seen.push_back(states(w));
        QtUser::Click(w, IDC_RF_U203); // a checked auto radio button stays checked
        seen.push_back(states(w));
        QtUser::Click(w, IDC_RF_CUSTOM);
        seen.push_back(states(w));
        QtUser::Click(w, IDC_WF_U203); // disabled: neither checked nor reported
        EXPECT_FALSE(w.GetCheck(IDC_WF_U203));
        // Space on the focused button clicks it; an arrow key moves to the next one and checks it.
        QtUser::Key(w.Control(IDC_RF_COMPLETE), Qt::Key_Space);
        QtUser::Key(w.Control(IDC_RF_COMPLETE), Qt::Key_Down);
        EXPECT_EQ(w.GetFocus(), IDC_RF_BOOTLOADER);
        seen.push_back(states(w));
        EXPECT_TRUE(w.GetCheck(IDC_RF_BOOTLOADER));
        QtUser::Key(w, Qt::Key_Escape);
    });
    dlg.DoModal();
    EXPECT_THAT(seen, ElementsAre(std::vector<bool>{false, true, true, false},
                                  std::vector<bool>{false, true, true, false},
                                  std::vector<bool>{false, true, false, true},
                                  std::vector<bool>{false, true, false, false}));
    EXPECT_THAT(dlg.log,
                ElementsAre(Command(IDC_RF_U203), Command(IDC_RF_U203), Command(IDC_RF_CUSTOM),
                            Command(IDC_RF_COMPLETE), Command(IDC_RF_BOOTLOADER), Delivered{"cancel", 2}));
}

TEST_F(QtDialogTest, EnterEscapeAndTheCloseBoxFollowTheDialogManager) {
    struct Case {
        const char* name;
        const dlg::DialogTemplate& tmpl;
        int focus;   // control focused before the key
        Qt::Key key; // Key_unknown: the close box
        Delivered expected;
    };
    const Case cases[] = {
        {"Enter in a field presses the default button",
         PortDialogTemplate(),
         IDC_PORT_CUSTOMTEXT,
         Qt::Key_Return,
         {"ok", dlg::kIdOk}},
        {"Enter on a push button presses it", MainDialogTemplate(), IDC_LOADJOBLIST, Qt::Key_Return,
         Command(IDC_LOADJOBLIST)},
        {"Enter without a default button sends IDOK",
         MainDialogTemplate(),
         IDC_JOBLIST,
         Qt::Key_Enter,
         {"ok", dlg::kIdOk}},
        {"Escape sends IDCANCEL",
         JobDialogTemplate(),
         IDC_RF_FILE,
         Qt::Key_Escape,
         {"cancel", dlg::kIdCancel}},
        {"the close box is SC_CLOSE, then IDCANCEL",
         ModelDialogTemplate(),
         IDC_MODELCODE,
         Qt::Key_unknown,
         {"sys", dlg::kScClose}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeDialog dlg(backend, c.tmpl);
        dlg.endOnOk = dlg.endOnCancel = true;
        dlg.onCommand = [&](int) { dlg.EndDialog(99); };
        user.OnDialog(c.tmpl.id, [&](QtDialogWindow& w) {
            w.SetFocus(c.focus);
            ASSERT_EQ(w.GetFocus(), c.focus);
            if (c.key == Qt::Key_unknown)
                w.Widget()->close();
            else
                QtUser::Key(w, c.key);
        });
        dlg.DoModal();
        ASSERT_FALSE(dlg.log.empty());
        EXPECT_EQ(dlg.log.front(), c.expected);
        if (c.key == Qt::Key_unknown) {
            EXPECT_THAT(dlg.log, ElementsAre(c.expected, Delivered{"cancel", dlg::kIdCancel}));
        }
    }
}

TEST_F(QtDialogTest, TabWalksTheTabStopsInTemplateOrderAndEntersARadioSetAtItsCheckedButton) {
    ProbeDialog dlg(backend, PortDialogTemplate());
    dlg.onInit = [&] { dlg.CheckDlgButton(IDC_PORT_278, true); };
    std::vector<int> focus;
    user.OnDialog(IDD_PORT_DIALOG, [&](QtDialogWindow& w) {
        focus.push_back(w.GetFocus()); // the first tab stop in template order after OnInitDialog
        QtUser::Key(w, Qt::Key_Tab);
        focus.push_back(w.GetFocus());
        QtUser::Key(w, Qt::Key_Tab);
        focus.push_back(w.GetFocus());
        QtUser::Key(w, Qt::Key_Tab);
        focus.push_back(w.GetFocus());
        QtUser::Key(w, Qt::Key_Escape);
    });
    dlg.DoModal();
    // None is the set's tab stop; the field 1017 is one; OK; back into the set at 278 hex.
    EXPECT_THAT(focus, ElementsAre(IDC_PORT_NONE, IDC_PORT_CUSTOMTEXT, dlg::kIdOk, IDC_PORT_278));
}

TEST_F(QtDialogTest, FieldsUpperCaseTypedLettersAndLimitTypingButNotTheProgramsText) {
    ProbeDialog dlg(backend, JobDialogTemplate());
    const std::string longName(300, 'n');
    dlg.onInit = [&] {
        dlg.SetItemText(IDC_RF_START, "1ffffe"); // the program's text is upper-cased as well
        dlg.LimitText(IDC_RF_FILE, 280);
        dlg.LimitText(IDC_WF_FILE, 280);
        dlg.SetItemText(IDC_WF_FILE, longName); // a longer text put in by the program stays whole
    };
    std::string start, typed, typedOver, kept, shortened, custom;
    user.OnDialog(IDD_JOB_DIALOG, [&](QtDialogWindow& w) {
        start = w.GetText(IDC_RF_START);
        QtUser::Type(w, IDC_RF_LENGTH, "2f8x");
        custom = w.GetText(IDC_RF_LENGTH);
        QtUser::Type(w, IDC_RF_FILE, QString(300, 'a') + "Mixed");
        typed = w.GetText(IDC_RF_FILE);
        auto* edit = qobject_cast<QLineEdit*>(w.Control(IDC_WF_FILE));
        edit->setFocus();
        edit->end(false);
        QTest::keyClicks(edit, "zz"); // full: typing adds nothing
        kept = w.GetText(IDC_WF_FILE);
        QTest::keyClick(edit, Qt::Key_Backspace);
        shortened = w.GetText(IDC_WF_FILE);
        QtUser::Key(w, Qt::Key_Escape);
    });
    dlg.DoModal();
    EXPECT_EQ(start, "1FFFFE");
    EXPECT_EQ(custom, "2F8X");
    EXPECT_EQ(typed, std::string(280, 'a')) << "the file field keeps case and takes 280 typed characters";
    EXPECT_EQ(kept, longName);
    EXPECT_EQ(shortened, std::string(299, 'n'));
}

TEST_F(QtDialogTest, ARejectedOkLeavesTheFieldFocusedWithItsWholeTextSelected) {
    CPortDlg dlg(backend, nullptr);
    dlg.CustomText = "";
    std::vector<std::string> texts;
    int focusDuringBox = 0;
    QString selectedDuringBox;
    int boxIcon = -1;
    QString caption;
    user.OnDialog(IDD_PORT_DIALOG, [&](QtDialogWindow& w) {
        QtUser::Click(w, IDC_PORT_CUSTOM);
        QtUser::Type(w, IDC_PORT_CUSTOMTEXT, "2fx");
        QtUser::Key(w, Qt::Key_Return);
    });
    user.OnMessageBox([&](QMessageBox& box) {
        QtDialogWindow& port = *backend.FindByTemplate(IDD_PORT_DIALOG);
        texts.push_back(box.text().toStdString());
        caption = box.windowTitle();
        boxIcon = box.icon();
        focusDuringBox = port.GetFocus();
        selectedDuringBox = qobject_cast<QLineEdit*>(port.Control(IDC_PORT_CUSTOMTEXT))->selectedText();
        EXPECT_EQ(box.buttons().size(), 1);
        QtUser::ClickButton(box, QMessageBox::Ok);
    });
    user.OnDialog(IDD_PORT_DIALOG, [&](QtDialogWindow& w) {
        EXPECT_EQ(w.GetText(IDC_PORT_CUSTOMTEXT), "2FX"); // the dialog stayed open with the entry
        QtUser::Type(w, IDC_PORT_CUSTOMTEXT, "2f8");
        QtUser::Click(w, dlg::kIdOk);
    });
    EXPECT_EQ(dlg.DoModal(), dlg::kIdOk);
    EXPECT_THAT(texts, ElementsAre("The address is invalid"));
    EXPECT_EQ(caption, "VelmoraTool");
    EXPECT_EQ(boxIcon, QMessageBox::NoIcon);
    EXPECT_EQ(focusDuringBox, IDC_PORT_CUSTOMTEXT);
    EXPECT_EQ(selectedDuringBox, "2FX");
    EXPECT_EQ(dlg.PortChoice, 0x2F8u);
}

TEST_F(QtDialogTest, MessageBoxesCarryCaptionIconAndButtonsAndAnswerAsClicked) {
    struct Case {
        MsgIcon icon;
        MsgButtons buttons;
        QMessageBox::Icon expectedIcon;
        Qt::Key key; // Key_unknown: click Cancel
        MsgResult expected;
    };
    const Case cases[] = {
        {MsgIcon::None, MsgButtons::Ok, QMessageBox::NoIcon, Qt::Key_Escape, MsgResult::Ok},
        {MsgIcon::Information, MsgButtons::Ok, QMessageBox::Information, Qt::Key_Return, MsgResult::Ok},
        {MsgIcon::Warning, MsgButtons::OkCancel, QMessageBox::Warning, Qt::Key_Escape, MsgResult::Cancel},
        {MsgIcon::Error, MsgButtons::OkCancel, QMessageBox::Critical, Qt::Key_Return, MsgResult::Ok},
        {MsgIcon::Question, MsgButtons::OkCancel, QMessageBox::Question, Qt::Key_unknown, MsgResult::Cancel},
    };
    ProbeDialog owner(backend, ModelDialogTemplate());
    std::vector<MsgResult> answers;
    user.OnDialog(IDD_MODEL_DIALOG, [&](QtDialogWindow&) {
        for (const Case& c : cases) {
            user.OnMessageBox([&](QMessageBox& box) {
                EXPECT_EQ(box.windowTitle(), "Caption here");
                EXPECT_EQ(box.text(), "line one\nline <b>two</b>");
                EXPECT_EQ(box.icon(), c.expectedIcon);
                EXPECT_EQ(box.buttons().size(), c.buttons == MsgButtons::Ok ? 1 : 2);
                EXPECT_EQ(box.parentWidget(), backend.FindByTemplate(IDD_MODEL_DIALOG)->Widget());
                if (c.key == Qt::Key_unknown)
                    QtUser::ClickButton(box, QMessageBox::Cancel);
                else
                    QtUser::Key(box.focusWidget() ? box.focusWidget() : &box, c.key);
            });
            answers.push_back(
                owner.ShowMessageBox("line one\r\nline <b>two</b>", "Caption here", c.icon, c.buttons));
        }
        owner.EndDialog(dlg::kIdCancel);
    });
    owner.DoModal();
    ASSERT_EQ(answers.size(), std::size(cases));
    for (size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i], cases[i].expected) << "case " << i;
}

class QtListViewTest : public QtDialogTest {
protected:
    // The main window's template with eight columns and three rows.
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
    static QTreeWidget* List(QtDialogWindow& w) { return static_cast<QTreeWidget*>(w.Control(IDC_JOBLIST)); }
};

TEST_F(QtListViewTest, ColumnsRowsCellsAndTheSelectionMark) {
    ProbeDialog dlg(backend, MainDialogTemplate());
    dlg.onInit = [&] { Fill(dlg); };
    user.OnDialog(IDD_VELMORATOOL_DIALOG, [&](QtDialogWindow& w) {
        QTreeWidget* list = List(w);
        ASSERT_EQ(list->columnCount(), 8);
        EXPECT_EQ(list->headerItem()->text(1), "Direction");
        EXPECT_EQ(list->header()->sectionSize(0), 30);
        EXPECT_EQ(list->header()->sectionSize(2), 80);
        EXPECT_EQ(list->header()->sectionSize(7), 70);
        EXPECT_EQ(w.RowCount(IDC_JOBLIST), 3);
        EXPECT_EQ(w.GetCell(IDC_JOBLIST, 2, 7), "todo 2");
        EXPECT_EQ(w.SelectionMark(IDC_JOBLIST), -1);

        QtUser::ClickCell(list, 1, 0);
        EXPECT_EQ(w.SelectionMark(IDC_JOBLIST), 1);
        QtUser::ClickCell(list, 2, 3, Qt::LeftButton, Qt::ControlModifier); // several rows selectable
        EXPECT_EQ(w.SelectionMark(IDC_JOBLIST), 2);
        EXPECT_EQ(list->selectedItems().size(), 2);
        QtUser::Key(list, Qt::Key_Up);
        EXPECT_EQ(w.SelectionMark(IDC_JOBLIST), 1) << "moving the selection with a key sets the mark";
        QtUser::ClickCell(list, 2, 0, Qt::LeftButton, Qt::ShiftModifier);
        EXPECT_EQ(list->selectedItems().size(), 2);
        EXPECT_EQ(w.SelectionMark(IDC_JOBLIST), 1) << "a Shift-click extends the selection from the mark";
        // A click on the header does not sort the rows.
        QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(list->header()->sectionViewportPosition(0) + 5, 5));
        EXPECT_EQ(w.GetCell(IDC_JOBLIST, 0, 0), "3");
        // Inserting above the mark moves it with its row; deleting every row clears it.
        w.InsertRow(IDC_JOBLIST, 0, "new");
        EXPECT_EQ(w.SelectionMark(IDC_JOBLIST), 2);
        w.DeleteAllRows(IDC_JOBLIST);
        EXPECT_EQ(w.SelectionMark(IDC_JOBLIST), -1);
        EXPECT_EQ(w.RowCount(IDC_JOBLIST), 0);
        QtUser::Key(w.Widget(), Qt::Key_Escape);
    });
    dlg.DoModal();
}

TEST_F(QtListViewTest, DoubleAndRightClicksReportTheRowAndColumnUnderThePointer) {
    ProbeDialog dlg(backend, MainDialogTemplate());
    dlg.onInit = [&] { Fill(dlg); };
    int markAfterRightClick = -2;
    user.OnDialog(IDD_VELMORATOOL_DIALOG, [&](QtDialogWindow& w) {
        QTreeWidget* list = List(w);
        QtUser::DoubleClickCell(list, 0, 0);
        QtUser::DoubleClickCell(list, 2, 4);
        QtUser::DoubleClickCell(list, -1, 0); // below the last row
        QtUser::ClickCell(list, 1, 0, Qt::RightButton);
        markAfterRightClick = w.SelectionMark(IDC_JOBLIST);
        QtUser::ClickCell(list, -1, 0, Qt::RightButton);
        QtUser::ClickCell(list, 2, 6, Qt::RightButton);
        // A double-click on a column header is no list notification.
        QTest::mouseDClick(list->header()->viewport(), Qt::LeftButton, Qt::NoModifier,
                           QPoint(list->header()->sectionViewportPosition(0) + 5, 5));
        QtUser::Key(w.Widget(), Qt::Key_Escape);
    });
    dlg.DoModal();
    EXPECT_THAT(dlg.log,
                ElementsAre(Delivered{"dblclick", IDC_JOBLIST, 0, 0},
                            Delivered{"dblclick", IDC_JOBLIST, 2, 4},
                            Delivered{"dblclick", IDC_JOBLIST, -1, 0}, Delivered{"rclick", IDC_JOBLIST, 1, 0},
                            Delivered{"rclick", IDC_JOBLIST, -1, 0}, Delivered{"rclick", IDC_JOBLIST, 2, 6},
                            Delivered{"cancel", dlg::kIdCancel}));
    EXPECT_EQ(markAfterRightClick, 1) << "a right-click selects the row under the pointer";
}

TEST_F(QtListViewTest, PopupMenuShowsGrayedAndBoldEntriesAtThePointerAndReturnsTheChoice) {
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
    user.OnDialog(IDD_VELMORATOOL_DIALOG, [&](QtDialogWindow& w) {
        QTreeWidget* list = List(w);
        // No row under the pointer: Modify and Remove grayed; a click on a grayed entry does
        // nothing and the menu stays; then "Add".
        user.OnMenu([&](QMenu& menu) {
            QAction* modify = QtUser::MenuAction(menu, "Modify");
            ASSERT_NE(modify, nullptr);
            EXPECT_FALSE(modify->isEnabled());
            EXPECT_FALSE(QtUser::MenuAction(menu, "Remove")->isEnabled());
            EXPECT_TRUE(QtUser::MenuAction(menu, "Add")->isEnabled());
            EXPECT_EQ(menu.defaultAction(), modify) << "the default entry, grayed or not";
            EXPECT_TRUE(modify->font().bold());
            EXPECT_FALSE(QtUser::MenuAction(menu, "Add")->font().bold());
            EXPECT_LE((menu.pos() - QCursor::pos()).manhattanLength(), 2) << "top-left corner at the pointer";
            QtUser::ClickMenu(menu, "Modify");
            EXPECT_TRUE(menu.isVisible());
            QtUser::ClickMenu(menu, "Add");
        });
        QCursor::setPos(list->viewport()->mapToGlobal(QtUser::CellPoint(list, -1, 0)));
        QtUser::ClickCell(list, -1, 0, Qt::RightButton);
        // On a row: everything enabled; the right button does not choose; Escape dismisses.
        user.OnMenu([&](QMenu& menu) {
            EXPECT_TRUE(QtUser::MenuAction(menu, "Modify")->isEnabled());
            QTest::mouseClick(&menu, Qt::RightButton, Qt::NoModifier,
                              menu.actionGeometry(QtUser::MenuAction(menu, "Remove")).center());
            EXPECT_TRUE(menu.isVisible());
            QtUser::Key(&menu, Qt::Key_Escape);
        });
        QtUser::ClickCell(list, 0, 0, Qt::RightButton);
        QtUser::Key(w.Widget(), Qt::Key_Escape);
    });
    dlg.DoModal();
    EXPECT_THAT(chosen, ElementsAre(ID_JOB_ADD, 0));
}

TEST_F(QtDialogTest, PumpMessagesDeliversInputWaitingInTheQueue) {
    ProbeDialog dlg(backend, MainDialogTemplate());
    int aboutClicksSeenDuringWork = 0;
    dlg.onCommand = [&](int id) {
        if (id != IDC_EXECUTEJOBLIST)
            return;
        // A long handler: input that arrives meanwhile is handled only when it drains the queue.
        QTimer::singleShot(0, [&] { QtUser::Click(*backend.Top(), IDC_ABOUT); });
        const size_t before = dlg.log.size();
        for (int i = 0; i < 20 && dlg.log.size() == before; ++i) {
            QTest::qSleep(5);
            dlg.PumpMessages();
        }
        aboutClicksSeenDuringWork = static_cast<int>(dlg.log.size() - before);
    };
    user.OnDialog(IDD_VELMORATOOL_DIALOG, [&](QtDialogWindow& w) {
        QtUser::Click(w, IDC_EXECUTEJOBLIST);
        QtUser::Key(w.Widget(), Qt::Key_Escape);
    });
    dlg.DoModal();
    EXPECT_EQ(aboutClicksSeenDuringWork, 1);
    EXPECT_THAT(dlg.log,
                ElementsAre(Command(IDC_EXECUTEJOBLIST), Command(IDC_ABOUT), Delivered{"cancel", 2}));
}

TEST_F(QtDialogTest, EndDialogTakesEffectWhenTheHandlerHasReturned) {
    ProbeDialog dlg(backend, ModelDialogTemplate());
    bool windowStillUpAfterEndDialog = false;
    dlg.onCommand = [&](int) {};
    dlg.endOnOk = false;
    user.OnDialog(IDD_MODEL_DIALOG, [&](QtDialogWindow& w) {
        dlg.EndDialog(dlg::kIdOk);
        // Still inside the handler: the controls exist and answer.
        dlg.SetItemText(IDC_MODELCODE, "9f04");
        windowStillUpAfterEndDialog = w.Widget()->isVisible() && w.GetText(IDC_MODELCODE) == "9F04";
    });
    EXPECT_EQ(dlg.DoModal(), dlg::kIdOk);
    EXPECT_TRUE(windowStillUpAfterEndDialog);
    EXPECT_EQ(backend.Top(), nullptr);
    EXPECT_EQ(dlg.Window(), nullptr);
}

class QtFileDialogTest : public QtDialogTest {
protected:
    QTemporaryDir dir;
    dlg::FileDialogRequest Request(dlg::FileDialogKind kind) {
        dlg::FileDialogRequest r;
        r.kind = kind;
        r.title = kind == dlg::FileDialogKind::Open ? "Open joblist" : "Save joblist";
        r.filter = "Joblist (*.jl)|*.jl|All Files (*.*)|*.*||";
        r.defaultExtension = "jl";
        r.initialFolder = dir.path().toStdString() + "/";
        r.pathMustExist = true;
        r.overwritePrompt = kind == dlg::FileDialogKind::Save;
        r.hideReadOnly = true;
        return r;
    }
    static void TypeName(QFileDialog& d, const QString& name) {
        auto* edit = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, name);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    void OnFileDialog(std::function<void(QFileDialog&)> step) {
        user.Then([step] { step(*qobject_cast<QFileDialog*>(QApplication::activeModalWidget())); },
                  [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; });
    }
};

TEST_F(QtFileDialogTest, OpenAcceptsANameThatDoesNotExistAndKeepsTheFilterLabels) {
    ASSERT_TRUE(dir.isValid());
    ProbeDialog owner(backend, MainDialogTemplate());
    std::string path;
    bool ok = false;
    QStringList labels;
    user.OnDialog(IDD_VELMORATOOL_DIALOG, [&](QtDialogWindow&) {
        OnFileDialog([&](QFileDialog& d) {
            EXPECT_EQ(d.windowTitle(), "Open joblist");
            EXPECT_EQ(d.directory().absolutePath(), dir.path());
            auto* combo = d.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            for (int i = 0; combo && i < combo->count(); ++i)
                labels << combo->itemText(i);
            TypeName(d, "missing");
        });
        ok = owner.GetFileName(Request(dlg::FileDialogKind::Open), path);
        owner.EndDialog(dlg::kIdCancel);
    });
    owner.DoModal();
    EXPECT_TRUE(ok);
    EXPECT_EQ(path, dir.path().toStdString() + "/missing.jl");
    EXPECT_THAT(labels, ElementsAre("Joblist (*.jl)", "All Files (*.*)"));
}

TEST_F(QtFileDialogTest, AllFilesMatchesNamesWithoutADot) {
    ASSERT_TRUE(dir.isValid());
    QFile(dir.filePath("README")).open(QIODevice::WriteOnly);
    QFile(dir.filePath("list.jl")).open(QIODevice::WriteOnly);
    ProbeDialog owner(backend, MainDialogTemplate());
    QStringList filters;
    user.OnDialog(IDD_VELMORATOOL_DIALOG, [&](QtDialogWindow&) {
        OnFileDialog([&](QFileDialog& d) {
            filters = d.nameFilters();
            d.reject();
        });
        std::string path;
        EXPECT_FALSE(owner.GetFileName(Request(dlg::FileDialogKind::Open), path));
        owner.EndDialog(dlg::kIdCancel);
    });
    owner.DoModal();
    ASSERT_EQ(filters.size(), 2);
    // Qt matches the patterns in the last parentheses: every file for "All Files (*.*)".
    EXPECT_TRUE(filters[1].endsWith(" (*)")) << filters[1].toStdString();
    EXPECT_TRUE(QDir::match(QStringLiteral("*"), QStringLiteral("README")));
}

TEST_F(QtFileDialogTest, SaveAsksBeforeReplacingAnExistingFile) {
    ASSERT_TRUE(dir.isValid());
    QFile(dir.filePath("old.jl")).open(QIODevice::WriteOnly);
    ProbeDialog owner(backend, MainDialogTemplate());
    std::string path;
    bool ok = false;
    std::vector<std::string> questions;
    user.OnDialog(IDD_VELMORATOOL_DIALOG, [&](QtDialogWindow&) {
        OnFileDialog([&](QFileDialog& d) { TypeName(d, "old"); });
        user.OnMessageBox([&](QMessageBox& box) {
            questions.push_back(box.text().toStdString());
            QtUser::ClickButton(box, QMessageBox::No); // the dialog stays open
        });
        OnFileDialog([&](QFileDialog& d) { TypeName(d, "old"); });
        user.OnMessageBox([&](QMessageBox& box) {
            questions.push_back(box.text().toStdString());
            QtUser::ClickButton(box, QMessageBox::Yes);
        });
        ok = owner.GetFileName(Request(dlg::FileDialogKind::Save), path);
        owner.EndDialog(dlg::kIdCancel);
    });
    owner.DoModal();
    EXPECT_TRUE(ok);
    EXPECT_EQ(path, dir.path().toStdString() + "/old.jl");
    EXPECT_THAT(questions, ElementsAre("old.jl already exists.\nDo you want to replace it?",
                                       "old.jl already exists.\nDo you want to replace it?"));
}

} // namespace
} // namespace velmora::qtui::testing
