#include "platform/qt/QtWindow.h"

#include "platform/qt/QtIcons.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>
#include <QValidator>

#include <algorithm>

namespace velmora::qtui {

using dlg::ControlKind;
using dlg::ControlStyle;
using dlg::HasStyle;

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}
std::string S(const QString& text) {
    return text.toStdString();
}

bool IsPushButton(ControlKind kind) {
    return kind == ControlKind::PushButton || kind == ControlKind::DefPushButton;
}

// ---------------------------------------------------------------------------------------------
// The widgets. Each forwards its input to the window, which hands it to the dialog object.

// Upper case and the typing limit of an entry field. The limit stops typing and pasting, never
// the program's own texts: a longer text put in by the program stays whole and may be shortened.
// (Qt validates a change after making it, so the length before it is kept here.)
class FieldValidator : public QValidator {
public:
    FieldValidator(QLineEdit* edit, bool upper)
        : QValidator(edit), upper_(upper), before_(edit->text().size()) {
        QObject::connect(edit, &QLineEdit::textChanged, this,
                         [this](const QString& text) { before_ = text.size(); });
    }
    int limit = 0;
    bool programText = false; // set while the program puts its own text in

    State validate(QString& input, int& pos) const override {
        if (upper_)
            input = input.toUpper();
        if (!programText && limit > 0 && input.size() > limit && input.size() > before_) {
            // Keep only as much of what was just inserted (ending at the cursor) as fits.
            qsizetype overflow = input.size() - std::max<qsizetype>(limit, before_);
            qsizetype from = std::max<qsizetype>(0, pos - overflow);
            input.remove(from, pos - from);
            pos = static_cast<int>(from);
        }
        return Acceptable;
    }

private:
    bool upper_;
    qsizetype before_;
};

// A radio button whose check state only the window changes: a click on an auto radio button
// checks it (never unchecks it) and clears its set, a plain one stays as the program left it.
class RadioButton : public QRadioButton {
public:
    RadioButton(QtDialogWindow& window, int id, QWidget* parent)
        : QRadioButton(parent), window_(window), id_(id) {
        setAutoExclusive(false);
    }

protected:
    void nextCheckState() override {}
    void keyPressEvent(QKeyEvent* e) override {
        switch (e->key()) {
        case Qt::Key_Up:
        case Qt::Key_Left:
            window_.MoveInRadioSet(id_, false);
            break;
        case Qt::Key_Down:
        case Qt::Key_Right:
            window_.MoveInRadioSet(id_, true);
            break;
        default:
            QRadioButton::keyPressEvent(e);
        }
    }

private:
    QtDialogWindow& window_;
    int id_;
};

// A group box as the dialog templates mean it: the frame's top edge runs through the middle of
// the caption line, the caption sits on it near the left end. (Qt's own group box puts the
// caption above the frame, which would squeeze a box of two text lines down to nothing.)
class GroupBox : public QGroupBox {
public:
    GroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFontMetrics fm(font());
        // An etched frame: a shadow line with a light line inside it.
        const QRect r = rect().adjusted(0, fm.height() / 2, -1, -1);
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(palette().color(QPalette::Light));
        p.drawRect(r.adjusted(1, 1, 0, 0));
        if (title().isEmpty())
            return;
        const int indent = fm.averageCharWidth() + 2;
        QRect caption(indent, 0, std::min(fm.horizontalAdvance(title()) + 4, width() - 2 * indent),
                      fm.height());
        p.fillRect(caption, palette().color(QPalette::Window));
        style()->drawItemText(&p, caption.adjusted(2, 0, 0, 0),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, palette(), isEnabled(),
                              title(), QPalette::WindowText);
    }
};

// The permille of a cell's progress bar, kept with the cell (no value: no bar).
constexpr int kProgressRole = Qt::UserRole + 1;

// Without full-row selection only the first column of a selected row is drawn highlighted. A
// cell with a progress bar has the bar drawn behind its text: a frame over the cell and a light
// fill of the part done, so that the text stays readable over it.
class FirstColumnSelectionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        if (index.column() != 0)
            opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        const QVariant progress = index.data(kProgressRole);
        if (progress.isValid()) {
            const QRect bar = option.rect.adjusted(1, 1, -2, -2);
            QColor fill = option.palette.color(QPalette::Highlight);
            fill.setAlpha(110);
            painter->save();
            QRect done = bar.adjusted(1, 1, 0, 0);
            done.setWidth(done.width() * std::clamp(progress.toInt(), 0, 1000) / 1000);
            painter->fillRect(done, fill);
            painter->setPen(option.palette.color(QPalette::Mid));
            painter->drawRect(bar);
            painter->restore();
        }
        QStyledItemDelegate::paint(painter, opt, index);
    }
};

// The report-style list view: a header with fixed pixel widths, rows of plain texts, several rows
// selectable, never sorted. The selection mark follows the user's clicks and keys only.
class ListView : public QTreeWidget {
public:
    ListView(QtDialogWindow& window, int id, QWidget* parent)
        : QTreeWidget(parent), window_(window), id_(id) {
        setRootIsDecorated(false);
        setItemsExpandable(false);
        setUniformRowHeights(true);
        setSortingEnabled(false);
        setSelectionMode(QAbstractItemView::ExtendedSelection);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setAllColumnsShowFocus(false);
        setItemDelegate(new FirstColumnSelectionDelegate(this));
        setColumnCount(0);
        header()->setStretchLastSection(false);
        header()->setSectionsClickable(false);
        header()->setSectionsMovable(false);
        header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        header()->setMinimumSectionSize(0);
    }
    int mark = -1;

    int RowAt(const QPoint& pos) const {
        QModelIndex index = indexAt(pos);
        return index.isValid() ? index.row() : -1;
    }
    int ColumnAt(const QPoint& pos) const { return header()->logicalIndexAt(pos.x()); }

protected:
    // A Shift-click or Shift-arrow extends the selection from the mark, which stays where it is.
    void mousePressEvent(QMouseEvent* e) override {
        int row = RowAt(e->position().toPoint());
        QTreeWidget::mousePressEvent(e);
        if (row >= 0 && (mark < 0 || !(e->modifiers() & Qt::ShiftModifier)))
            mark = row;
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        QPoint pos = e->position().toPoint();
        QTreeWidget::mouseReleaseEvent(e);
        if (e->button() == Qt::RightButton)
            window_.ListRightClicked(id_, RowAt(pos), ColumnAt(pos));
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        QPoint pos = e->position().toPoint();
        QTreeWidget::mouseDoubleClickEvent(e);
        if (e->button() == Qt::LeftButton)
            window_.ListDoubleClicked(id_, RowAt(pos), ColumnAt(pos));
    }
    void keyPressEvent(QKeyEvent* e) override {
        QModelIndex before = currentIndex();
        QTreeWidget::keyPressEvent(e);
        QModelIndex now = currentIndex();
        if (now.isValid() && now != before && selectionModel()->isRowSelected(now.row(), QModelIndex()) &&
            (mark < 0 || !(e->modifiers() & Qt::ShiftModifier)))
            mark = now.row();
    }

private:
    QtDialogWindow& window_;
    int id_;
};

} // namespace

// The dialog's own window: keys, the close box and Tab go to the window's dialog-manager rules.
class DialogWidget : public QDialog {
public:
    DialogWidget(QtDialogWindow& window, QWidget* parent) : QDialog(parent), window_(window) {}

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) {
            // NOLINTNEXTLINE(bugprone-parent-virtual-call): QDialog's Escape and Enter rules never apply
            QWidget::keyPressEvent(e);
            return;
        }
        switch (e->key()) {
        case Qt::Key_Escape:
            window_.PressEscape();
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            window_.PressEnter();
            break;
        default:
            // NOLINTNEXTLINE(bugprone-parent-virtual-call): QDialog's Escape and Enter rules never apply
            QWidget::keyPressEvent(e);
        }
    }
    void closeEvent(QCloseEvent* e) override {
        // The window stays until the dialog object ends it; the close box only asks.
        e->ignore();
        window_.CloseBox();
    }
    void changeEvent(QEvent* e) override {
        QDialog::changeEvent(e);
        // A window without a minimise box that the window manager minimised anyway (some add
        // the button whatever the hints say, and take the owner down with a modal dialog) comes
        // straight back: the program would have no way back to it but the task bar.
        if (e->type() == QEvent::WindowStateChange && isMinimized() && !window_.MayMinimize())
            QTimer::singleShot(0, this, [this] {
                if (isMinimized()) {
                    showNormal();
                    raise();
                    activateWindow();
                }
            });
    }
    bool focusNextPrevChild(bool next) override { return window_.MoveTabFocus(next); }

private:
    QtDialogWindow& window_;
};

// ---------------------------------------------------------------------------------------------

QtDialogWindow::QtDialogWindow(QtBackend& backend, dlg::CDialog& dialog, QWidget* parent)
    : backend_(backend), dialog_(dialog), widget_(new DialogWidget(*this, parent)) {
    Build();
}

QtDialogWindow::~QtDialogWindow() {
    delete widget_;
}

QDialog* QtDialogWindow::Widget() const {
    return widget_;
}

const QtControl* QtDialogWindow::Find(int id) const {
    if (id == dlg::kNoControlId)
        return nullptr;
    for (const QtControl& c : controls_)
        if (c.tmpl->id == id)
            return &c;
    return nullptr;
}

QWidget* QtDialogWindow::Control(int id) const {
    const QtControl* c = Find(id);
    return c ? c->widget : nullptr;
}

void QtDialogWindow::Build() {
    const dlg::DialogTemplate& t = Template();
    font_ = DialogFont(t.fontName, t.fontPointSize);
    units_ = DialogUnits::ForFont(font_);
    widget_->setFont(font_);
    widget_->setModal(true);
    widget_->setWindowModality(Qt::ApplicationModal);

    // Fixed-size frames, a title bar with a close box, a minimise box where the template has
    // one and never a maximise box.
    const bool appWindow = HasStyle(t.style, dlg::DialogStyle::AppWindow);
    Qt::WindowFlags flags =
        (appWindow ? Qt::Window : Qt::Dialog) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (HasStyle(t.style, dlg::DialogStyle::SystemMenu))
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (HasStyle(t.style, dlg::DialogStyle::MinimizeBox))
        flags |= Qt::WindowMinimizeButtonHint;
    widget_->setWindowFlags(flags);
    widget_->setFixedSize(units_.X(t.cx), units_.Y(t.cy));
    widget_->setSizeGripEnabled(false);
    SetCaption(t.caption ? t.caption : "");

    for (const dlg::ControlTemplate& ct : t.controls) {
        const QString text = ct.text ? QString::fromUtf8(ct.text) : QString();
        const int id = ct.id;
        QWidget* w = nullptr;
        switch (ct.kind) {
        case ControlKind::PushButton:
        case ControlKind::DefPushButton: {
            auto* b = new QPushButton(text, widget_);
            // Enter reaches the window's own rule (PressEnter); only the template's default
            // button is drawn as the default.
            b->setAutoDefault(false);
            b->setDefault(ct.kind == ControlKind::DefPushButton);
            QObject::connect(b, &QPushButton::clicked, [this, id] { Clicked(id); });
            w = b;
            break;
        }
        case ControlKind::RadioButton: {
            auto* r = new RadioButton(*this, id, widget_);
            r->setText(text);
            QObject::connect(r, &QRadioButton::clicked, [this, id] { Clicked(id); });
            w = r;
            break;
        }
        case ControlKind::GroupBox: {
            auto* g = new GroupBox(text, widget_);
            g->setFocusPolicy(Qt::NoFocus);
            // A frame is drawn behind the controls it surrounds and never catches their clicks.
            g->setAttribute(Qt::WA_TransparentForMouseEvents);
            w = g;
            break;
        }
        case ControlKind::StaticText: {
            auto* l = new QLabel(text, widget_);
            l->setTextFormat(Qt::PlainText);
            // Texts wrap at words where the field has room for more than one line; a one-line
            // field shows as much of its line as fits rather than a first word alone.
            l->setWordWrap(units_.Y(ct.cy) >= 2 * QFontMetrics(font_).height());
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            l->setContentsMargins(0, 0, 0, 0);
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
            w = l;
            break;
        }
        case ControlKind::Icon: {
            auto* l = new QLabel(widget_);
            l->setPixmap(IconPixmap(ct.resource, 32));
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
            w = l;
            break;
        }
        case ControlKind::EditField: {
            if (HasStyle(ct.style, ControlStyle::MultiLine)) {
                auto* e = new QPlainTextEdit(widget_);
                e->setPlainText(text);
                e->setReadOnly(HasStyle(ct.style, ControlStyle::ReadOnly));
                e->setTabChangesFocus(true);
                e->setLineWrapMode(HasStyle(ct.style, ControlStyle::AutoHScroll)
                                       ? QPlainTextEdit::NoWrap
                                       : QPlainTextEdit::WidgetWidth);
                e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                if (!HasStyle(ct.style, ControlStyle::Border))
                    e->setFrameStyle(QFrame::NoFrame);
                e->document()->setDocumentMargin(1);
                if (e->isReadOnly()) {
                    // A read-only field is drawn on the dialog's own background.
                    QPalette p = e->palette();
                    p.setColor(QPalette::Base, p.color(QPalette::Window));
                    e->setPalette(p);
                }
                w = e;
            } else {
                auto* e = new QLineEdit(widget_);
                e->setFrame(HasStyle(ct.style, ControlStyle::Border));
                e->setReadOnly(HasStyle(ct.style, ControlStyle::ReadOnly));
                e->setValidator(new FieldValidator(e, HasStyle(ct.style, ControlStyle::UpperCase)));
                e->setText(HasStyle(ct.style, ControlStyle::UpperCase) ? text.toUpper() : text);
                w = e;
            }
            break;
        }
        case ControlKind::ListView: {
            auto* l = new ListView(*this, id, widget_);
            if (!HasStyle(ct.style, ControlStyle::Border))
                l->setFrameStyle(QFrame::NoFrame);
            if (HasStyle(ct.style, ControlStyle::SingleSel))
                l->setSelectionMode(QAbstractItemView::SingleSelection);
            w = l;
            break;
        }
        }
        w->setGeometry(units_.Rect(ct.x, ct.y, ct.cx, ct.cy));
        if (ct.kind == ControlKind::Icon) // an icon control takes the size of its image
            w->resize(static_cast<QLabel*>(w)->pixmap().size());
        if (ct.kind != ControlKind::GroupBox && ct.kind != ControlKind::StaticText &&
            ct.kind != ControlKind::Icon)
            w->setFocusPolicy(HasStyle(ct.style, ControlStyle::TabStop) ? Qt::StrongFocus : Qt::ClickFocus);
        if (ct.kind == ControlKind::StaticText || ct.kind == ControlKind::Icon)
            w->setFocusPolicy(Qt::NoFocus);
        w->setEnabled(!HasStyle(ct.style, ControlStyle::Disabled));
        if (HasStyle(ct.style, ControlStyle::Hidden))
            w->hide();
        if (id != dlg::kNoControlId)
            w->setObjectName(QString::number(id));
        controls_.push_back(QtControl{&ct, w});
    }
    // The template's keys. One with a focus control counts only while that control has the focus.
    for (const dlg::Accelerator& a : t.accelerators) {
        const int key =
            a.virtualKey == dlg::kVkDelete ? int(Qt::Key_Delete) : a.virtualKey; // 'A'.. = Qt::Key_A..
        const QKeySequence sequence(a.control ? QKeyCombination(Qt::ControlModifier, Qt::Key(key))
                                              : QKeyCombination(Qt::Key(key)));
        QWidget* scope = a.focusControl != 0 ? Control(a.focusControl) : widget_;
        if (!scope)
            continue;
        auto* shortcut = new QShortcut(sequence, scope);
        shortcut->setContext(a.focusControl != 0 ? Qt::WidgetShortcut : Qt::WindowShortcut);
        const int command = a.command;
        QObject::connect(shortcut, &QShortcut::activated, widget_,
                         [this, command] { dialog_.DispatchCommand(command); });
    }
    // Group boxes are drawn first, so the controls inside them stay on top.
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
        if (it->tmpl->kind == ControlKind::GroupBox)
            it->widget->lower();
}

void QtDialogWindow::Exec() {
    QEventLoop loop;
    loop_ = &loop;
    if (!dialog_.EndRequested())
        loop.exec(QEventLoop::DialogExec);
    loop_ = nullptr;
}

void QtDialogWindow::Clicked(int id) {
    const QtControl* c = Find(id);
    if (!c || !c->widget->isEnabled() || c->widget->isHidden())
        return;
    if (c->tmpl->kind == ControlKind::RadioButton && HasStyle(c->tmpl->style, ControlStyle::AutoRadio))
        for (int other : RadioSet(id))
            SetCheck(other, other == id);
    dialog_.DispatchCommand(id);
}

void QtDialogWindow::PressEnter() {
    const QtControl* focused = Find(GetFocus());
    if (focused && IsPushButton(focused->tmpl->kind)) {
        Clicked(focused->tmpl->id);
        return;
    }
    const int def = Template().DefaultButtonId();
    if (def != 0) {
        if (IsEnabled(def))
            dialog_.DispatchCommand(def);
        return;
    }
    // No default button: the dialog manager sends IDOK.
    dialog_.DispatchCommand(dlg::kIdOk);
}

void QtDialogWindow::PressEscape() {
    dialog_.DispatchCommand(dlg::kIdCancel);
}

void QtDialogWindow::CloseBox() {
    if (!HasStyle(Template().style, dlg::DialogStyle::SystemMenu))
        return;
    if (!dialog_.DispatchSysCommand(dlg::kScClose))
        dialog_.DispatchCommand(dlg::kIdCancel);
}

void QtDialogWindow::ListDoubleClicked(int id, int row, int column) {
    dialog_.DispatchListDoubleClick(id, row, column);
}

void QtDialogWindow::ListRightClicked(int id, int row, int column) {
    dialog_.DispatchListRightClick(id, row, column);
}

std::vector<int> QtDialogWindow::RadioSet(int id) const {
    std::vector<int> set;
    auto it = std::find_if(controls_.begin(), controls_.end(),
                           [id](const QtControl& c) { return c.tmpl->id == id; });
    if (it == controls_.end() || it->tmpl->kind != ControlKind::RadioButton)
        return set;
    auto first = it;
    while (first != controls_.begin() && !HasStyle(first->tmpl->style, ControlStyle::Group))
        --first;
    for (auto c = first; c != controls_.end(); ++c) {
        if (c != first && HasStyle(c->tmpl->style, ControlStyle::Group))
            break;
        if (c->tmpl->kind == ControlKind::RadioButton)
            set.push_back(c->tmpl->id);
    }
    return set;
}

bool QtDialogWindow::FocusableNow(const QtControl& c) const {
    return c.widget->isEnabled() && !c.widget->isHidden() && c.tmpl->kind != ControlKind::GroupBox &&
           c.tmpl->kind != ControlKind::StaticText && c.tmpl->kind != ControlKind::Icon;
}

int QtDialogWindow::NextTabStop(int from, bool forward) const {
    const int n = static_cast<int>(controls_.size());
    for (int step = 1; step <= n; ++step) {
        int i = ((from + (forward ? step : -step)) % n + n) % n;
        const QtControl& c = controls_[static_cast<size_t>(i)];
        if (HasStyle(c.tmpl->style, ControlStyle::TabStop) && FocusableNow(c))
            return i;
    }
    return -1;
}

bool QtDialogWindow::MoveTabFocus(bool forward) {
    int current = -1;
    QWidget* focus = widget_->focusWidget();
    for (size_t i = 0; i < controls_.size(); ++i)
        if (controls_[i].widget == focus)
            current = static_cast<int>(i);
    // Leaving a radio set goes from its first button, wherever the focus is inside it.
    if (current >= 0 && controls_[static_cast<size_t>(current)].tmpl->kind == ControlKind::RadioButton) {
        std::vector<int> set = RadioSet(controls_[static_cast<size_t>(current)].tmpl->id);
        int edge = forward ? set.back() : set.front();
        for (size_t i = 0; i < controls_.size(); ++i)
            if (controls_[i].tmpl->id == edge)
                current = static_cast<int>(i);
    }
    int next = NextTabStop(current < 0 ? (forward ? -1 : 0) : current, forward);
    if (next < 0)
        return false;
    const QtControl* target = &controls_[static_cast<size_t>(next)];
    // Entering a radio set lands on its checked button.
    if (target->tmpl->kind == ControlKind::RadioButton)
        for (int id : RadioSet(target->tmpl->id))
            if (const QtControl* r = Find(id); r && GetCheck(id) && FocusableNow(*r)) {
                target = r;
                break;
            }
    target->widget->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    if (auto* e = qobject_cast<QLineEdit*>(target->widget))
        e->selectAll(); // tabbing into a field selects its text, as the dialog manager does
    return true;
}

void QtDialogWindow::MoveInRadioSet(int id, bool forward) {
    std::vector<int> set = RadioSet(id);
    auto at = std::find(set.begin(), set.end(), id);
    if (at == set.end())
        return;
    const int n = static_cast<int>(set.size());
    int index = static_cast<int>(at - set.begin());
    for (int step = 1; step < n; ++step) {
        int other = set[static_cast<size_t>(((index + (forward ? step : -step)) % n + n) % n)];
        const QtControl* c = Find(other);
        if (c && FocusableNow(*c)) {
            c->widget->setFocus(Qt::OtherFocusReason);
            if (HasStyle(c->tmpl->style, ControlStyle::AutoRadio))
                Clicked(other); // an arrow key in a set of auto radio buttons checks the button
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// IDialogWindow

void QtDialogWindow::SetCaption(const std::string& text) {
    caption_ = text;
    std::string shown = text;
    if (HasStyle(Template().style, dlg::DialogStyle::AppWindow))
        shown += backend_.TopLevelTitleNote();
    widget_->setWindowTitle(Q(shown));
}

void QtDialogWindow::SetText(int id, const std::string& text) {
    const QtControl* c = Find(id);
    if (!c)
        return;
    QString t = Q(text);
    switch (c->tmpl->kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
    case ControlKind::RadioButton:
        static_cast<QAbstractButton*>(c->widget)->setText(t);
        break;
    case ControlKind::GroupBox:
        static_cast<QGroupBox*>(c->widget)->setTitle(t);
        break;
    case ControlKind::StaticText:
        static_cast<QLabel*>(c->widget)->setText(t);
        break;
    case ControlKind::EditField:
        if (HasStyle(c->tmpl->style, ControlStyle::UpperCase))
            t = t.toUpper();
        if (auto* e = qobject_cast<QLineEdit*>(c->widget)) {
            auto* v = dynamic_cast<FieldValidator*>(const_cast<QValidator*>(e->validator()));
            if (v)
                v->programText = true;
            e->setText(t);
            if (v)
                v->programText = false;
            e->setCursorPosition(0);
        } else if (auto* m = qobject_cast<QPlainTextEdit*>(c->widget)) {
            m->setPlainText(t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        }
        break;
    case ControlKind::ListView:
    case ControlKind::Icon:
        break;
    }
}

std::string QtDialogWindow::GetText(int id) const {
    const QtControl* c = Find(id);
    if (!c)
        return {};
    switch (c->tmpl->kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
    case ControlKind::RadioButton:
        return S(static_cast<QAbstractButton*>(c->widget)->text());
    case ControlKind::GroupBox:
        return S(static_cast<QGroupBox*>(c->widget)->title());
    case ControlKind::StaticText:
        return S(static_cast<QLabel*>(c->widget)->text());
    case ControlKind::EditField:
        if (auto* e = qobject_cast<QLineEdit*>(c->widget))
            return S(e->text());
        if (auto* m = qobject_cast<QPlainTextEdit*>(c->widget))
            return S(m->toPlainText().replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
        return {};
    case ControlKind::ListView:
    case ControlKind::Icon:
        return {};
    }
    return {};
}

void QtDialogWindow::SetCheck(int id, bool checked) {
    const QtControl* c = Find(id);
    if (c && c->tmpl->kind == ControlKind::RadioButton)
        static_cast<QRadioButton*>(c->widget)->setChecked(checked);
}

bool QtDialogWindow::GetCheck(int id) const {
    const QtControl* c = Find(id);
    return c && c->tmpl->kind == ControlKind::RadioButton &&
           static_cast<QRadioButton*>(c->widget)->isChecked();
}

void QtDialogWindow::Enable(int id, bool enabled) {
    if (const QtControl* c = Find(id))
        c->widget->setEnabled(enabled);
}

bool QtDialogWindow::IsEnabled(int id) const {
    const QtControl* c = Find(id);
    return c && c->widget->isEnabledTo(widget_);
}

void QtDialogWindow::Show(int id, bool visible) {
    if (const QtControl* c = Find(id))
        c->widget->setVisible(visible);
}

bool QtDialogWindow::IsVisible(int id) const {
    const QtControl* c = Find(id);
    return c && !c->widget->isHidden();
}

void QtDialogWindow::SetFocus(int id) {
    const QtControl* c = Find(id);
    if (c && FocusableNow(*c))
        c->widget->setFocus(Qt::OtherFocusReason);
}

int QtDialogWindow::GetFocus() const {
    QWidget* focus = widget_->focusWidget();
    if (!focus)
        return 0;
    for (const QtControl& c : controls_)
        if (c.widget == focus || c.widget->isAncestorOf(focus))
            return c.tmpl->id == dlg::kNoControlId ? 0 : c.tmpl->id;
    return 0;
}

void QtDialogWindow::SelectText(int id, int start, int end) {
    const QtControl* c = Find(id);
    if (!c)
        return;
    if (auto* e = qobject_cast<QLineEdit*>(c->widget)) {
        const int length = static_cast<int>(e->text().size());
        const int from = std::clamp(start, 0, length);
        const int to = end < 0 ? length : std::clamp(end, from, length);
        e->setSelection(from, to - from);
    } else if (auto* m = qobject_cast<QPlainTextEdit*>(c->widget)) {
        QTextCursor cursor = m->textCursor();
        const int length = m->document()->characterCount() - 1;
        const int from = std::clamp(start, 0, length);
        cursor.setPosition(from);
        cursor.setPosition(end < 0 ? length : std::clamp(end, from, length), QTextCursor::KeepAnchor);
        m->setTextCursor(cursor);
    }
}

void QtDialogWindow::ScrollCaret(int id) {
    const QtControl* c = Find(id);
    if (!c)
        return;
    // A line edit keeps its cursor in view by itself; a multi-line field is told.
    if (auto* m = qobject_cast<QPlainTextEdit*>(c->widget))
        m->ensureCursorVisible();
}

void QtDialogWindow::SetTextLimit(int id, int maxChars) {
    const QtControl* c = Find(id);
    if (auto* e = c ? qobject_cast<QLineEdit*>(c->widget) : nullptr)
        if (auto* v = dynamic_cast<FieldValidator*>(const_cast<QValidator*>(e->validator())))
            v->limit = std::max(0, maxChars);
}

namespace {
ListView* AsList(const QtControl* c) {
    return c && c->tmpl->kind == ControlKind::ListView ? static_cast<ListView*>(c->widget) : nullptr;
}
} // namespace

void QtDialogWindow::InsertColumn(int id, int column, const std::string& header, int widthPixels) {
    ListView* l = AsList(Find(id));
    if (!l || column < 0)
        return;
    const int count = l->columnCount();
    const int at = std::min(column, count);
    // Qt appends columns only: shift the headers, widths and cells right of `at` by one.
    l->setColumnCount(count + 1);
    QTreeWidgetItem* h = l->headerItem();
    for (int c = count; c > at; --c) {
        h->setText(c, h->text(c - 1));
        l->header()->resizeSection(c, l->header()->sectionSize(c - 1));
        for (int r = 0; r < l->topLevelItemCount(); ++r)
            l->topLevelItem(r)->setText(c, l->topLevelItem(r)->text(c - 1));
    }
    h->setText(at, Q(header));
    h->setTextAlignment(at, Qt::AlignLeft | Qt::AlignVCenter);
    l->header()->resizeSection(at, std::max(0, widthPixels));
    for (int r = 0; r < l->topLevelItemCount(); ++r)
        l->topLevelItem(r)->setText(at, QString());
}

int QtDialogWindow::RowCount(int id) const {
    ListView* l = AsList(Find(id));
    return l ? l->topLevelItemCount() : 0;
}

void QtDialogWindow::InsertRow(int id, int row, const std::string& firstColumnText) {
    ListView* l = AsList(Find(id));
    if (!l || row < 0)
        return;
    const int at = std::min(row, l->topLevelItemCount()); // beyond the end: appended
    auto* item = new QTreeWidgetItem();
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setText(0, Q(firstColumnText));
    l->insertTopLevelItem(at, item);
    if (l->mark >= at)
        ++l->mark;
}

void QtDialogWindow::SetCell(int id, int row, int column, const std::string& text) {
    ListView* l = AsList(Find(id));
    if (!l || row < 0 || row >= l->topLevelItemCount() || column < 0 ||
        column >= std::max(1, l->columnCount()))
        return;
    l->topLevelItem(row)->setText(column, Q(text));
}

std::string QtDialogWindow::GetCell(int id, int row, int column) const {
    ListView* l = AsList(Find(id));
    if (!l || row < 0 || row >= l->topLevelItemCount() || column < 0 ||
        column >= std::max(1, l->columnCount()))
        return {};
    return S(l->topLevelItem(row)->text(column));
}

void QtDialogWindow::DeleteAllRows(int id) {
    if (ListView* l = AsList(Find(id))) {
        l->clear();
        l->mark = -1;
    }
}

int QtDialogWindow::SelectionMark(int id) const {
    ListView* l = AsList(Find(id));
    return l ? l->mark : -1;
}

void QtDialogWindow::SetCellProgress(int id, int row, int column, int permille) {
    ListView* l = AsList(Find(id));
    if (!l || row < 0 || row >= l->topLevelItemCount() || column < 0 ||
        column >= std::max(1, l->columnCount()))
        return;
    QTreeWidgetItem* item = l->topLevelItem(row);
    const QVariant value = permille < 0 ? QVariant() : QVariant(std::min(permille, 1000));
    if (item->data(column, kProgressRole) != value)
        item->setData(column, kProgressRole, value);
}

int QtDialogWindow::CellProgress(int id, int row, int column) const {
    ListView* l = AsList(Find(id));
    if (!l || row < 0 || row >= l->topLevelItemCount())
        return -1;
    const QVariant value = l->topLevelItem(row)->data(column, kProgressRole);
    return value.isValid() ? value.toInt() : -1;
}

bool QtDialogWindow::MayMinimize() const {
    return HasStyle(Template().style, dlg::DialogStyle::MinimizeBox);
}

bool QtDialogWindow::AppendSystemMenu(int /*command*/, const std::string& /*text*/) {
    // The desktop's title bars offer no menu that a program can extend.
    return false;
}

void QtDialogWindow::SetIcon(int iconResource, bool /*large*/) {
    // One QIcon carries both images; the desktop picks the size it draws.
    QIcon icon = IconResource(iconResource);
    if (!icon.isNull())
        widget_->setWindowIcon(icon);
}

void QtDialogWindow::EndRequested(int result) {
    if (loop_ && loop_->isRunning())
        loop_->exit(result);
}

} // namespace velmora::qtui
