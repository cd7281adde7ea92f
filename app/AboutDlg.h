#pragma once
// CAboutDlg (template 100): the application icon and the About text; no buttons, closed with its
// close box or Escape.

#include "platform/dialog/Dialog.h"

#include <string>

namespace velmora {

class CAboutDlg : public dlg::CDialog {
public:
    CAboutDlg(dlg::IDialogBackend& backend, dlg::CDialog* owner);

    std::string AboutText; // shown in the read-only text field

protected:
    bool OnInitDialog() override;
};

} // namespace velmora
