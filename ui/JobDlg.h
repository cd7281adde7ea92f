#pragma once
// CJobDlg (template 131): the job editor. Four kinds of job, each with its own group (chip,
// range, image file); only the chosen kind's group is enabled. OK checks the chosen group's
// entries in a fixed order and names the first error; only a Job that passes every check is
// written back.

#include "core/Job.h"
#include "platform/dialog/Dialog.h"

#include <string>

namespace velmora {

enum class JobKind : int { ReadFlash = 0, WriteFlash = 1, ReadEeprom = 2, WriteEeprom = 3 };

// File fields accept at most this many typed characters, and OK refuses a longer text.
constexpr int kJobFileFieldLimit = 280;

class CJobDlg : public dlg::CDialog {
public:
    CJobDlg(dlg::IDialogBackend& backend, dlg::CDialog* owner);

    std::string Title; // replaces the template's caption ("Add Job", "Modify Job")
    // Read on opening; on a successful OK Dir, Ic, Start, Len and Filename are written, the
    // progress fields are left as they were.
    Job job;

    // The ten entry texts, exchanged with the fields on opening and on OK.
    std::string ReadFlashStart, ReadFlashLength, ReadFlashFile;       // 1029, 1030, 1036
    std::string WriteFlashFile;                                       // 1037
    std::string ReadEepromStart, ReadEepromLength, ReadEepromFile;    // 1041, 1042, 1038
    std::string WriteEepromStart, WriteEepromLength, WriteEepromFile; // 1046, 1047, 1043

    void EnableKindGroups(JobKind kind);
    void UpdateReadFlashCustom();
    void UpdateReadEepromCustom();
    void UpdateWriteEepromCustom();

protected:
    bool OnInitDialog() override;
    void OnCommand(int id) override;
    void OnOK() override;

private:
    void PutTexts();
    // Reads the texts back; false (after the message) when a file text is too long.
    bool ReadTexts();
    // Focus on the field, its text selected and the caret in view, then the message.
    void RejectField(int id, const char* message);
    bool CheckReadFlash(Job& result);
    bool CheckWriteFlash(Job& result);
    bool CheckEeprom(Job& result, bool write);
};

} // namespace velmora
