#pragma once
// CPortDlg (template 129): the parallel-port address, one of three presets, none, or typed in
// hexadecimal; and OnParallelport, the main window's "Parallelport" button around it.

#include "core/AppState.h"
#include "platform/dialog/Dialog.h"

#include <cstdint>
#include <string>

namespace velmora {

class CPortDlg : public dlg::CDialog {
public:
    CPortDlg(dlg::IDialogBackend& backend, dlg::CDialog* owner);

    // While the dialog is open: 0, 378, 278 or 3BC hex for the preset buttons, 1 while the
    // custom button is chosen. After OK: the resulting port address.
    uint32_t PortChoice = 0;
    std::string CustomText; // the custom address field

protected:
    bool OnInitDialog() override;
    void OnCommand(int id) override;
    void OnOK() override;
};

// Shows CPortDlg on the settings file's values; after OK stores CustomAddress and Address and
// sets PortAddress. Cancel changes nothing.
void OnParallelport(dlg::CDialog& mainWindow, AppState& state);

} // namespace velmora
