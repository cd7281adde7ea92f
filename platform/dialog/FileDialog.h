#pragma once
// The standard open and save file dialogs: what the program asks for, and the rules every back
// end applies to the name the user gives.

#include <string>
#include <vector>

namespace velmora::dlg {

enum class FileDialogKind { Open, Save };

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    std::string title; // window title, e.g. "Open joblist"
    // The class library's filter form: label|patterns|label|patterns||, patterns separated by ';'.
    std::string filter;
    std::string defaultExtension; // without dot; added to a name typed without an extension
    std::string initialFileName;  // empty: none
    std::string initialFolder;    // the folder shown first
    bool pathMustExist = false;   // OFN_PATHMUSTEXIST: the chosen file's folder must exist
    bool fileMustExist = false;   // OFN_FILEMUSTEXIST: the chosen file itself must exist
    bool overwritePrompt = false; // OFN_OVERWRITEPROMPT: ask before an existing file is chosen
    bool hideReadOnly = false;    // OFN_HIDEREADONLY: no read-only check box
};

struct FileFilterEntry {
    std::string label;                 // "Joblist (*.jl)"
    std::vector<std::string> patterns; // {"*.jl"}
};

// Splits a filter string into its entries; a malformed tail (label without patterns) is dropped.
std::vector<FileFilterEntry> ParseFileFilter(const std::string& filter);

// True when `fileName` (no folder part) matches a pattern such as "*.jl" or "*.*", without
// regard to case, as the system dialogs list files.
bool MatchesFilePattern(const std::string& fileName, const std::string& pattern);

// What the system dialog makes of a typed name: a relative name is taken in the folder shown
// (request.initialFolder), and the default extension is added when the last path component has
// none. The result is the full path handed to the program.
std::string CompleteFileDialogPath(const FileDialogRequest& request, const std::string& typedName);

// Why the dialog refuses a full path and stays open (OK is not accepted), or "" when accepted:
// the folder must exist, and with fileMustExist the file too. Back ends show the reason in the
// dialog's own words; the program never sees a refused name. The overwrite question is separate.
std::string FileDialogRefusal(const FileDialogRequest& request, const std::string& fullPath);

// True when the save dialog has to ask before choosing `fullPath` (overwritePrompt and the file
// exists).
bool FileDialogAsksOverwrite(const FileDialogRequest& request, const std::string& fullPath);

} // namespace velmora::dlg
