#include "app/AboutDlg.h"

#include "resources/DialogTemplates.h"
#include "resources/Strings.h"

namespace velmora {

CAboutDlg::CAboutDlg(dlg::IDialogBackend& backend, dlg::CDialog* owner)
    : CDialog(backend, res::AboutDialogTemplate(), owner), AboutText(res::kAboutText) {}

bool CAboutDlg::OnInitDialog() {
    SetItemText(res::IDC_ABOUTTEXT, AboutText);
    return true;
}

} // namespace velmora
