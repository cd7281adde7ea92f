// What the Qt back end does for the desktop around the templates: the window buttons each
// window asks the window manager for, message boxes as wide as their caption, the template's
// keys, the progress bar behind a list cell, and the main window's remembered position.

#include "ProbeDialog.h"
#include "QtUser.h"

#include "resources/DialogTemplates.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QTreeWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velmora::qtui::testing {
namespace {

using ::testing::ElementsAre;
using namespace velmora::res;

Delivered Command(int id) {
    return {"command", id};
}

class QtDesktopTest : public ::testing::Test {
protected:
    QtBackend backend;
    QtUser user{backend};
};

TEST_F(QtDesktopTest, EachWindowAsksForItsOwnButtonsOnly) {
    struct Case {
        const dlg::DialogTemplate& tmpl;
        bool minimise;
    };
    const Case cases[] = {{MainDialogTemplate(), true},
                          {AboutDialogTemplate(), false},
                          {PortDialogTemplate(), false},
                          {ModelDialogTemplate(), false},
                          {JobDialogTemplate(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpl.caption);
        ProbeDialog dlg(backend, c.tmpl);
        Qt::WindowFlags flags;
        QSize minimum, maximum;
        user.OnDialog(c.tmpl.id, [&](QtDialogWindow& w) {
            flags = w.Widget()->windowFlags();
            minimum = w.Widget()->minimumSize();
            maximum = w.Widget()->maximumSize();
            QtUser::Key(w.Widget(), Qt::Key_Escape);
        });
        dlg.DoModal();
        // Without the customise hint Qt would hand the window manager its default buttons.
        EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
        EXPECT_EQ(bool(flags & Qt::WindowMinimizeButtonHint), c.minimise);
        EXPECT_EQ(minimum, maximum) << "a fixed size, so that no window manager offers to maximise";
    }
    // The message boxes, too: a close box and nothing else (a dialog's default buttons).
    Qt::WindowFlags boxFlags;
    user.OnMessageBox([&](QMessageBox& b) {
        boxFlags = b.windowFlags();
        QtUser::ClickButton(b, QMessageBox::Ok);
    });
    backend.ShowMessageBox(
        nullptr, MessageBoxRequest{"done", "VelmoraTool", MsgIcon::Information, MsgButtons::Ok, false});
    EXPECT_EQ(boxFlags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(boxFlags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(boxFlags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
}

TEST_F(QtDesktopTest, MessageBoxesAreAtLeastAsWideAsTheirCaptionAndTheTitleBarButtons) {
    const std::vector<std::string> captions = {
        "VelmoraTool", "GetLastError returned",
        "VelmoraTool - a caption much longer than the text of the box"};
    for (const std::string& caption : captions) {
        SCOPED_TRACE(caption);
        int width = 0;
        user.OnMessageBox([&](QMessageBox& b) {
            width = b.width();
            QtUser::Key(&b, Qt::Key_Escape);
        });
        backend.ShowMessageBox(nullptr,
                               MessageBoxRequest{"done", caption, MsgIcon::None, MsgButtons::Ok, false});
        const int needed =
            QFontMetrics(TitleBarFont()).horizontalAdvance(QString::fromStdString(caption)) + 100;
        EXPECT_EQ(MessageBoxMinimumWidth(caption), needed);
        EXPECT_GE(width, needed);
    }
}

TEST_F(QtDesktopTest, TheMainWindowsKeysSendTheirButtonsCommands) {
    ProbeDialog dlg(backend, MainDialogTemplate());
    user.OnDialog(IDD_VELMORATOOL_DIALOG, [](QtDialogWindow& w) {
        w.Control(IDC_ABOUT)->setFocus();
        QtUser::Key(w, Qt::Key_Delete); // Delete belongs to the job list: nothing
        w.Control(IDC_JOBLIST)->setFocus();
        QtUser::Key(w, Qt::Key_Delete);
        QtUser::Key(w.Widget()->focusWidget(), Qt::Key_O, Qt::ControlModifier);
        w.Control(IDC_ADDJOB)->setFocus(); // Ctrl+S counts anywhere in the window
        QtUser::Key(w.Widget()->focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QtUser::Key(w.Widget()->focusWidget(), Qt::Key_Q, Qt::ControlModifier); // no such key
        QtUser::Key(w.Widget(), Qt::Key_Escape);
    });
    dlg.DoModal();
    EXPECT_THAT(dlg.log, ElementsAre(Command(IDC_REMOVEJOB), Command(IDC_LOADJOBLIST),
                                     Command(IDC_SAVEJOBLIST), Delivered{"cancel", dlg::kIdCancel}));
}

TEST_F(QtDesktopTest, AProgressBarLiesBehindOneCellAndLeavesItsTextAlone) {
    ProbeDialog dlg(backend, MainDialogTemplate());
    dlg.onInit = [&] {
        for (int c = 0; c < 8; ++c)
            dlg.ListInsertColumn(IDC_JOBLIST, c, "c", 70);
        dlg.ListInsertRow(IDC_JOBLIST, 0, "1");
        dlg.ListInsertRow(IDC_JOBLIST, 1, "2");
        dlg.ListSetCell(IDC_JOBLIST, 1, 7, "running");
    };
    user.OnDialog(IDD_VELMORATOOL_DIALOG, [&](QtDialogWindow& w) {
        EXPECT_EQ(w.CellProgress(IDC_JOBLIST, 1, 7), -1);
        const QImage before = w.Control(IDC_JOBLIST)->grab().toImage();
        dlg.ListSetCellProgress(IDC_JOBLIST, 1, 7, 400);
        EXPECT_EQ(w.CellProgress(IDC_JOBLIST, 1, 7), 400);
        EXPECT_EQ(w.CellProgress(IDC_JOBLIST, 0, 7), -1);
        EXPECT_EQ(w.CellProgress(IDC_JOBLIST, 1, 6), -1);
        EXPECT_EQ(w.GetCell(IDC_JOBLIST, 1, 7), "running");
        EXPECT_NE(w.Control(IDC_JOBLIST)->grab().toImage(), before) << "the bar is drawn";
        dlg.ListSetCellProgress(IDC_JOBLIST, 1, 7, 5000); // at most full
        EXPECT_EQ(w.CellProgress(IDC_JOBLIST, 1, 7), 1000);
        dlg.ListSetCellProgress(IDC_JOBLIST, 1, 7, -1);
        EXPECT_EQ(w.CellProgress(IDC_JOBLIST, 1, 7), -1);
        EXPECT_EQ(w.Control(IDC_JOBLIST)->grab().toImage(), before) << "and taken away";
        dlg.ListSetCellProgress(IDC_JOBLIST, 5, 7, 100); // no such row: nothing
        QtUser::Key(w.Widget(), Qt::Key_Escape);
    });
    dlg.DoModal();
}

TEST(QtWindowPlace, AStoredPositionIsKeptWhileTheWindowIsOnAScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize size(300, 200);
    struct Case {
        const char* what;
        QPoint wanted, placed;
    };
    const Case cases[] = {
        {"wholly on the screen", area.topLeft() + QPoint(10, 20), area.topLeft() + QPoint(10, 20)},
        {"in the far corner", area.bottomRight() - QPoint(299, 199), area.bottomRight() - QPoint(299, 199)},
        {"partly beyond the right edge", QPoint(area.right() - 100, area.top() + 5),
         QPoint(area.right() + 1 - 300, area.top() + 5)},
        {"above and left of the screen", area.topLeft() - QPoint(50, 40), area.topLeft()},
        {"on a screen that is gone", QPoint(area.right() + 2000, area.bottom() + 900),
         QPoint(area.right() + 1 - 300, area.bottom() + 1 - 200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlaceOnVisibleArea(c.wanted, size), c.placed);
    }
    // A window larger than the area keeps its top-left corner (and so its title bar) on it.
    EXPECT_EQ(PlaceOnVisibleArea(area.topLeft() + QPoint(100, 100), area.size() + QSize(50, 50)),
              area.topLeft());
}

TEST_F(QtDesktopTest, TheMainWindowOpensWhereItWasClosedAndOtherDialogsDoNotMove) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    StoreMainWindowPosition(area.topLeft() + QPoint(37, 21));
    QPoint openedAt;
    ProbeDialog dlg(backend, MainDialogTemplate());
    user.OnDialog(IDD_VELMORATOOL_DIALOG, [&](QtDialogWindow& w) {
        openedAt = w.Widget()->pos();
        w.Widget()->move(area.topLeft() + QPoint(50, 60)); // the user drags the window
        QtUser::Key(w.Widget(), Qt::Key_Escape);
    });
    dlg.DoModal();
    EXPECT_EQ(openedAt, area.topLeft() + QPoint(37, 21));
    ASSERT_TRUE(StoredMainWindowPosition().has_value());
    EXPECT_EQ(*StoredMainWindowPosition(), area.topLeft() + QPoint(50, 60));

    ProbeDialog about(backend, AboutDialogTemplate());
    user.OnDialog(IDD_ABOUTBOX, [&](QtDialogWindow& w) {
        w.Widget()->move(area.topLeft() + QPoint(5, 5));
        QtUser::Key(w.Widget(), Qt::Key_Escape);
    });
    about.DoModal();
    EXPECT_EQ(*StoredMainWindowPosition(), area.topLeft() + QPoint(50, 60)) << "only the main window is kept";

    // Its screen is gone: the window comes back on the visible area.
    StoreMainWindowPosition(QPoint(area.right() + 3000, area.bottom() + 3000));
    QRect openedOn;
    ProbeDialog again(backend, MainDialogTemplate());
    user.OnDialog(IDD_VELMORATOOL_DIALOG, [&](QtDialogWindow& w) {
        openedOn = w.Widget()->frameGeometry();
        QtUser::Key(w.Widget(), Qt::Key_Escape);
    });
    again.DoModal();
    EXPECT_TRUE(area.contains(openedOn))
        << openedOn.x() << "," << openedOn.y() << " " << openedOn.width() << "x" << openedOn.height()
        << " in " << area.width() << "x" << area.height();
}

} // namespace
} // namespace velmora::qtui::testing
