#pragma once
// The program's five dialog templates, the one source from which every back end builds its
// windows.

#include "platform/dialog/DialogTemplate.h"
#include "resources/ResourceIds.h"

namespace velmora::res {

const dlg::DialogTemplate& AboutDialogTemplate(); // IDD_ABOUTBOX
const dlg::DialogTemplate& MainDialogTemplate();  // IDD_VELMORATOOL_DIALOG
const dlg::DialogTemplate& PortDialogTemplate();  // IDD_PORT_DIALOG
const dlg::DialogTemplate& ModelDialogTemplate(); // IDD_MODEL_DIALOG
const dlg::DialogTemplate& JobDialogTemplate();   // IDD_JOB_DIALOG

// The template with this resource number, or nullptr.
const dlg::DialogTemplate* FindDialogTemplate(int templateId);

} // namespace velmora::res
