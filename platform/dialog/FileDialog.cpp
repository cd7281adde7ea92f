#include "platform/dialog/FileDialog.h"
#include "platform/Utf8.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace velmora::dlg {

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string current;
    for (char ch : text) {
        if (ch == separator) {
            parts.push_back(current);
            current.clear();
        } else {
            current += ch;
        }
    }
    parts.push_back(current);
    return parts;
}

bool IsSeparator(char ch) {
    return ch == '/' || ch == '\\';
}

// Glob match of '*' and '?' without regard to case.
bool Glob(const char* pattern, const char* name) {
    for (; *pattern; ++pattern, ++name) {
        if (*pattern == '*') {
            for (const char* rest = name;; ++rest) {
                if (Glob(pattern + 1, rest))
                    return true;
                if (!*rest)
                    return false;
            }
        }
        if (!*name)
            return false;
        if (*pattern != '?' && std::tolower(static_cast<unsigned char>(*pattern)) !=
                                   std::tolower(static_cast<unsigned char>(*name)))
            return false;
    }
    return *name == '\0';
}

} // namespace

std::vector<FileFilterEntry> ParseFileFilter(const std::string& filter) {
    std::vector<FileFilterEntry> entries;
    std::vector<std::string> parts = Split(filter, '|');
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty())
            break; // the "||" that ends the filter
        FileFilterEntry entry;
        entry.label = parts[i];
        for (const std::string& p : Split(parts[i + 1], ';'))
            if (!p.empty())
                entry.patterns.push_back(p);
        if (entry.patterns.empty())
            break;
        entries.push_back(entry);
    }
    return entries;
}

bool MatchesFilePattern(const std::string& fileName, const std::string& pattern) {
    // "*.*" lists every file, also those without a dot, as the system dialogs do.
    if (pattern == "*.*" || pattern == "*")
        return true;
    return Glob(pattern.c_str(), fileName.c_str());
}

std::string CompleteFileDialogPath(const FileDialogRequest& request, const std::string& typedName) {
    std::string path = typedName;
    bool absolute = !path.empty() && (IsSeparator(path[0]) || (path.size() > 1 && path[1] == ':'));
    if (!absolute && !request.initialFolder.empty()) {
        std::string folder = request.initialFolder;
        if (!IsSeparator(folder.back()))
            folder += '/';
        path = folder + path;
    }
    size_t lastSep = path.find_last_of("/\\");
    size_t nameStart = lastSep == std::string::npos ? 0 : lastSep + 1;
    std::string name = path.substr(nameStart);
    if (!request.defaultExtension.empty() && !name.empty() && name.find('.') == std::string::npos)
        path += "." + request.defaultExtension;
    return path;
}

std::string FileDialogRefusal(const FileDialogRequest& request, const std::string& fullPath) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path p = PathOf(fullPath);
    if (p.filename().empty())
        return "Enter a file name.";
    if (request.pathMustExist || request.fileMustExist) {
        fs::path folder = p.parent_path();
        if (!folder.empty() && !fs::is_directory(folder, ec))
            return "The folder " + NameOf(folder) + " does not exist. Check the path and try again.";
    }
    if (request.fileMustExist && !fs::exists(p, ec))
        return "The file " + fullPath + " does not exist. Check the file name and try again.";
    if (fs::is_directory(p, ec))
        return fullPath + " is a folder. Enter a file name.";
    return {};
}

bool FileDialogAsksOverwrite(const FileDialogRequest& request, const std::string& fullPath) {
    std::error_code ec;
    return request.overwritePrompt && std::filesystem::is_regular_file(PathOf(fullPath), ec);
}

} // namespace velmora::dlg
