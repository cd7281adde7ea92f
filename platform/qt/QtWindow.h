#pragma once
// One live dialog window of the Qt back end: a QDialog with one widget per template control,
// reached by control id. Controls that nothing addresses (kNoControlId) exist as widgets all the
// same and are listed by Controls().

#include "platform/dialog/Dialog.h"
#include "platform/qt/QtBackend.h"

#include <QDialog>

#include <string>
#include <vector>

class QEventLoop;

namespace velmora::qtui {

class DialogWidget;

struct QtControl {
    const dlg::ControlTemplate* tmpl = nullptr;
    QWidget* widget = nullptr;
};

class QtDialogWindow : public dlg::IDialogWindow {
public:
    QtDialogWindow(QtBackend& backend, dlg::CDialog& dialog, QWidget* parent);
    ~QtDialogWindow() override;

    QtDialogWindow(const QtDialogWindow&) = delete;
    QtDialogWindow& operator=(const QtDialogWindow&) = delete;

    dlg::CDialog& Dialog() const { return dialog_; }
    const dlg::DialogTemplate& Template() const { return dialog_.Template(); }
    QDialog* Widget() const;
    // The widget of control `id`, or nullptr.
    QWidget* Control(int id) const;
    const std::vector<QtControl>& Controls() const { return controls_; }
    const DialogUnits& Units() const { return units_; }
    const QFont& Font() const { return font_; }

    // Runs the modal loop until EndDialog has been asked for and its handler has returned.
    void Exec();

    // Input routed from the widgets (also what a click, a key or the close box becomes).
    void Clicked(int id);
    void PressEnter();
    void PressEscape();
    void CloseBox();
    bool MoveTabFocus(bool forward);
    void MoveInRadioSet(int id, bool forward);
    void ListDoubleClicked(int id, int row, int column);
    void ListRightClicked(int id, int row, int column);

    // The ids of the radio buttons in the set of `id` (from its first-of-set to the next group).
    std::vector<int> RadioSet(int id) const;

    // IDialogWindow
    void SetCaption(const std::string& text) override;
    std::string Caption() const override { return caption_; }
    void SetText(int id, const std::string& text) override;
    std::string GetText(int id) const override;
    void SetCheck(int id, bool checked) override;
    bool GetCheck(int id) const override;
    void Enable(int id, bool enabled) override;
    bool IsEnabled(int id) const override;
    void Show(int id, bool visible) override;
    bool IsVisible(int id) const override;
    void SetFocus(int id) override;
    int GetFocus() const override;
    void SelectText(int id, int start, int end) override;
    void ScrollCaret(int id) override;
    void SetTextLimit(int id, int maxChars) override;
    void InsertColumn(int id, int column, const std::string& header, int widthPixels) override;
    int RowCount(int id) const override;
    void InsertRow(int id, int row, const std::string& firstColumnText) override;
    void SetCell(int id, int row, int column, const std::string& text) override;
    std::string GetCell(int id, int row, int column) const override;
    void DeleteAllRows(int id) override;
    int SelectionMark(int id) const override;
    void SetCellProgress(int id, int row, int column, int permille) override;
    // The permille of the cell's progress bar, -1 when it has none.
    int CellProgress(int id, int row, int column) const;
    // Only a window whose template has a minimise box stays minimised.
    bool MayMinimize() const;
    bool AppendSystemMenu(int command, const std::string& text) override;
    void SetIcon(int iconResource, bool large) override;
    void EndRequested(int result) override;

private:
    const QtControl* Find(int id) const;
    void Build();
    // The first enabled, visible tab stop at or after template index `from` going `forward`.
    int NextTabStop(int from, bool forward) const;
    bool FocusableNow(const QtControl& c) const;

    QtBackend& backend_;
    dlg::CDialog& dialog_;
    DialogWidget* widget_;
    std::vector<QtControl> controls_;
    DialogUnits units_;
    QFont font_;
    std::string caption_;
    QEventLoop* loop_ = nullptr;
};

} // namespace velmora::qtui
