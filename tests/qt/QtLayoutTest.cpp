// Geometry of the five dialogs on the Qt back end: dialog units through the dialog font, every
// control inside its dialog, no overlaps that the templates do not have, the window frames, and
// the report of texts that do not fit their controls at the chosen font.

#include "Layout.h"
#include "ProbeDialog.h"
#include "QtUser.h"

#include "resources/DialogTemplates.h"

#include <QFontInfo>
#include <QLabel>

#include <gtest/gtest.h>

namespace velmora::qtui::testing {
namespace {

using namespace velmora::res;

TEST(QtLayoutTest, DialogUnitsComeFromTheDialogFontsMetrics) {
    const QFont font = DialogFont("MS Sans Serif", 8);
    const QString family = QFontInfo(font).family();
    EXPECT_TRUE(family == "MS Sans Serif" || family == kFallbackFontFamily)
        << "the dialog font is " << family.toStdString() << ": install the project's packages";
    EXPECT_EQ(font.pixelSize(), 11); // 8 points at 96 dots per inch, rounded as the platform does
    const DialogUnits units = DialogUnits::ForFont(font);
    const QFontMetricsF fm(font);
    EXPECT_EQ(units.height, QFontMetrics(font).height());
    EXPECT_DOUBLE_EQ(units.averageWidth,
                     fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52.0);
    if (family == kFallbackFontFamily) {
        // Pinned so that a change of font or of rounding shows up here and not as a shifted layout.
        EXPECT_NEAR(units.averageWidth, 6.4, 0.05);
        EXPECT_EQ(units.height, 12);
        EXPECT_EQ(units.X(391), 627);
        EXPECT_EQ(units.Y(193), 290);
    }
    // Edges are converted, so touching rectangles stay touching: [1,2) and [2,3) in dialog units.
    DialogUnits u{6.0, 13};
    EXPECT_EQ(u.Rect(1, 0, 1, 1).right() + 1, u.Rect(2, 0, 1, 1).left());
    EXPECT_EQ(u.Rect(7, 7, 50, 14), QRect(11, 11, 75, 23)); // halves round up, as MulDiv does
}

bool Overlap(const dlg::ControlTemplate& a, const dlg::ControlTemplate& b) {
    return a.x < b.x + b.cx && b.x < a.x + a.cx && a.y < b.y + b.cy && b.y < a.y + a.cy;
}

TEST(QtLayoutTest, EveryControlInsideItsDialogAndNoNewOverlaps) {
    QtBackend backend;
    QtUser user(backend);
    for (int id : {IDD_ABOUTBOX, IDD_VELMORATOOL_DIALOG, IDD_PORT_DIALOG, IDD_MODEL_DIALOG, IDD_JOB_DIALOG}) {
        const dlg::DialogTemplate& t = *FindDialogTemplate(id);
        SCOPED_TRACE(t.caption);
        ProbeDialog dlg(backend, t);
        user.OnDialog(id, [&](QtDialogWindow& w) {
            QDialog* d = w.Widget();
            EXPECT_EQ(d->size(), QSize(w.Units().X(t.cx), w.Units().Y(t.cy)));
            EXPECT_EQ(d->minimumSize(), d->maximumSize()) << "fixed-size frame";
            EXPECT_FALSE(d->windowFlags() & Qt::WindowMaximizeButtonHint);
            EXPECT_EQ(bool(d->windowFlags() & Qt::WindowMinimizeButtonHint), id == IDD_VELMORATOOL_DIALOG);
            EXPECT_EQ(d->windowFlags() & Qt::WindowType_Mask,
                      id == IDD_VELMORATOOL_DIALOG ? Qt::Window : Qt::Dialog)
                << "only the main window is a window of its own (task-bar entry)";
            const QRect client = d->rect();
            const auto& controls = w.Controls();
            for (size_t i = 0; i < controls.size(); ++i) {
                const QRect g = controls[i].widget->geometry();
                EXPECT_TRUE(client.contains(g))
                    << ControlName(*controls[i].tmpl, static_cast<int>(i)) << " at " << g.x() << "," << g.y()
                    << " " << g.width() << "x" << g.height();
                const QRect placed = w.Units().Rect(controls[i].tmpl->x, controls[i].tmpl->y,
                                                    controls[i].tmpl->cx, controls[i].tmpl->cy);
                if (controls[i].tmpl->kind == dlg::ControlKind::Icon)
                    EXPECT_EQ(g, QRect(placed.topLeft(), QSize(32, 32)))
                        << "an icon takes the size of its image";
                else
                    EXPECT_EQ(g, placed);
                for (size_t j = i + 1; j < controls.size(); ++j) {
                    if (!Overlap(*controls[i].tmpl, *controls[j].tmpl)) {
                        EXPECT_FALSE(g.intersects(controls[j].widget->geometry()))
                            << ControlName(*controls[i].tmpl, static_cast<int>(i)) << " and "
                            << ControlName(*controls[j].tmpl, static_cast<int>(j));
                    }
                }
            }
            for (const Misfit& m : FindMisfits(w))
                ADD_FAILURE() << "misfit: " << MisfitLine(m, t);
            QtUser::Key(d, Qt::Key_Escape);
        });
        dlg.DoModal();
    }
}

TEST(QtLayoutTest, TheAboutBoxShowsTheIconAndItsTextOnTheDialogBackground) {
    QtBackend backend;
    QtUser user(backend);
    ProbeDialog dlg(backend, AboutDialogTemplate());
    dlg.onInit = [&] { dlg.SetItemText(IDC_ABOUTTEXT, "VelmoraTool\r\n\r\nversion"); };
    user.OnDialog(IDD_ABOUTBOX, [&](QtDialogWindow& w) {
        QLabel* icon = nullptr;
        for (const QtControl& c : w.Controls())
            if (c.tmpl->kind == dlg::ControlKind::Icon)
                icon = static_cast<QLabel*>(c.widget);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->pixmap().size(), QSize(32, 32));
        EXPECT_EQ(w.GetText(IDC_ABOUTTEXT), "VelmoraTool\r\n\r\nversion");
        auto* text = static_cast<QPlainTextEdit*>(w.Control(IDC_ABOUTTEXT));
        EXPECT_TRUE(text->isReadOnly());
        EXPECT_EQ(text->frameShape(), QFrame::NoFrame);
        EXPECT_EQ(text->focusPolicy(), Qt::ClickFocus) << "no tab stop";
        EXPECT_EQ(w.GetFocus(), 0) << "nothing in the About box takes the first focus";
        QtUser::Key(w.Widget(), Qt::Key_Escape);
    });
    EXPECT_EQ(dlg.DoModal(), dlg::kIdCancel);
}

} // namespace
} // namespace velmora::qtui::testing
