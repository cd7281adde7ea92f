#include "platform/qt/QtBackend.h"

#include "platform/qt/QtIcons.h"
#include "platform/qt/QtWindow.h"

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpacerItem>
#include <QStyleFactory>
#include <QTreeView>

#include <algorithm>

namespace velmora::qtui {

namespace {

// (a * b) / c rounded to the nearest integer, halves away from zero, as the platform's MulDiv.
int MulDiv(int a, int b, int c) {
    long long p = static_cast<long long>(a) * b;
    long long q = (p >= 0 ? p + c / 2 : p - c / 2) / c;
    return static_cast<int>(q);
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

QFont DialogFont(const char* family, int points) {
    QString wanted = family ? QString::fromUtf8(family) : QString();
    // Only a family that is really installed counts: font matching would quietly hand out a
    // substitute whose metrics nobody chose.
    QString chosen =
        !wanted.isEmpty() && QFontDatabase::hasFamily(wanted) ? wanted : QString(kFallbackFontFamily);
    QFont font(chosen);
    if (!QFontDatabase::hasFamily(chosen))
        font = QFont(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(MulDiv(points > 0 ? points : 8, kReferenceDpi, 72));
    // Advances from the font's design, not from hinting, so every platform plugin measures alike.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

DialogUnits DialogUnits::ForFont(const QFont& font) {
    const QFontMetricsF fm(font);
    DialogUnits units;
    units.averageWidth =
        fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
    units.height = std::max(1, QFontMetrics(font).height());
    return units;
}

int DialogUnits::X(int du) const {
    return qRound(du * averageWidth / 4.0);
}
int DialogUnits::Y(int du) const {
    return MulDiv(du, height, 8);
}

QRect DialogUnits::Rect(int x, int y, int cx, int cy) const {
    const int left = X(x), top = Y(y);
    return QRect(left, top, X(x + cx) - left, Y(y + cy) - top);
}

QFont TitleBarFont() {
    QFont font = QApplication::font();
    const QFont title = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    const auto pixels = [](const QFont& f) {
        return f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
    };
    if (pixels(title) > pixels(font))
        font.setPixelSize(pixels(title));
    font.setBold(true);
    return font;
}

int MessageBoxMinimumWidth(const std::string& caption) {
    return QFontMetrics(TitleBarFont()).horizontalAdvance(Q(caption)) + kTitleBarButtonsRoom;
}

namespace {

QSettings& DesktopSettings() {
    static QSettings settings(QStringLiteral("VelmoraTool"), QStringLiteral("VelmoraTool"));
    return settings;
}

constexpr char kMainPositionKey[] = "MainWindow/position";

} // namespace

std::optional<QPoint> StoredMainWindowPosition() {
    DesktopSettings().sync(); // what another start wrote since
    const QVariant value = DesktopSettings().value(QLatin1String(kMainPositionKey));
    if (!value.isValid() || !value.canConvert<QPoint>())
        return std::nullopt;
    return value.toPoint();
}

void StoreMainWindowPosition(QPoint topLeft) {
    DesktopSettings().setValue(QLatin1String(kMainPositionKey), topLeft);
    DesktopSettings().sync();
}

QPoint PlaceOnVisibleArea(QPoint wanted, QSize size) {
    const QRect rect(wanted, size);
    QScreen* best = nullptr;
    long long bestArea = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        if (area.contains(rect))
            return wanted;
        const QRect common = area.intersected(rect);
        const long long commonArea = common.isValid() ? 1LL * common.width() * common.height() : 0;
        if (commonArea > bestArea) {
            best = screen;
            bestArea = commonArea;
        }
    }
    if (!best)
        best = QGuiApplication::primaryScreen();
    if (!best)
        return wanted;
    // Moved as little as needs be; a window larger than the area keeps its top-left corner on it.
    const QRect area = best->availableGeometry();
    QPoint placed = wanted;
    placed.setX(std::max(area.left(), std::min(wanted.x(), area.right() + 1 - size.width())));
    placed.setY(std::max(area.top(), std::min(wanted.y(), area.bottom() + 1 - size.height())));
    return placed;
}

// ---------------------------------------------------------------------------------------------

QtBackend::QtBackend() = default;

QtBackend::~QtBackend() {
    for (QtDialogWindow* w : windows_)
        w->Dialog().AttachWindow(nullptr);
}

QtDialogWindow* QtBackend::Find(const dlg::CDialog& dialog) const {
    for (QtDialogWindow* w : windows_)
        if (&w->Dialog() == &dialog)
            return w;
    return nullptr;
}

QtDialogWindow* QtBackend::FindByTemplate(int templateId) const {
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
        if ((*it)->Template().id == templateId)
            return *it;
    return nullptr;
}

QWidget* QtBackend::OwnerWidget(dlg::CDialog* owner) const {
    QtDialogWindow* w = owner ? Find(*owner) : nullptr;
    return w ? w->Widget() : nullptr;
}

int QtBackend::RunModal(dlg::CDialog& dialog) {
    auto window = std::make_unique<QtDialogWindow>(*this, dialog, OwnerWidget(dialog.Owner()));
    windows_.push_back(window.get());
    dialog.AttachWindow(window.get());

    // WM_INITDIALOG comes before the window is shown.
    if (dialog.DispatchInitDialog()) {
        int first = 0;
        for (const QtControl& c : window->Controls())
            if (first == 0 && c.tmpl->id != dlg::kNoControlId &&
                dlg::HasStyle(c.tmpl->style, dlg::ControlStyle::TabStop) && window->IsEnabled(c.tmpl->id) &&
                window->IsVisible(c.tmpl->id))
                first = c.tmpl->id;
        window->SetFocus(first);
    }
    // The main window opens where it was last closed. Until the window manager has framed the
    // window its frame is not known: room for a title bar and borders is kept instead.
    const bool mainWindow = dlg::HasStyle(dialog.Template().style, dlg::DialogStyle::AppWindow);
    auto frameSize = [](const QWidget* w) {
        const QSize framed = w->frameGeometry().size();
        return framed != w->size() ? framed : w->size() + QSize(8, 34);
    };
    if (mainWindow)
        if (std::optional<QPoint> at = StoredMainWindowPosition())
            window->Widget()->move(PlaceOnVisibleArea(*at, frameSize(window->Widget())));
    if (!dialog.EndRequested()) {
        window->Widget()->show();
        if (mainWindow && StoredMainWindowPosition())
            window->Widget()->move(PlaceOnVisibleArea(window->Widget()->pos(), frameSize(window->Widget())));
        window->Widget()->raise();
        window->Widget()->activateWindow();
        if (onShown)
            onShown(*window);
        window->Exec();
        if (mainWindow)
            StoreMainWindowPosition(window->Widget()->pos());
    }
    window->Widget()->hide();

    dialog.DispatchDestroy();
    dialog.AttachWindow(nullptr);
    windows_.erase(std::find(windows_.begin(), windows_.end(), window.get()));
    window.reset();
    return dialog.Result();
}

MsgResult QtBackend::ShowMessageBox(dlg::CDialog* owner, const MessageBoxRequest& request) {
    QMessageBox box(OwnerWidget(owner));
    box.setWindowTitle(Q(request.caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(Q(request.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    switch (request.icon) {
    case MsgIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case MsgIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MsgIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case MsgIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    QPushButton* cancel = nullptr;
    if (request.buttons == MsgButtons::OkCancel) {
        cancel = box.addButton(QMessageBox::Cancel);
        box.setEscapeButton(cancel);
    } else {
        box.setEscapeButton(ok); // Escape and the close box answer a box with one button
    }
    box.setDefaultButton(ok);
    // As wide as the caption needs, as the platform's message boxes are: a short text ("done")
    // would otherwise leave a title bar too narrow for the program's name.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(MessageBoxMinimumWidth(request.caption), 0, QSizePolicy::Minimum,
                                      QSizePolicy::Expanding),
                      grid->rowCount(), 0, 1, grid->columnCount());
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    if (request.buttons == MsgButtons::Ok)
        return MsgResult::Ok;
    return box.clickedButton() == ok ? MsgResult::Ok : MsgResult::Cancel;
}

namespace {

// A popup menu that takes its choice from the left button only.
class PopupMenuWidget : public QMenu {
public:
    using QMenu::QMenu;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton)
            return;
        QMenu::mouseReleaseEvent(e);
    }
};

} // namespace

int QtBackend::TrackPopupMenu(dlg::CDialog& owner, const dlg::PopupMenu& menu) {
    PopupMenuWidget popup(OwnerWidget(&owner));
    for (const dlg::MenuItem& item : menu.items) {
        QAction* action = popup.addAction(Q(item.text));
        action->setData(item.command);
        action->setEnabled(!item.grayed);
        if (item.command == menu.defaultCommand && menu.defaultCommand != 0) {
            QFont bold = popup.font();
            bold.setBold(true);
            action->setFont(bold);
            popup.setDefaultAction(action);
        }
    }
    QAction* chosen = popup.exec(QCursor::pos());
    return chosen && chosen->isEnabled() ? chosen->data().toInt() : 0;
}

namespace {

// The file dialog with the program's rules for the name chosen: the default extension, the
// folder (and file) that must exist and the overwrite question, all decided by the dialog layer.
class FileDialog : public QFileDialog {
public:
    FileDialog(QWidget* parent, const dlg::FileDialogRequest& request)
        : QFileDialog(parent), request_(request) {}
    std::string chosen;

    void accept() override {
        const QStringList files = selectedFiles();
        if (files.isEmpty())
            return;
        if (QFileInfo(files.first()).isDir()) {
            QFileDialog::accept(); // opens the folder
            return;
        }
        const std::string full = dlg::CompleteFileDialogPath(request_, files.first().toStdString());
        const std::string refusal = dlg::FileDialogRefusal(request_, full);
        if (!refusal.empty()) {
            QMessageBox::warning(this, windowTitle(), Q(refusal));
            return;
        }
        if (dlg::FileDialogAsksOverwrite(request_, full)) {
            QString question = QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                   .arg(QFileInfo(Q(full)).fileName());
            if (QMessageBox::warning(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) != QMessageBox::Yes)
                return;
        }
        chosen = full;
        // NOLINTNEXTLINE(bugprone-parent-virtual-call): QFileDialog's own checks are the ones made above
        QDialog::accept();
    }

private:
    const dlg::FileDialogRequest& request_;
};

// The class library's filter entries as Qt name filters. Qt reads the patterns from the last
// parentheses of a filter and shows the label before them: the label is kept exactly as the
// program wrote it ("All Files (*.*)"), and "*.*" becomes "*" so that it matches every file, also
// those without a dot.
QStringList NameFilters(const std::string& filter) {
    QStringList filters;
    for (const dlg::FileFilterEntry& entry : dlg::ParseFileFilter(filter)) {
        QStringList patterns;
        for (const std::string& p : entry.patterns)
            patterns << (p == "*.*" ? QStringLiteral("*") : Q(p));
        filters << Q(entry.label) + QStringLiteral(" (") + patterns.join(' ') + QStringLiteral(")");
    }
    return filters;
}

} // namespace

bool QtBackend::GetFileName(dlg::CDialog* owner, const dlg::FileDialogRequest& request, std::string& path) {
    FileDialog dialog(OwnerWidget(owner), request);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true); // asked by accept() with our rule
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setWindowTitle(Q(request.title));
    dialog.setAcceptMode(request.kind == dlg::FileDialogKind::Save ? QFileDialog::AcceptSave
                                                                   : QFileDialog::AcceptOpen);
    // The open dialog takes names that do not exist unless the request says otherwise: the
    // program itself answers them.
    dialog.setFileMode(request.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const QStringList filters = NameFilters(request.filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (!request.initialFolder.empty())
        dialog.setDirectory(Q(request.initialFolder));
    if (!request.initialFileName.empty())
        dialog.selectFile(Q(request.initialFileName));
    dialog.setWindowModality(Qt::ApplicationModal);
    // Room for the details at the dialog font: the size, type and date columns fit their texts.
    dialog.resize(760, 460);
    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        for (int column = 1; column < view->header()->count(); ++column)
            view->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.chosen.empty())
        return false;
    path = dialog.chosen;
    return true;
}

void QtBackend::PumpMessages() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

namespace {

// Fusion, with the round indicator of a radio button no taller than its button: the templates
// give some radio buttons 8 dialog units, one text line.
class DialogStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        int value = QProxyStyle::pixelMetric(metric, option, widget);
        if ((metric == PM_ExclusiveIndicatorWidth || metric == PM_ExclusiveIndicatorHeight) && widget &&
            widget->height() > 0)
            value = std::min(value, widget->height());
        return value;
    }
};

} // namespace

void PrepareApplication(QApplication& app, const ProgramLook& look) {
    QApplication::setStyle(new DialogStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    // Message boxes, menus and file dialogs speak in the dialogs' font.
    QApplication::setFont(DialogFont(look.fontName.c_str(), look.fontPointSize));
    for (const ProgramLook::Icon& icon : look.icons)
        SetIconResource(icon.id, icon.images);
    app.setWindowIcon(IconResource(look.applicationIcon));
    // The program ends when its main window's modal loop ends, never because a box closed
    // while no other window was on screen.
    QApplication::setQuitOnLastWindowClosed(false);
}

} // namespace velmora::qtui
