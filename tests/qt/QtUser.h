#pragma once
// The user in front of the Qt dialogs, for tests on the offscreen platform: steps queued before a
// modal loop starts run inside it, each once its condition holds, and act through real Qt input
// events (mouse clicks, key presses, typing) on the widgets of the live windows.

#include "platform/qt/QtBackend.h"
#include "platform/qt/QtWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>

namespace velmora::qtui::testing {

class QtUser {
public:
    using Step = std::function<void()>;
    using Condition = std::function<bool()>;

    explicit QtUser(QtBackend& backend) : backend_(backend) {}
    ~QtUser() { EXPECT_TRUE(steps_.empty()) << steps_.size() << " step(s) never ran"; }

    // Runs `step` inside whichever modal loop is running once `when` holds (default: the next
    // time the event loop is idle). Steps queued by a running step come before the ones queued
    // after it. A step that waits longer than the time-out fails the test and the open windows
    // are escaped until the loops end.
    void Then(Step step, Condition when = {}) {
        if (insertAt_ >= 0 && static_cast<size_t>(insertAt_) <= steps_.size())
            steps_.insert(steps_.begin() + insertAt_++, {std::move(step), std::move(when)});
        else
            steps_.push_back({std::move(step), std::move(when)});
        Schedule();
    }
    // Waits for a dialog of this template to be the top window and the active one, then runs
    // `step` on it. A user types only into the active window: acting before the window system has
    // activated it lets the activation arrive in the middle of the step (a late activation makes a
    // line edit drop a selection it no longer has the focus for).
    void OnDialog(int templateId, std::function<void(QtDialogWindow&)> step) {
        Then([this, templateId, step] { step(*backend_.Top()); },
             [this, templateId] {
                 return backend_.Top() && backend_.Top()->Template().id == templateId &&
                        IsActiveModal(backend_.Top()->Widget());
             });
    }
    // Waits for a message box to be the active window, then runs `step` on it.
    void OnMessageBox(std::function<void(QMessageBox&)> step) {
        Then([step] { step(*qobject_cast<QMessageBox*>(QApplication::activeModalWidget())); },
             [] {
                 auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                 return box && IsActiveModal(box);
             });
    }
    // Waits for a popup menu, then runs `step` on it.
    void OnMenu(std::function<void(QMenu&)> step) {
        Then([step] { step(*qobject_cast<QMenu*>(QApplication::activePopupWidget())); },
             [] {
                 auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                 return m && m->isVisible();
             });
    }

    // --- real input events ------------------------------------------------------------------
    static void Click(QWidget* w, Qt::MouseButton button = Qt::LeftButton, QPoint at = {}) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, button, Qt::NoModifier, at.isNull() ? w->rect().center() : at);
    }
    static void Click(QtDialogWindow& window, int id) { Click(window.Control(id)); }
    static void Key(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        ASSERT_NE(w, nullptr);
        QTest::keyClick(w, key, mods);
    }
    // A key to whatever has the focus in the window (the window itself when nothing has).
    static void Key(QtDialogWindow& window, Qt::Key key) {
        QWidget* focus = window.Widget()->focusWidget();
        Key(focus ? focus : window.Widget(), key);
    }
    // Clicks into the field, selects its text and types over it.
    static void Type(QtDialogWindow& window, int id, const QString& text) {
        auto* edit = qobject_cast<QLineEdit*>(window.Control(id));
        ASSERT_NE(edit, nullptr);
        Click(edit);
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // The centre of a list row's cell, in viewport coordinates; below the rows for row -1.
    static QPoint CellPoint(QTreeWidget* list, int row, int column) {
        const int x =
            list->header()->sectionViewportPosition(column) + list->header()->sectionSize(column) / 2;
        if (row < 0) {
            const int count = list->topLevelItemCount();
            int y = count ? list->visualItemRect(list->topLevelItem(count - 1)).bottom() + 8 : 8;
            return {x, y};
        }
        return {x, list->visualItemRect(list->topLevelItem(row)).center().y()};
    }
    static void ClickCell(QTreeWidget* list, int row, int column, Qt::MouseButton button = Qt::LeftButton,
                          Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseClick(list->viewport(), button, mods, CellPoint(list, row, column));
    }
    static void DoubleClickCell(QTreeWidget* list, int row, int column) {
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(list, row, column));
    }
    static QAction* MenuAction(QMenu& menu, const QString& text) {
        for (QAction* a : menu.actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }
    static void ClickMenu(QMenu& menu, const QString& text) {
        QAction* a = MenuAction(menu, text);
        ASSERT_NE(a, nullptr) << text.toStdString();
        QTest::mouseClick(&menu, Qt::LeftButton, Qt::NoModifier, menu.actionGeometry(a).center());
    }
    static void ClickButton(QMessageBox& box, QMessageBox::StandardButton which) { Click(box.button(which)); }

private:
    // True once `window` is the modal window and the active one. The offscreen platform has no
    // window manager: a window that opens is activated a little later, and when a message box
    // closes nothing gives the activation back to the window under it. Here the user stands in
    // for the window manager and asks for the activation (as a click on the window would) until
    // it has arrived.
    static bool IsActiveModal(QWidget* window) {
        if (QApplication::activeModalWidget() != window)
            return false;
        if (QApplication::activeWindow() == window)
            return true;
        window->activateWindow();
        return false;
    }

    // Only for a test that can never go on (a window that does not come): a step may wait for
    // a whole run of the job list, which takes many seconds in the sanitizer build on a busy
    // machine, so this is far beyond any honest wait.
    static constexpr std::chrono::seconds kGiveUpAfter{180};

    struct Pending {
        Step step;
        Condition when;
    };

    void Schedule() {
        if (scheduled_ || steps_.empty())
            return;
        scheduled_ = true;
        QTimer::singleShot(5, [this] { Tick(); });
    }

    void Tick() {
        scheduled_ = false;
        if (steps_.empty())
            return;
        const auto now = std::chrono::steady_clock::now();
        if (rescuing_) {
            Rescue();
            return;
        }
        Pending& front = steps_.front();
        if (front.when && !front.when()) {
            if (waitingSince_ == std::chrono::steady_clock::time_point{})
                waitingSince_ = now;
            if (now - waitingSince_ > kGiveUpAfter) {
                QWidget* modal = QApplication::activeModalWidget();
                auto* box = qobject_cast<QMessageBox*>(modal);
                ADD_FAILURE() << "a test step waited for more than " << kGiveUpAfter.count()
                              << " s for its window; on screen: "
                              << (modal ? modal->metaObject()->className() : "nothing modal") << " \""
                              << (modal ? modal->windowTitle().toStdString() : "") << "\" "
                              << (box ? box->text().toStdString() : "");
                rescuing_ = true;
            }
            Schedule();
            return;
        }
        waitingSince_ = {};
        Step step = std::move(front.step);
        steps_.pop_front();
        // The next step is due even while this one sits in a nested modal loop.
        Schedule();
        const int outer = insertAt_;
        insertAt_ = 0;
        step();
        insertAt_ = outer;
    }

    // After a failure: escape whatever is open until every loop has ended.
    void Rescue() {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        else if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->done(0);
        else if (QtDialogWindow* top = backend_.Top())
            top->Dialog().EndDialog(dlg::kIdCancel);
        if (backend_.Top() || QApplication::activeModalWidget()) {
            scheduled_ = true;
            QTimer::singleShot(5, [this] { Rescue(); });
        } else {
            steps_.clear();
            scheduled_ = false;
        }
    }

    QtBackend& backend_;
    std::deque<Pending> steps_;
    bool scheduled_ = false;
    bool rescuing_ = false;
    int insertAt_ = -1; // where Then() inserts while a step runs
    std::chrono::steady_clock::time_point waitingSince_{};
};

} // namespace velmora::qtui::testing
