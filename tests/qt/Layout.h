/*
 * Compares the size of the texts in a live dialog with the room their widgets offer. FindMisfits
 * walks the controls in template order, picks a measuring rule by the widget's Qt class and
 * appends one Misfit per failed comparison, so one control can yield several. The position it
 * stores in a Misfit is what MisfitLine later uses to look the control up again, so MisfitLine
 * must be given the template the dialog was built from. An empty result means that no comparison
 * failed; widgets of other classes are passed over.
 */
#pragma once
// Layout checks of a live Qt dialog: where its controls are and which texts do not fit their
// controls at the dialog font. Shared by the geometry test and the screenshot tool's report.

#include "platform/qt/QtWindow.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <string>
#include <vector>

namespace velmora::qtui::testing {

struct Misfit {
    int templateId = 0;
    // Indexes DialogTemplate::controls, so it also finds controls that carry no id of their own.
    int controlIndex = 0; // in template order
    int id = 0;
    // May be a part of the control's text: one word of a wrapped label, or the first 40 characters
    // of a multi-line field.
    std::string text;
    std::string why;
};

// Controls with kNoControlId share that value, so their position tells them apart.
inline std::string ControlName(const dlg::ControlTemplate& c, int index) {
    return c.id == dlg::kNoControlId ? "control #" + std::to_string(index)
                                     : "control " + std::to_string(c.id);
}

// Every text that the dialog font cannot show whole inside its control, by the style's own
// content rectangles (buttons, radio buttons) or by the wrapped text's extent (static texts,
// multi-line fields, group box captions).
inline std::vector<Misfit> FindMisfits(const QtDialogWindow& w) {
    std::vector<Misfit> out;
    const QFontMetrics fm(w.Font());
    int index = 0;
    for (const QtControl& c : w.Controls()) {
        const dlg::ControlTemplate& t = *c.tmpl;
        QWidget* widget = c.widget;
        // `why` reads "<what> <need> px<middle> <have>".
        auto add = [&](const QString& text, const char* what, int need, const char* middle, int have) {
            // For example "needs 84 px of text width, the button has 75".
            out.push_back({w.Template().id, index, t.id, text.toStdString(),
                           std::string(what) + " " + std::to_string(need) + " px" + middle + " " +
                               std::to_string(have)});
        };
        if (auto* b = dynamic_cast<QPushButton*>(widget)) {
            QStyleOptionButton opt;
            opt.initFrom(b);
            opt.text = b->text();
            // A style may reserve a frame for the default button, which changes the contents
            // rectangle.
            opt.features = b->isDefault() ? QStyleOptionButton::DefaultButton : QStyleOptionButton::None;
            QRect contents = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
            int need = fm.horizontalAdvance(b->text());
            if (need > contents.width())
                add(b->text(), "needs", need, " of text width, the button has", contents.width());
        } else if (auto* r = dynamic_cast<QRadioButton*>(widget)) {
            QStyleOptionButton opt;
            opt.initFrom(r);
            opt.text = r->text();
            const int indicator = r->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, &opt, r);
            if (indicator > r->height())
                add(r->text(), "the round indicator is", indicator, " high, the button", r->height());
            // Without a text, the indicator's height is all there is to check.
            if (!r->text().isEmpty()) {
                QRect contents = r->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, r);
                int need = fm.horizontalAdvance(r->text());
                if (need > contents.width())
                    add(r->text(), "needs", need, " of text width, the button has", contents.width());
                if (fm.height() > r->height())
                    add(r->text(), "the text is", fm.height(), " high, the button", r->height());
            }
        } else if (auto* g = dynamic_cast<QGroupBox*>(widget)) {
            // The caption sits in the frame's top edge, indented on both sides.
            int need = fm.horizontalAdvance(g->title()) + 2 * fm.averageCharWidth();
            // With an average character of 6 px, an 80 px title needs 92 px.
            if (need > g->width())
                add(g->title(), "the caption needs", need, ", the frame is wide", g->width());
        } else if (auto* l = dynamic_cast<QLabel*>(widget); l && !l->text().isEmpty()) {
            if (!l->wordWrap()) {
                int need = fm.horizontalAdvance(l->text());
                if (need > l->width())
                    add(l->text(), "the line needs", need, ", the field is wide", l->width());
            } else {
                // Lines are lineSpacing() apart; the last one needs only height().
                QRect wrapped = fm.boundingRect(QRect(0, 0, l->width(), 100000), Qt::TextWordWrap, l->text());
                // A wrapped height of 51 with a leading of 2 needs 49.
                int need = wrapped.height() - fm.leading();
                if (need > l->height())
                    add(l->text(), "the wrapped text is", need, " high, the field", l->height());
                // Wrapping breaks between words, so a single word wider than the label sticks out
                // sideways, which the height check can't notice.
                for (const QString& word : l->text().split(' ', Qt::SkipEmptyParts))
                    if (fm.horizontalAdvance(word) > l->width())
                        add(word, "a word needs", fm.horizontalAdvance(word), ", the field is wide",
                            l->width());
            }
        } else if (auto* e = dynamic_cast<QPlainTextEdit*>(widget)) {
            // With a document margin of 4 and a frame of 1 this is 10: a field 200 wide wraps its
            // text at 190, and the same 10 is added to the height below.
            const int margin = 2 * static_cast<int>(e->document()->documentMargin()) + 2 * e->frameWidth();
            int height = 0;
            // Measured line by line; an empty line is measured as a space so that it still takes
            // up its height.
            for (const QString& line : e->toPlainText().split('\n'))
                height += fm.boundingRect(QRect(0, 0, e->width() - margin, 100000), Qt::TextWordWrap,
                                          line.isEmpty() ? QStringLiteral(" ") : line)
                              .height();
            height -= fm.leading();
            if (height + margin > e->height())
                add(e->toPlainText().left(40), "the text needs", height + margin, " of height, the field has",
                    e->height());
        }
        // Counts skipped controls too, or the later entries would point at the wrong template
        // control.
        ++index;
    }
    return out;
}

inline std::string MisfitLine(const Misfit& m, const dlg::DialogTemplate& t) {
    return "template " + std::to_string(m.templateId) + " (" + (t.caption ? t.caption : "") + "), " +
           ControlName(t.controls[static_cast<size_t>(m.controlIndex)], m.controlIndex) + " \"" + m.text +
           "\": " + m.why;
}

} // namespace velmora::qtui::testing
