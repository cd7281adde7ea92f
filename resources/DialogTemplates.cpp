#include "resources/DialogTemplates.h"

namespace velmora::res {

using dlg::ControlKind;
using dlg::ControlStyle;
using dlg::ControlTemplate;
using dlg::DialogStyle;
using dlg::DialogTemplate;
using dlg::kNoControlId;

namespace {

constexpr const char* kFont = "MS Sans Serif";
constexpr int kFontPoints = 8;

constexpr ControlStyle kButton = ControlStyle::TabStop;
constexpr ControlStyle kFirstRadio = ControlStyle::AutoRadio | ControlStyle::Group | ControlStyle::TabStop;
constexpr ControlStyle kRadio = ControlStyle::AutoRadio;
constexpr ControlStyle kHexField =
    ControlStyle::UpperCase | ControlStyle::AutoHScroll | ControlStyle::Border | ControlStyle::TabStop;
constexpr ControlStyle kFileField = ControlStyle::AutoHScroll | ControlStyle::Border | ControlStyle::TabStop;
constexpr ControlStyle kPlain = ControlStyle::None;

constexpr DialogStyle kModalDialog = DialogStyle::Caption | DialogStyle::SystemMenu | DialogStyle::ModalFrame;

// About box: icon, the About text, no buttons (close box or Escape).
constexpr ControlTemplate kAboutControls[] = {
    {kNoControlId, ControlKind::Icon, nullptr, 11, 17, 21, 20, kPlain, IDR_MAINFRAME},
    {IDC_ABOUTTEXT, ControlKind::EditField, nullptr, 44, 7, 189, 75,
     ControlStyle::MultiLine | ControlStyle::ReadOnly | ControlStyle::AutoVScroll},
};

constexpr ControlTemplate kMainControls[] = {
    {IDC_PARALLELPORT, ControlKind::PushButton, "Parallelport", 17, 23, 50, 14, kButton},
    {IDC_VELMORATYPE, ControlKind::PushButton, "Velmoratype", 78, 23, 50, 14, kButton},
    {IDC_ABOUT, ControlKind::PushButton, "About", 241, 23, 50, 14, kButton},
    {kNoControlId, ControlKind::GroupBox, "Configure", 7, 7, 134, 40, kPlain},
    {kNoControlId, ControlKind::GroupBox, "Joblist", 7, 57, 377, 119, kPlain},
    {IDC_JOBLIST, ControlKind::ListView, nullptr, 16, 70, 358, 72,
     ControlStyle::Report | ControlStyle::Border | ControlStyle::TabStop},
    {IDC_ADDJOB, ControlKind::PushButton, "Add Job", 16, 153, 60, 14, kButton},
    {IDC_REMOVEJOB, ControlKind::PushButton, "Remove Job", 90, 153, 60, 14, kButton},
    {IDC_LOADJOBLIST, ControlKind::PushButton, "Load Joblist", 164, 153, 60, 14, kButton},
    {IDC_SAVEJOBLIST, ControlKind::PushButton, "Save Joblist", 238, 153, 60, 14, kButton},
    {IDC_EXECUTEJOBLIST, ControlKind::PushButton, "Execute Joblist", 312, 153, 60, 14, kButton},
    {IDC_TESTJTAG, ControlKind::PushButton, "Test JTAG", 161, 23, 50, 14, kButton},
    {IDC_STATUSLINE, ControlKind::StaticText, "...", 7, 178, 377, 8, kPlain},
    {IDC_DEBUG, ControlKind::PushButton, "DEBUG", 334, 23, 50, 14, kButton},
};

constexpr ControlTemplate kPortControls[] = {
    {IDC_PORT_NONE, ControlKind::RadioButton, "None", 15, 41, 33, 10, kFirstRadio},
    {IDC_PORT_378, ControlKind::RadioButton, "378 hex.", 15, 55, 43, 10, kRadio},
    {IDC_PORT_278, ControlKind::RadioButton, "278 hex.", 15, 69, 43, 10, kRadio},
    {IDC_PORT_3BC, ControlKind::RadioButton, "3BC hex.", 15, 83, 45, 10, kRadio},
    {IDC_PORT_CUSTOM, ControlKind::RadioButton, nullptr, 15, 97, 9, 8, kRadio},
    {IDC_PORT_CUSTOMTEXT, ControlKind::EditField, nullptr, 26, 94, 30, 14, kHexField},
    {1, ControlKind::DefPushButton, "OK", 105, 98, 50, 14, kButton},
    {kNoControlId, ControlKind::GroupBox, "Select Portaddress", 7, 28, 83, 85, kPlain},
    {kNoControlId, ControlKind::StaticText, "hex.", 60, 97, 14, 8, kPlain},
    {kNoControlId, ControlKind::StaticText,
     "Select the address of your parallelport on which the JTAG interface is connected to.", 7, 7, 148, 18,
     kPlain},
};

// The warning wraps to four lines of MS Sans Serif: its field is four lines (32 units) high, and
// everything below it sits 3 units lower than the field's first three and a half lines left room for.
constexpr ControlTemplate kModelControls[] = {
    {IDC_MODELCODE, ControlKind::EditField, nullptr, 27, 81, 25, 14, kHexField},
    {1, ControlKind::DefPushButton, "OK", 136, 80, 50, 14, kButton},
    {kNoControlId, ControlKind::StaticText,
     "This tool supports only the PACE2500N. If you use this tool with a different velmora then the box will "
     "be "
     "damaged, because this tool use the JTAG boundary scan feature!",
     7, 7, 179, 32, kPlain},
    {kNoControlId, ControlKind::StaticText,
     "Type in the 2 hex. bytes (4 characters) modelcode, that you can find underneath your velmora, to "
     "verify your "
     "box is compatible with this tool.",
     7, 44, 179, 28, kPlain},
    {kNoControlId, ControlKind::StaticText, "NDS:", 7, 83, 18, 8, kPlain},
    {kNoControlId, ControlKind::StaticText, "xxxxxxxxxxxxx", 55, 83, 46, 8, kPlain},
};

constexpr ControlTemplate kJobControls[] = {
    {IDC_KIND_READFLASH, ControlKind::RadioButton, nullptr, 7, 7, 9, 8, kFirstRadio},
    {IDC_KIND_WRITEFLASH, ControlKind::RadioButton, nullptr, 7, 113, 9, 8, kRadio},
    {IDC_KIND_READEEPROM, ControlKind::RadioButton, nullptr, 7, 207, 9, 8, kRadio},
    {IDC_KIND_WRITEEEPROM, ControlKind::RadioButton, nullptr, 7, 292, 9, 8, kRadio},
    {IDC_RF_U202, ControlKind::RadioButton, "U202", 33, 28, 33, 10, kFirstRadio},
    {IDC_RF_U203, ControlKind::RadioButton, "U203", 33, 39, 33, 10, kRadio},
    {IDC_RF_COMPLETE, ControlKind::RadioButton, "Complete flash (0 - 1FFFFF hex.)", 87, 26, 117, 10,
     kFirstRadio},
    {IDC_RF_BOOTLOADER, ControlKind::RadioButton, "Bootloader only (0 - 1FFFF hex.)", 87, 37, 116, 10,
     kRadio},
    {IDC_RF_FIRMWARE, ControlKind::RadioButton, "Firmware only (20000 - 1FFFFF hex.)", 87, 48, 130, 10,
     kRadio},
    {IDC_RF_CUSTOM, ControlKind::RadioButton, "Startaddress:", 87, 59, 54, 8, kRadio},
    {IDC_RF_START, ControlKind::EditField, nullptr, 144, 57, 40, 14, kHexField},
    {IDC_RF_LENGTH, ControlKind::EditField, nullptr, 229, 57, 40, 14, kHexField},
    {IDC_RF_FILE, ControlKind::EditField, nullptr, 29, 84, 255, 14, kFileField},
    {IDC_WF_FILE, ControlKind::EditField, nullptr, 30, 132, 255, 14, kFileField},
    {IDC_WF_U202, ControlKind::RadioButton, "U202", 33, 164, 33, 10, kFirstRadio},
    {IDC_WF_U203, ControlKind::RadioButton, "U203", 33, 174, 33, 10, kRadio},
    {IDC_WF_COMPLETE, ControlKind::RadioButton, "Complete flash (0 - 1FFFFF hex.)", 87, 161, 117, 10,
     kFirstRadio},
    {IDC_WF_BOOTLOADER, ControlKind::RadioButton, "Bootloader only (0 - 1FFFF hex.)", 87, 172, 116, 10,
     kRadio},
    {IDC_WF_FIRMWARE, ControlKind::RadioButton, "Firmware only (20000 - 1FFFFF hex.)", 87, 183, 130, 10,
     kRadio},
    {IDC_RE_COMPLETE, ControlKind::RadioButton, "Complete I2C EEPROM (0 - 3FFF hex.)", 87, 224, 138, 10,
     kFirstRadio},
    {IDC_RE_CUSTOM, ControlKind::RadioButton, "Startaddress:", 87, 237, 53, 8, kRadio},
    {IDC_RE_START, ControlKind::EditField, nullptr, 144, 236, 40, 14, kHexField},
    {IDC_RE_LENGTH, ControlKind::EditField, nullptr, 229, 236, 40, 14, kHexField},
    {IDC_RE_FILE, ControlKind::EditField, nullptr, 29, 264, 255, 14, kFileField},
    {IDC_WE_FILE, ControlKind::EditField, nullptr, 29, 311, 255, 14, kFileField},
    {IDC_WE_COMPLETE, ControlKind::RadioButton, "Complete I2C EEPROM (0 - 3FFF hex.)", 87, 337, 138, 10,
     kFirstRadio},
    {IDC_WE_CUSTOM, ControlKind::RadioButton, "Startaddress:", 87, 350, 53, 8, kRadio},
    {IDC_WE_START, ControlKind::EditField, nullptr, 145, 350, 40, 14, kHexField},
    {IDC_WE_LENGTH, ControlKind::EditField, nullptr, 229, 350, 40, 14, kHexField},
    {1, ControlKind::DefPushButton, "OK", 245, 375, 50, 14, kButton},
    {IDC_RF_GROUP, ControlKind::GroupBox, "Read flash", 19, 7, 276, 101, kPlain},
    {IDC_RF_ICGROUP, ControlKind::GroupBox, "Select IC", 25, 17, 51, 36, kPlain},
    {IDC_RF_RANGEGROUP, ControlKind::GroupBox, "Range", 83, 17, 208, 56, kPlain},
    {IDC_RF_LENGTHLABEL, ControlKind::StaticText, "hex. Length:", 186, 59, 40, 8, kPlain},
    {IDC_RF_HEXLABEL, ControlKind::StaticText, "hex.", 271, 59, 14, 8, kPlain},
    {IDC_WF_GROUP, ControlKind::GroupBox, "Write flash", 19, 113, 276, 88, kPlain},
    {IDC_WF_ICGROUP, ControlKind::GroupBox, "Select IC", 25, 153, 51, 36, kPlain},
    {IDC_WF_RANGEGROUP, ControlKind::GroupBox, "Range", 83, 153, 208, 44, kPlain},
    {IDC_RF_FILEGROUP, ControlKind::GroupBox, "Destinationfile", 24, 75, 266, 27, kPlain},
    {IDC_WF_FILEGROUP, ControlKind::GroupBox, "Sourcefile", 25, 122, 266, 29, kPlain},
    {IDC_RE_GROUP, ControlKind::GroupBox, "Read I2C EEPROM", 19, 206, 276, 80, kPlain},
    {IDC_RE_FILEGROUP, ControlKind::GroupBox, "Destinationfile", 23, 255, 266, 27, kPlain},
    {IDC_RE_LENGTHLABEL, ControlKind::StaticText, "hex. Length:", 186, 237, 40, 8, kPlain},
    {IDC_RE_HEXLABEL, ControlKind::StaticText, "hex.", 271, 237, 14, 8, kPlain},
    {IDC_RE_RANGEGROUP, ControlKind::GroupBox, "Range", 82, 216, 208, 37, kPlain},
    {IDC_WE_GROUP, ControlKind::GroupBox, "Write I2C EEPROM", 19, 291, 276, 80, kPlain},
    {IDC_WE_FILEGROUP, ControlKind::GroupBox, "Sourcefile", 23, 301, 266, 28, kPlain},
    {IDC_WE_LENGTHLABEL, ControlKind::StaticText, "hex. Length:", 187, 350, 40, 8, kPlain},
    {IDC_WE_HEXLABEL, ControlKind::StaticText, "hex.", 271, 350, 14, 8, kPlain},
    {IDC_WE_RANGEGROUP, ControlKind::GroupBox, "Range", 81, 329, 208, 37, kPlain},
};

// The main window's keys: Delete in the job list removes the job at the selection mark, Ctrl+O
// and Ctrl+S load and save the job list; each is the same command as its button, so it does
// nothing while a run is in progress.
constexpr dlg::Accelerator kMainAccelerators[] = {
    {dlg::kVkDelete, false, IDC_REMOVEJOB, IDC_JOBLIST},
    {'O', true, IDC_LOADJOBLIST},
    {'S', true, IDC_SAVEJOBLIST},
};

const DialogTemplate kAbout{IDD_ABOUTBOX, "About VelmoraTool", 240,          89,
                            kFont,        kFontPoints,         kModalDialog, kAboutControls};
// The main window has a minimise box and its own task-bar entry, and no default button.
const DialogTemplate kMain{IDD_VELMORATOOL_DIALOG,
                           "VelmoraTool",
                           391,
                           193,
                           kFont,
                           kFontPoints,
                           kModalDialog | DialogStyle::MinimizeBox | DialogStyle::AppWindow,
                           kMainControls,
                           kMainAccelerators};
const DialogTemplate kPort{
    IDD_PORT_DIALOG, "Configure Parallelport", 162, 119, kFont, kFontPoints, kModalDialog, kPortControls};
const DialogTemplate kModel{IDD_MODEL_DIALOG, "Velmora Type", 193,           101, kFont,
                            kFontPoints,      kModalDialog,   kModelControls};
const DialogTemplate kJob{IDD_JOB_DIALOG, "Add Job",   302,          396,
                          kFont,          kFontPoints, kModalDialog, kJobControls};

} // namespace

const DialogTemplate& AboutDialogTemplate() {
    return kAbout;
}
const DialogTemplate& MainDialogTemplate() {
    return kMain;
}
const DialogTemplate& PortDialogTemplate() {
    return kPort;
}
const DialogTemplate& ModelDialogTemplate() {
    return kModel;
}
const DialogTemplate& JobDialogTemplate() {
    return kJob;
}

const DialogTemplate* FindDialogTemplate(int templateId) {
    for (const DialogTemplate* t : {&kAbout, &kMain, &kPort, &kModel, &kJob})
        if (t->id == templateId)
            return t;
    return nullptr;
}

} // namespace velmora::res
