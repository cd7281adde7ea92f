#include "platform/win32/Win32Backend.h"

#include <commctrl.h>

namespace velmora::win32ui {

using dlg::ControlKind;
using dlg::ControlStyle;
using dlg::HasStyle;

std::wstring Wide(const std::string& text) {
    if (text.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string Narrow(const std::wstring& text) {
    if (text.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string narrow(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n, nullptr,
                        nullptr);
    return narrow;
}

DWORD DialogStyleOf(const dlg::DialogTemplate& t, DWORD& exStyle) {
    // DS_SETFONT: the template names its font, which sets the dialog units. DS_3DLOOK and
    // DS_CENTER: sunken controls and a dialog centred on its owner (on the screen for the main
    // window), as the dialogs of a Windows program look.
    DWORD style = WS_POPUP | DS_SETFONT | DS_3DLOOK | DS_CENTER;
    exStyle = 0;
    if (HasStyle(t.style, dlg::DialogStyle::Caption))
        style |= WS_CAPTION;
    if (HasStyle(t.style, dlg::DialogStyle::SystemMenu))
        style |= WS_SYSMENU;
    if (HasStyle(t.style, dlg::DialogStyle::MinimizeBox))
        style |= WS_MINIMIZEBOX;
    if (HasStyle(t.style, dlg::DialogStyle::ModalFrame))
        style |= DS_MODALFRAME;
    if (HasStyle(t.style, dlg::DialogStyle::AppWindow))
        exStyle |= WS_EX_APPWINDOW;
    return style;
}

ControlWindowStyle ControlStyleOf(const dlg::ControlTemplate& c) {
    ControlWindowStyle w;
    w.style = WS_CHILD;
    if (!HasStyle(c.style, ControlStyle::Hidden))
        w.style |= WS_VISIBLE;
    if (HasStyle(c.style, ControlStyle::Disabled))
        w.style |= WS_DISABLED;
    if (HasStyle(c.style, ControlStyle::Group))
        w.style |= WS_GROUP;
    if (HasStyle(c.style, ControlStyle::TabStop))
        w.style |= WS_TABSTOP;
    // A bordered field or list is drawn sunken (the client edge), as the dialog manager draws a
    // WS_BORDER control of a 3-D dialog.
    if (HasStyle(c.style, ControlStyle::Border))
        w.exStyle |= WS_EX_CLIENTEDGE;
    switch (c.kind) {
    case ControlKind::PushButton:
        w.classAtom = 0x0080;
        w.style |= BS_PUSHBUTTON;
        break;
    case ControlKind::DefPushButton:
        w.classAtom = 0x0080;
        w.style |= BS_DEFPUSHBUTTON;
        break;
    case ControlKind::RadioButton:
        w.classAtom = 0x0080;
        w.style |= HasStyle(c.style, ControlStyle::AutoRadio) ? BS_AUTORADIOBUTTON : BS_RADIOBUTTON;
        break;
    case ControlKind::GroupBox:
        w.classAtom = 0x0080;
        w.style |= BS_GROUPBOX;
        break;
    case ControlKind::StaticText:
        w.classAtom = 0x0082;
        w.style |= SS_LEFT;
        break;
    case ControlKind::Icon:
        w.classAtom = 0x0082;
        w.style |= SS_ICON;
        break;
    case ControlKind::EditField:
        w.classAtom = 0x0081;
        w.style |= ES_LEFT;
        if (HasStyle(c.style, ControlStyle::UpperCase))
            w.style |= ES_UPPERCASE;
        if (HasStyle(c.style, ControlStyle::AutoHScroll))
            w.style |= ES_AUTOHSCROLL;
        if (HasStyle(c.style, ControlStyle::MultiLine))
            w.style |= ES_MULTILINE;
        if (HasStyle(c.style, ControlStyle::ReadOnly))
            w.style |= ES_READONLY;
        if (HasStyle(c.style, ControlStyle::AutoVScroll))
            w.style |= ES_AUTOVSCROLL;
        break;
    case ControlKind::ListView:
        w.className = WC_LISTVIEWW;
        if (HasStyle(c.style, ControlStyle::Report))
            w.style |= LVS_REPORT;
        if (HasStyle(c.style, ControlStyle::SingleSel))
            w.style |= LVS_SINGLESEL;
        break;
    }
    return w;
}

namespace {

// Appends WORDs to a DWORD buffer, as the packed template format lays them out.
class TemplateWriter {
public:
    void Word(WORD value) { words_.push_back(value); }
    void Dword(DWORD d) {
        Word(LOWORD(d));
        Word(HIWORD(d));
    }
    void Short(int v) { Word(static_cast<WORD>(static_cast<short>(v))); }
    void String(const std::wstring& s) {
        for (wchar_t ch : s)
            Word(static_cast<WORD>(ch));
        Word(0);
    }
    void AlignDword() {
        if (words_.size() % 2)
            Word(0);
    }
    std::vector<DWORD> Finish() {
        AlignDword();
        std::vector<DWORD> out(words_.size() / 2);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = MAKELONG(words_[2 * i], words_[2 * i + 1]);
        return out;
    }

private:
    std::vector<WORD> words_;
};

} // namespace

std::vector<DWORD> BuildDialogResource(const dlg::DialogTemplate& t) {
    TemplateWriter writer;
    DWORD exStyle = 0;
    // DLGTEMPLATE: style, extended style, item count, position and size.
    writer.Dword(DialogStyleOf(t, exStyle));
    writer.Dword(exStyle);
    writer.Word(static_cast<WORD>(t.controls.size()));
    writer.Short(0);
    writer.Short(0);
    writer.Short(t.cx);
    writer.Short(t.cy);
    writer.Word(0); // no menu
    writer.Word(0); // the dialog class
    writer.String(Wide(t.caption ? t.caption : ""));
    writer.Word(static_cast<WORD>(t.fontPointSize > 0 ? t.fontPointSize : 8));
    writer.String(Wide(t.fontName ? t.fontName : "MS Sans Serif"));
    for (const dlg::ControlTemplate& c : t.controls) {
        // DLGITEMTEMPLATE, DWORD-aligned: style, extended style, rectangle, id, class, title,
        // and no creation data.
        writer.AlignDword();
        const ControlWindowStyle s = ControlStyleOf(c);
        writer.Dword(s.style);
        writer.Dword(s.exStyle);
        writer.Short(c.x);
        writer.Short(c.y);
        writer.Short(c.cx);
        writer.Short(c.cy);
        writer.Word(static_cast<WORD>(c.id)); // kNoControlId is IDC_STATIC, 0xFFFF
        if (s.className) {
            writer.String(s.className);
        } else {
            writer.Word(0xFFFF);
            writer.Word(s.classAtom);
        }
        if (c.kind == ControlKind::Icon) {
            writer.Word(0xFFFF); // the icon resource by number
            writer.Word(static_cast<WORD>(c.resource));
        } else {
            writer.String(Wide(c.text ? c.text : ""));
        }
        writer.Word(0);
    }
    return writer.Finish();
}

} // namespace velmora::win32ui
