#include "ui/PortDlg.h"

#include "core/Format.h"
#include "platform/SafeFile.h"
#include "resources/DialogTemplates.h"
#include "ui/Settings.h"

#include <strings.h>

namespace velmora {

using namespace res;

namespace {

constexpr uint32_t kCustomChoice = 1;

struct PresetButton {
    int id;
    uint32_t port;
};
// The custom button is the fifth of the set; its PortChoice 1 marks "take the field's value".
constexpr PresetButton kPortButtons[] = {
    {IDC_PORT_NONE, 0},
    {IDC_PORT_378, 0x378},
    {IDC_PORT_278, 0x278},
    {IDC_PORT_3BC, 0x3BC},
    {IDC_PORT_CUSTOM, kCustomChoice},
};

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

} // namespace

CPortDlg::CPortDlg(dlg::IDialogBackend& backend, dlg::CDialog* owner)
    : CDialog(backend, PortDialogTemplate(), owner) {}

bool CPortDlg::OnInitDialog() {
    SetItemText(IDC_PORT_CUSTOMTEXT, CustomText);
    EnableDlgItem(IDC_PORT_CUSTOMTEXT, false);
    int checked = 0;
    for (const PresetButton& b : kPortButtons)
        if (b.id != IDC_PORT_CUSTOM && b.port == PortChoice)
            checked = b.id;
    if (!checked) {
        // An address that is no preset opens as the custom one only when the stored custom
        // text names it; anything else (a hand-edited file) falls back to "None".
        if (EqualNoCase(StrPrintf("%X", PortChoice), CustomText)) {
            checked = IDC_PORT_CUSTOM;
            PortChoice = kCustomChoice;
            EnableDlgItem(IDC_PORT_CUSTOMTEXT, true);
        } else {
            checked = IDC_PORT_NONE;
            CustomText.clear();
            PortChoice = 0;
        }
    }
    CheckRadioButton(IDC_PORT_NONE, IDC_PORT_CUSTOM, checked);
    SetItemText(IDC_PORT_CUSTOMTEXT, CustomText);
    return true;
}

void CPortDlg::OnCommand(int id) {
    for (const PresetButton& b : kPortButtons) {
        if (b.id == id) {
            PortChoice = b.port;
            EnableDlgItem(IDC_PORT_CUSTOMTEXT, id == IDC_PORT_CUSTOM);
        }
    }
}

void CPortDlg::OnOK() {
    CustomText = GetItemText(IDC_PORT_CUSTOMTEXT);
    if (PortChoice == kCustomChoice) {
        HexField parsed = ParseHexField(CustomText);
        if (!parsed.valid) {
            GotoDlgCtrl(IDC_PORT_CUSTOMTEXT);
            SelectAllText(IDC_PORT_CUSTOMTEXT);
            ScrollCaret(IDC_PORT_CUSTOMTEXT);
            ShowMessageBox("The address is invalid");
            return;
        }
        PortChoice = parsed.value;
    }
    SetItemText(IDC_PORT_CUSTOMTEXT, CustomText);
    CustomText = GetItemText(IDC_PORT_CUSTOMTEXT);
    EndDialog(dlg::kIdOk);
}

void OnParallelport(dlg::CDialog& mainWindow, AppState& state) {
    CPortDlg dialog(mainWindow.Backend(), &mainWindow);
    PortSettings stored = ReadPortSettings(state.SettingsPath);
    dialog.CustomText = stored.customText;
    dialog.PortChoice = stored.portChoice;
    if (dialog.DoModal() != dlg::kIdOk)
        return;
    // The address is taken either way; a file that cannot be written is said so, or the next
    // start would quietly come back without a port.
    int error = 0;
    if (!StorePortSettings(state, dialog.CustomText, dialog.PortChoice, &error))
        mainWindow.ShowMessageBox(
            MessageId::SettingsNotWritten,
            StrPrintf("The settings could not be written to %s.\n%s\nThe port address %X hex. "
                      "is used until the program ends.",
                      state.SettingsPath.c_str(), DescribeSaveError(error).c_str(), state.PortAddress),
            {}, MsgIcon::Warning);
}

} // namespace velmora
