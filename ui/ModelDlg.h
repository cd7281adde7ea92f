#pragma once
// CModelDlg (template 130): the model code printed underneath the box; and OnVelmoratype, the
// main window's "Velmoratype" button around it.

#include "core/AppState.h"
#include "core/BoxGeometry.h"
#include "platform/dialog/Dialog.h"

#include <string>

namespace velmora {

class CModelDlg : public dlg::CDialog {
public:
    CModelDlg(dlg::IDialogBackend& backend, dlg::CDialog* owner);

    std::string ModelText; // the field's text

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

// Shows CModelDlg on the stored code; after OK says whether the code is the supported one,
// stores it (or the empty text when it is not) and sets ModelCode. Cancel changes nothing.
void OnVelmoratype(dlg::CDialog& mainWindow, AppState& state);

} // namespace velmora
