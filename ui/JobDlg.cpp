#include "ui/JobDlg.h"

#include "core/BoxGeometry.h"
#include "core/Format.h"
#include "platform/Utf8.h"
#include "resources/DialogTemplates.h"
#include "ui/Settings.h"

#include <cstring>
#include <initializer_list>
#include <span>

namespace velmora {

using namespace res;

namespace {

// The controls of each kind's group, enabled exactly when that kind is chosen. The custom start
// and length fields are not listed: they follow their group's custom rule.
constexpr int kReadFlashControls[] = {
    IDC_RF_U202,        IDC_RF_U203,     IDC_RF_COMPLETE, IDC_RF_BOOTLOADER, IDC_RF_FIRMWARE,
    IDC_RF_CUSTOM,      IDC_RF_FILE,     IDC_RF_GROUP,    IDC_RF_ICGROUP,    IDC_RF_RANGEGROUP,
    IDC_RF_LENGTHLABEL, IDC_RF_HEXLABEL, IDC_RF_FILEGROUP};
constexpr int kWriteFlashControls[] = {IDC_WF_U202,     IDC_WF_U203,      IDC_WF_COMPLETE, IDC_WF_BOOTLOADER,
                                       IDC_WF_FIRMWARE, IDC_WF_FILE,      IDC_WF_GROUP,    IDC_WF_FILEGROUP,
                                       IDC_WF_ICGROUP,  IDC_WF_RANGEGROUP};
constexpr int kReadEepromControls[] = {IDC_RE_COMPLETE, IDC_RE_CUSTOM,     IDC_RE_FILE,
                                       IDC_RE_GROUP,    IDC_RE_RANGEGROUP, IDC_RE_LENGTHLABEL,
                                       IDC_RE_HEXLABEL, IDC_RE_FILEGROUP};
constexpr int kWriteEepromControls[] = {IDC_WE_FILE,        IDC_WE_COMPLETE,  IDC_WE_CUSTOM,
                                        IDC_WE_GROUP,       IDC_WE_FILEGROUP, IDC_WE_RANGEGROUP,
                                        IDC_WE_LENGTHLABEL, IDC_WE_HEXLABEL};

bool IsFileField(int id) {
    return id == IDC_RF_FILE || id == IDC_WF_FILE || id == IDC_RE_FILE || id == IDC_WE_FILE;
}

} // namespace

CJobDlg::CJobDlg(dlg::IDialogBackend& backend, dlg::CDialog* owner)
    : CDialog(backend, JobDialogTemplate(), owner) {}

void CJobDlg::PutTexts() {
    SetItemText(IDC_RF_START, ReadFlashStart);
    SetItemText(IDC_RF_LENGTH, ReadFlashLength);
    SetItemText(IDC_RF_FILE, ReadFlashFile);
    SetItemText(IDC_WF_FILE, WriteFlashFile);
    SetItemText(IDC_RE_START, ReadEepromStart);
    SetItemText(IDC_RE_LENGTH, ReadEepromLength);
    SetItemText(IDC_RE_FILE, ReadEepromFile);
    SetItemText(IDC_WE_START, WriteEepromStart);
    SetItemText(IDC_WE_LENGTH, WriteEepromLength);
    SetItemText(IDC_WE_FILE, WriteEepromFile);
    // The limit stops typing only: a longer name brought in from a job list file stays whole.
    for (int id : {IDC_RF_FILE, IDC_WF_FILE, IDC_RE_FILE, IDC_WE_FILE})
        LimitText(id, kJobFileFieldLimit);
}

bool CJobDlg::ReadTexts() {
    struct Field {
        int id;
        std::string* text;
    };
    // The order in which the fields are read, and so the first too-long file text reported.
    const Field fields[] = {
        {IDC_RE_FILE, &ReadEepromFile},      {IDC_RE_LENGTH, &ReadEepromLength},
        {IDC_RE_START, &ReadEepromStart},    {IDC_RF_FILE, &ReadFlashFile},
        {IDC_RF_LENGTH, &ReadFlashLength},   {IDC_RF_START, &ReadFlashStart},
        {IDC_WE_LENGTH, &WriteEepromLength}, {IDC_WE_FILE, &WriteEepromFile},
        {IDC_WE_START, &WriteEepromStart},   {IDC_WF_FILE, &WriteFlashFile},
    };
    for (const Field& f : fields) {
        *f.text = GetItemText(f.id);
        if (IsFileField(f.id) && Utf8Length(*f.text) > static_cast<size_t>(kJobFileFieldLimit)) {
            ShowMessageBox(StrPrintf("Please enter no more than %d characters.", kJobFileFieldLimit), {},
                           MsgIcon::Warning);
            GotoDlgCtrl(f.id);
            SelectAllText(f.id);
            return false;
        }
    }
    return true;
}

void CJobDlg::EnableKindGroups(JobKind kind) {
    const std::span<const int> groups[] = {kReadFlashControls, kWriteFlashControls, kReadEepromControls,
                                           kWriteEepromControls};
    for (int k = 0; k < 4; ++k)
        for (int id : groups[k])
            EnableDlgItem(id, k == static_cast<int>(kind));
    UpdateReadFlashCustom();
    UpdateReadEepromCustom();
    UpdateWriteEepromCustom();
}

void CJobDlg::UpdateReadFlashCustom() {
    bool on = GetCheckedRadioButton(IDC_RF_COMPLETE, IDC_RF_CUSTOM) == IDC_RF_CUSTOM &&
              GetCheckedRadioButton(IDC_KIND_READFLASH, IDC_KIND_WRITEEEPROM) == IDC_KIND_READFLASH;
    EnableDlgItem(IDC_RF_START, on);
    EnableDlgItem(IDC_RF_LENGTH, on);
}

void CJobDlg::UpdateReadEepromCustom() {
    bool on = GetCheckedRadioButton(IDC_RE_COMPLETE, IDC_RE_CUSTOM) == IDC_RE_CUSTOM &&
              GetCheckedRadioButton(IDC_KIND_READFLASH, IDC_KIND_WRITEEEPROM) == IDC_KIND_READEEPROM;
    EnableDlgItem(IDC_RE_START, on);
    EnableDlgItem(IDC_RE_LENGTH, on);
}

void CJobDlg::UpdateWriteEepromCustom() {
    bool on = GetCheckedRadioButton(IDC_WE_COMPLETE, IDC_WE_CUSTOM) == IDC_WE_CUSTOM &&
              GetCheckedRadioButton(IDC_KIND_READFLASH, IDC_KIND_WRITEEEPROM) == IDC_KIND_WRITEEEPROM;
    EnableDlgItem(IDC_WE_START, on);
    EnableDlgItem(IDC_WE_LENGTH, on);
}

bool CJobDlg::OnInitDialog() {
    PutTexts();
    CheckRadioButton(IDC_KIND_READFLASH, IDC_KIND_WRITEEEPROM, IDC_KIND_READFLASH);
    EnableKindGroups(JobKind::ReadFlash);
    CheckRadioButton(IDC_RF_U202, IDC_RF_U203, IDC_RF_U202);
    CheckRadioButton(IDC_RF_COMPLETE, IDC_RF_CUSTOM, IDC_RF_COMPLETE);
    CheckRadioButton(IDC_WF_U202, IDC_WF_U203, IDC_WF_U202);
    CheckRadioButton(IDC_WF_COMPLETE, IDC_WF_FIRMWARE, IDC_WF_COMPLETE);
    CheckRadioButton(IDC_RE_COMPLETE, IDC_RE_CUSTOM, IDC_RE_COMPLETE);
    CheckRadioButton(IDC_WE_COMPLETE, IDC_WE_CUSTOM, IDC_WE_COMPLETE);

    const bool flash = job.Ic == IcFlashU202 || job.Ic == IcFlashU203;
    const bool isComplete = job.Start == 0 && job.Len == kFlashSize;
    const bool isBoot = job.Start == 0 && job.Len == kBootloaderLength;
    const bool isFirmware = job.Start == kFirmwareStart && job.Len == kFirmwareLength;
    const bool isWholeEeprom = job.Start == 0 && job.Len == kEepromSize;
    if (job.Dir == DirRead && flash) {
        CheckRadioButton(IDC_KIND_READFLASH, IDC_KIND_WRITEEEPROM, IDC_KIND_READFLASH);
        EnableKindGroups(JobKind::ReadFlash);
        ReadFlashFile = job.Filename;
        int range = isComplete   ? IDC_RF_COMPLETE
                    : isBoot     ? IDC_RF_BOOTLOADER
                    : isFirmware ? IDC_RF_FIRMWARE
                                 : IDC_RF_CUSTOM;
        CheckRadioButton(IDC_RF_COMPLETE, IDC_RF_CUSTOM, range);
        if (range == IDC_RF_CUSTOM) {
            ReadFlashStart = StrPrintf("%X", job.Start);
            ReadFlashLength = StrPrintf("%X", job.Len);
        }
    }
    if (job.Dir == DirRead && job.Ic == IcFlashU202)
        CheckRadioButton(IDC_RF_U202, IDC_RF_U203, IDC_RF_U202);
    if (job.Dir == DirRead && job.Ic == IcFlashU203)
        CheckRadioButton(IDC_RF_U202, IDC_RF_U203, IDC_RF_U203);
    if (job.Dir == DirRead && job.Ic == IcEeprom) {
        CheckRadioButton(IDC_KIND_READFLASH, IDC_KIND_WRITEEEPROM, IDC_KIND_READEEPROM);
        EnableKindGroups(JobKind::ReadEeprom);
        ReadEepromFile = job.Filename;
        CheckRadioButton(IDC_RE_COMPLETE, IDC_RE_CUSTOM, isWholeEeprom ? IDC_RE_COMPLETE : IDC_RE_CUSTOM);
        if (!isWholeEeprom) {
            ReadEepromStart = StrPrintf("%X", job.Start);
            ReadEepromLength = StrPrintf("%X", job.Len);
        }
    }
    if (job.Dir == DirWrite && flash) {
        CheckRadioButton(IDC_KIND_READFLASH, IDC_KIND_WRITEEEPROM, IDC_KIND_WRITEFLASH);
        EnableKindGroups(JobKind::WriteFlash);
        WriteFlashFile = job.Filename;
        // A write covers whole sections only; any other pair reopens as the complete chip.
        if (isComplete || isBoot || isFirmware)
            CheckRadioButton(IDC_WF_COMPLETE, IDC_WF_FIRMWARE,
                             isComplete ? IDC_WF_COMPLETE
                             : isBoot   ? IDC_WF_BOOTLOADER
                                        : IDC_WF_FIRMWARE);
    }
    if (job.Dir == DirWrite && job.Ic == IcFlashU202)
        CheckRadioButton(IDC_WF_U202, IDC_WF_U203, IDC_WF_U202);
    if (job.Dir == DirWrite && job.Ic == IcFlashU203)
        CheckRadioButton(IDC_WF_U202, IDC_WF_U203, IDC_WF_U203);
    if (job.Dir == DirWrite && job.Ic == IcEeprom) {
        CheckRadioButton(IDC_KIND_READFLASH, IDC_KIND_WRITEEEPROM, IDC_KIND_WRITEEEPROM);
        EnableKindGroups(JobKind::WriteEeprom);
        WriteEepromFile = job.Filename;
        CheckRadioButton(IDC_WE_COMPLETE, IDC_WE_CUSTOM, isWholeEeprom ? IDC_WE_COMPLETE : IDC_WE_CUSTOM);
        if (!isWholeEeprom) {
            WriteEepromStart = StrPrintf("%X", job.Start);
            WriteEepromLength = StrPrintf("%X", job.Len);
        }
    }
    UpdateReadFlashCustom();
    UpdateReadEepromCustom();
    UpdateWriteEepromCustom();
    SetCaptionText(Title);
    PutTexts();
    return true;
}

void CJobDlg::OnCommand(int id) {
    switch (id) {
    case IDC_KIND_READFLASH:
    case IDC_KIND_WRITEFLASH:
    case IDC_KIND_READEEPROM:
    case IDC_KIND_WRITEEEPROM:
        EnableKindGroups(static_cast<JobKind>(id - IDC_KIND_READFLASH));
        break;
    case IDC_RF_COMPLETE:
    case IDC_RF_BOOTLOADER:
    case IDC_RF_FIRMWARE:
    case IDC_RF_CUSTOM:
        UpdateReadFlashCustom();
        break;
    case IDC_RE_COMPLETE:
    case IDC_RE_CUSTOM:
        UpdateReadEepromCustom();
        break;
    case IDC_WE_COMPLETE:
    case IDC_WE_CUSTOM:
        UpdateWriteEepromCustom();
        break;
    default:
        break;
    }
}

void CJobDlg::RejectField(int id, const char* message) {
    GotoDlgCtrl(id);
    SelectAllText(id);
    ScrollCaret(id);
    ShowMessageBox(message);
}

bool CJobDlg::CheckReadFlash(Job& result) {
    result.Dir = DirRead;
    int chip = GetCheckedRadioButton(IDC_RF_U202, IDC_RF_U203);
    if (!chip) {
        ShowMessageBox("invalid selection");
        return false;
    }
    result.Ic = chip == IDC_RF_U202 ? IcFlashU202 : IcFlashU203;
    switch (GetCheckedRadioButton(IDC_RF_COMPLETE, IDC_RF_CUSTOM)) {
    case IDC_RF_COMPLETE:
        result.Start = 0;
        result.Len = kFlashSize;
        break;
    case IDC_RF_BOOTLOADER:
        result.Start = 0;
        result.Len = kBootloaderLength;
        break;
    case IDC_RF_FIRMWARE:
        result.Start = kFirmwareStart;
        result.Len = kFirmwareLength;
        break;
    case IDC_RF_CUSTOM: {
        HexField start = ParseHexField(ReadFlashStart);
        if (!start.valid) {
            RejectField(IDC_RF_START, "The startaddress is invalid");
            return false;
        }
        // The flash is 16 bits wide: a job moves whole words.
        if (start.value & 1) {
            RejectField(IDC_RF_START, "The startaddress is invalid (must be wordaligned)");
            return false;
        }
        if (start.value > kFlashSize - 2) {
            RejectField(IDC_RF_START, "The startaddress is invalid (max. 1FFFFE hex.)");
            return false;
        }
        HexField length = ParseHexField(ReadFlashLength);
        if (!length.valid) {
            RejectField(IDC_RF_LENGTH, "The length is invalid");
            return false;
        }
        if (length.value & 1) {
            RejectField(IDC_RF_LENGTH, "The length is invalid (must be wordaligned)");
            return false;
        }
        if (length.value == 0) {
            RejectField(IDC_RF_LENGTH, "The length is invalid (the value 0 is useless)");
            return false;
        }
        if (static_cast<uint64_t>(start.value) + length.value > kFlashSize) {
            RejectField(IDC_RF_LENGTH,
                        "The length is invalid (The max. for startaddress + length = 200000 hex.)");
            return false;
        }
        result.Start = start.value;
        result.Len = length.value;
        break;
    }
    default:
        ShowMessageBox("invalid selection");
        return false;
    }
    if (ReadFlashFile.empty()) {
        RejectField(IDC_RF_FILE, "The destinationfile is empty");
        return false;
    }
    return true;
}

bool CJobDlg::CheckWriteFlash(Job& result) {
    result.Dir = DirWrite;
    int chip = GetCheckedRadioButton(IDC_WF_U202, IDC_WF_U203);
    if (!chip) {
        ShowMessageBox("invalid selection");
        return false;
    }
    result.Ic = chip == IDC_WF_U202 ? IcFlashU202 : IcFlashU203;
    switch (GetCheckedRadioButton(IDC_WF_COMPLETE, IDC_WF_FIRMWARE)) {
    case IDC_WF_COMPLETE:
        result.Start = 0;
        result.Len = kFlashSize;
        break;
    case IDC_WF_BOOTLOADER:
        result.Start = 0;
        result.Len = kBootloaderLength;
        break;
    case IDC_WF_FIRMWARE:
        result.Start = kFirmwareStart;
        result.Len = kFirmwareLength;
        break;
    default:
        ShowMessageBox("Invalid selection.");
        return false;
    }
    if (WriteFlashFile.empty()) {
        RejectField(IDC_WF_FILE, "The sourcefile is empty");
        return false;
    }
    return true;
}

bool CJobDlg::CheckEeprom(Job& result, bool write) {
    const int complete = write ? IDC_WE_COMPLETE : IDC_RE_COMPLETE;
    const int custom = write ? IDC_WE_CUSTOM : IDC_RE_CUSTOM;
    const int startField = write ? IDC_WE_START : IDC_RE_START;
    const int lengthField = write ? IDC_WE_LENGTH : IDC_RE_LENGTH;
    const int fileField = write ? IDC_WE_FILE : IDC_RE_FILE;
    const std::string& startText = write ? WriteEepromStart : ReadEepromStart;
    const std::string& lengthText = write ? WriteEepromLength : ReadEepromLength;
    const std::string& fileText = write ? WriteEepromFile : ReadEepromFile;

    result.Dir = write ? DirWrite : DirRead;
    result.Ic = IcEeprom;
    int range = GetCheckedRadioButton(complete, custom);
    if (range == complete) {
        result.Start = 0;
        result.Len = kEepromSize;
    } else if (range == custom) {
        HexField start = ParseHexField(startText);
        if (!start.valid) {
            RejectField(startField, "The startaddress is invalid");
            return false;
        }
        if (start.value > kEepromSize - 1) {
            RejectField(startField, "The startaddress is invalid (max. 3FFF hex.)");
            return false;
        }
        HexField length = ParseHexField(lengthText);
        if (!length.valid) {
            RejectField(lengthField, "The length is invalid");
            return false;
        }
        if (length.value == 0) {
            RejectField(lengthField, "The length is invalid (the value 0 is useless)");
            return false;
        }
        if (static_cast<uint64_t>(start.value) + length.value > kEepromSize) {
            RejectField(lengthField,
                        write ? "The length is invalid (The max. for startaddress + length = 4000)"
                              : "The length is invalid (The max. for startaddress + length = 4000 hex.)");
            return false;
        }
        result.Start = start.value;
        result.Len = length.value;
    } else {
        ShowMessageBox(write ? "Invalid selection." : "Invalid selection. Please select complete or custom");
        return false;
    }
    if (fileText.empty()) {
        RejectField(fileField, write ? "The sourcefile is empty" : "The destinationfile is empty");
        return false;
    }
    return true;
}

void CJobDlg::OnOK() {
    if (!ReadTexts())
        return;
    Job result = job;
    bool passed = false;
    const std::string* file = nullptr;
    switch (GetCheckedRadioButton(IDC_KIND_READFLASH, IDC_KIND_WRITEEEPROM)) {
    case IDC_KIND_READFLASH:
        passed = CheckReadFlash(result);
        file = &ReadFlashFile;
        break;
    case IDC_KIND_WRITEFLASH:
        passed = CheckWriteFlash(result);
        file = &WriteFlashFile;
        break;
    case IDC_KIND_READEEPROM:
        passed = CheckEeprom(result, false);
        file = &ReadEepromFile;
        break;
    case IDC_KIND_WRITEEEPROM:
        passed = CheckEeprom(result, true);
        file = &WriteEepromFile;
        break;
    default:
        ShowMessageBox("invalid selection");
        return;
    }
    if (!passed || !file)
        return;
    // The text is at most 280 characters here, well inside the 299 the record holds.
    std::memset(result.Filename, 0, sizeof result.Filename);
    std::strncpy(result.Filename, file->c_str(), sizeof result.Filename - 1);
    job.Dir = result.Dir;
    job.Ic = result.Ic;
    job.Start = result.Start;
    job.Len = result.Len;
    std::memcpy(job.Filename, result.Filename, sizeof job.Filename);
    EndDialog(dlg::kIdOk);
}

} // namespace velmora
