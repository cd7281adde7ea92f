#include "ui/ModelDlg.h"

#include "core/Format.h"
#include "platform/SafeFile.h"
#include "resources/DialogTemplates.h"
#include "ui/Settings.h"

namespace velmora {

using namespace res;

CModelDlg::CModelDlg(dlg::IDialogBackend& backend, dlg::CDialog* owner)
    : CDialog(backend, ModelDialogTemplate(), owner) {}

bool CModelDlg::OnInitDialog() {
    SetItemText(IDC_MODELCODE, ModelText);
    return true;
}

void CModelDlg::OnOK() {
    ModelText = GetItemText(IDC_MODELCODE);
    EndDialog(dlg::kIdOk);
}

void OnVelmoratype(dlg::CDialog& mainWindow, AppState& state) {
    CModelDlg dialog(mainWindow.Backend(), &mainWindow);
    dialog.ModelText = ReadSetting(state.SettingsPath, "VELMORA", "Modelcode", "");
    if (dialog.DoModal() != dlg::kIdOk)
        return;
    // Exact, case-sensitive: the boundary-scan cell map is only known for this one board.
    if (dialog.ModelText == kSupportedModelCode) {
        mainWindow.ShowMessageBox("The modelcode is compatible with this tool.", "VelmoraTool",
                                  MsgIcon::Information);
    } else {
        mainWindow.ShowMessageBox("The modelcode is incompatible with this tool.", "VelmoraTool",
                                  MsgIcon::Warning);
        dialog.ModelText.clear();
    }
    int error = 0;
    if (!StoreModelCode(state, dialog.ModelText, &error))
        mainWindow.ShowMessageBox(
            MessageId::SettingsNotWritten,
            StrPrintf("The settings could not be written to %s.\n%s\nThe model code is used "
                      "until the program ends.",
                      state.SettingsPath.c_str(), DescribeSaveError(error).c_str()),
            {}, MsgIcon::Warning);
}

} // namespace velmora
