#include "platform/Ini.h"

#ifdef _WIN32
#include <windows.h>
#undef GetPrivateProfileString
#undef WritePrivateProfileString
#endif

#include "platform/FileLock.h"
#include "platform/SafeFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace velmora {
namespace {

// Blanks inside a line. Line breaks are never part of a line's text.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a'; }
bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return Lower(x) == Lower(y);
           });
}

enum class LineKind { Blank, Comment, Section, Key, Other };

// One line of the file: its text spans [begin, end); the next line starts at `next`, after the
// line break (next == end for a last line without a break).
struct Line {
    size_t begin = 0;
    size_t end = 0;
    size_t next = 0;
    LineKind kind = LineKind::Blank;
    std::string_view name;  // section name or key, trimmed
    std::string_view value; // value of a key, trimmed, quotes still on
};

Line ClassifyLine(std::string_view text, size_t begin, size_t end, size_t next) {
    Line line{begin, end, next, LineKind::Blank, {}, {}};
    std::string_view t = Trim(text.substr(begin, end - begin));
    if (t.empty())
        return line;
    if (t.front() == ';') {
        line.kind = LineKind::Comment;
        return line;
    }
    if (t.front() == '[') {
        size_t close = t.rfind(']');
        if (close != std::string_view::npos && close > 0) {
            line.kind = LineKind::Section;
            line.name = Trim(t.substr(1, close - 1));
            return line;
        }
    }
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) {
        line.kind = LineKind::Other;
        return line;
    }
    line.kind = LineKind::Key;
    line.name = Trim(t.substr(0, eq));
    line.value = Trim(t.substr(eq + 1));
    return line;
}

std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = pos;
        while (end < text.size() && !IsLineBreak(text[end]))
            ++end;
        size_t next = end;
        if (next < text.size()) // CR LF, LF or a lone CR
            next += (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ? 2 : 1;
        lines.push_back(ClassifyLine(text, pos, end, next));
        pos = next;
    }
    return lines;
}

// Index of the first section header named `section`, or lines.size().
size_t FindSection(const std::vector<Line>& lines, std::string_view section) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == LineKind::Section && EqualNoCase(lines[i].name, section))
            return i;
    }
    return lines.size();
}

// Index of the line after the section that starts at `header` (the next header or lines.size()).
size_t SectionEnd(const std::vector<Line>& lines, size_t header) {
    size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != LineKind::Section)
        ++i;
    return i;
}

std::string_view StripQuotes(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// A section or key that would read back as something else, or as more than one line, is refused.
bool SoundSection(std::string_view section) { return !HasLineBreak(section); }
bool SoundKey(std::string_view key) {
    std::string_view t = Trim(key);
    return !t.empty() && !HasLineBreak(key) && key.find('=') == std::string_view::npos && t.front() != ';' &&
           t.front() != '[';
}

// The part of a value before its first line break: what any reader of the line would see.
std::string_view FirstLine(std::string_view value) { return value.substr(0, value.find_first_of("\r\n")); }


} // namespace

std::optional<std::string> FindProfileValue(std::string_view text, std::string_view section, std::string_view key) {
    section = Trim(section);
    key = Trim(key);
    std::vector<Line> lines = SplitLines(text);
    size_t header = FindSection(lines, section);
    if (header == lines.size())
        return std::nullopt;
    // Only the first section of that name counts, and in it the first key of that name.
    size_t end = SectionEnd(lines, header);
    for (size_t i = header + 1; i < end; ++i) {
        if (lines[i].kind == LineKind::Key && EqualNoCase(lines[i].name, key))
            return std::string(StripQuotes(lines[i].value));
    }
    return std::nullopt;
}

bool SetProfileValue(std::string& text, const char* section, const char* key, const char* value) {
    if (section == nullptr || !SoundSection(section) || (key != nullptr && !SoundKey(key)))
        return false;
    const std::string_view sectionName = Trim(section);
    std::vector<Line> lines = SplitLines(text);
    size_t header = FindSection(lines, sectionName);

    if (key == nullptr) { // delete the whole section
        if (header < lines.size()) {
            size_t end = SectionEnd(lines, header);
            size_t to = end < lines.size() ? lines[end].begin : text.size();
            text.erase(lines[header].begin, to - lines[header].begin);
        }
        return true;
    }
    const std::string_view keyName = Trim(key);
    if (header == lines.size()) {
        if (value == nullptr)
            return true; // nothing to delete
        if (!text.empty() && !IsLineBreak(text.back()))
            text += "\r\n";
        // Appended piece by piece: gcc 12 at -O3 sees a false overlap in "[" + std::string(...).
        text.append("[").append(sectionName).append("]\r\n");
        text.append(keyName).append("=").append(FirstLine(value)).append("\r\n");
        return true;
    }

    size_t end = SectionEnd(lines, header);
    size_t lastKey = header;
    for (size_t i = header + 1; i < end; ++i) {
        if (lines[i].kind != LineKind::Key)
            continue;
        if (EqualNoCase(lines[i].name, keyName)) {
            const Line& line = lines[i];
            if (value == nullptr)
                text.erase(line.begin, line.next - line.begin);
            else
                text.replace(line.begin, line.end - line.begin, std::string(keyName) + "=" + std::string(FirstLine(value)));
            return true;
        }
        lastKey = i;
    }
    if (value == nullptr)
        return true;
    // A new key goes right after the section's last key (or its header), before any blank lines
    // or comments that lead into the next section.
    const Line& after = lines[lastKey];
    std::string insert = std::string(keyName) + "=" + std::string(FirstLine(value)) + "\r\n";
    if (after.next == after.end) // last line of the file, without a line break
        insert = "\r\n" + insert;
    text.insert(after.next, insert);
    return true;
}

ProfileFileRead ReadProfileFile(const std::string& path, std::string& text) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found)
        return ProfileFileRead::Missing;
    if (ec)
        return ProfileFileRead::Unreadable;
    // Decided before the file is opened: opening a FIFO would wait for a writer.
    if (!fs::is_regular_file(status))
        return ProfileFileRead::NotRegular;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec)
        return ProfileFileRead::Unreadable;
    if (size > kProfileFileLimit)
        return ProfileFileRead::TooLarge;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return ProfileFileRead::Unreadable;
    // One byte more than its size: a file that grew meanwhile is not taken half read, and never
    // more than the limit is read.
    std::string content(static_cast<size_t>(size) + 1, '\0');
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    if (in.bad())
        return ProfileFileRead::Unreadable;
    const size_t got = static_cast<size_t>(in.gcount());
    if (got > size)
        return ProfileFileRead::Unreadable;
    content.resize(got);
    text = std::move(content);
    return ProfileFileRead::Ok;
}

std::string DescribeProfileFileRead(ProfileFileRead result) {
    switch (result) {
    case ProfileFileRead::Ok:
        return "";
    case ProfileFileRead::Missing:
        return "does not exist";
    case ProfileFileRead::Unreadable:
        return "cannot be read";
    case ProfileFileRead::NotRegular:
        return "is not a regular file";
    case ProfileFileRead::TooLarge:
        return "is larger than 1 MB";
    }
    return "cannot be read";
}

struct ProfileLookup::Index {
    std::string text;
    std::vector<Line> lines;
    std::unordered_map<std::string, size_t> firstHeader; // lower-case section name -> header line
};

namespace {
std::string LowerCase(std::string_view s) {
    std::string lower(s);
    for (char& c : lower)
        c = Lower(c);
    return lower;
}
} // namespace

ProfileLookup::ProfileLookup(std::string text) : index_(std::make_unique<Index>()) {
    index_->text = std::move(text);
    index_->lines = SplitLines(index_->text);
    for (size_t i = 0; i < index_->lines.size(); ++i) {
        if (index_->lines[i].kind == LineKind::Section)
            index_->firstHeader.emplace(LowerCase(index_->lines[i].name), i); // the first one stays
    }
}

ProfileLookup::~ProfileLookup() = default;
ProfileLookup::ProfileLookup(ProfileLookup&&) noexcept = default;
ProfileLookup& ProfileLookup::operator=(ProfileLookup&&) noexcept = default;

std::optional<std::string> ProfileLookup::Find(std::string_view section, std::string_view key) const {
    const auto it = index_->firstHeader.find(LowerCase(Trim(section)));
    if (it == index_->firstHeader.end())
        return std::nullopt;
    key = Trim(key);
    const std::vector<Line>& lines = index_->lines;
    for (size_t i = it->second + 1; i < lines.size() && lines[i].kind != LineKind::Section; ++i) {
        if (lines[i].kind == LineKind::Key && EqualNoCase(lines[i].name, key))
            return std::string(StripQuotes(lines[i].value));
    }
    return std::nullopt;
}

std::string ProfileLookup::Read(std::string_view section, std::string_view key, const char* defaultValue,
                                size_t bufferSize) const {
    if (bufferSize == 0)
        return "";
    std::optional<std::string> found = Find(section, key);
    std::string value;
    if (found) {
        value = std::move(*found);
    } else {
        value = defaultValue != nullptr ? defaultValue : "";
        while (!value.empty() && value.back() == ' ')
            value.pop_back();
    }
    if (value.size() > bufferSize - 1)
        value.resize(bufferSize - 1);
    return value;
}

namespace {
// The errno that stands for a file the profile functions do not read (see SaveProfileKeys).
int ProfileReadError(ProfileFileRead read) {
    switch (read) {
    case ProfileFileRead::NotRegular:
        return EINVAL;
    case ProfileFileRead::TooLarge:
        return EFBIG;
    default:
        return EIO;
    }
}
} // namespace

bool EditProfileFile(const std::string& path, const std::function<bool(std::string& text)>& edit,
                     int* error) {
    int ignored = 0;
    int& why = error != nullptr ? *error : ignored;
    why = 0;
    // From the read to the replacement no other save of this file may run, or the one that
    // renames last would drop the other's keys (two settings stored at once, both "stored").
    const FileUpdateLock lock(path);
    std::string text;
    const ProfileFileRead read = ReadProfileFile(path, text);
    // A file that exists but cannot be read must not be replaced by a new one.
    if (read != ProfileFileRead::Ok && read != ProfileFileRead::Missing) {
        why = ProfileReadError(read);
        return false;
    }
    const std::string before = text;
    if (!edit(text)) {
        why = EINVAL;
        return false;
    }
    if (text == before)
        return true; // nothing changed (say, a deletion of what is not there): leave the file alone
    return ReplaceFileContent(path, text, why);
}

size_t PortableGetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                                       size_t bufferSize, const std::string& path) {
    if (buffer == nullptr || bufferSize == 0)
        return 0;
    std::optional<std::string> found;
    std::string content;
    if (section != nullptr && key != nullptr && ReadProfileFile(path, content) == ProfileFileRead::Ok)
        found = FindProfileValue(content, section, key);
    std::string_view value;
    if (found) {
        value = *found;
    } else {
        value = defaultValue != nullptr ? defaultValue : "";
        while (!value.empty() && value.back() == ' ')
            value.remove_suffix(1);
    }
    size_t n = std::min(value.size(), bufferSize - 1);
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return n;
}

bool PortableWritePrivateProfileString(const char* section, const char* key, const char* value,
                                       const std::string& path) {
    return EditProfileFile(path, [&](std::string& text) { return SetProfileValue(text, section, key, value); });
}

#ifndef _WIN32
bool SaveProfileKeys(const std::string& path,
                     const std::function<bool(const ProfileKeyWriter& write)>& writes, int* error) {
    return EditProfileFile(
        path,
        [&](std::string& text) {
            return writes([&](const char* section, const char* key, const char* value) {
                return SetProfileValue(text, section, key, value);
            });
        },
        error);
}
#endif

#ifdef _WIN32
namespace {
// The system functions look a bare file name up in the Windows folder, not the working one:
// they are always given a full path.
std::string FullPath(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    return ec ? path : full.string();
}

// The limits of ReadProfileFile, checked before the system functions open the file: a FIFO would
// hang them and a device or a huge file fill the memory. A missing file is fine (a write makes it).
bool WithinProfileLimits(const std::string& path) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found)
        return true;
    if (ec || !std::filesystem::is_regular_file(status))
        return false;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    return !ec && size <= kProfileFileLimit;
}

// The refusals and the cut of the portable writer, which the system function lacks: it writes
// line breaks through unchanged. `firstLine` is set to the part of `value` that is written.
bool SoundWrite(const char* section, const char* key, const char* value, std::string& firstLine) {
    if (section == nullptr || !SoundSection(section) || (key != nullptr && !SoundKey(key)))
        return false;
    if (value != nullptr)
        firstLine = std::string(FirstLine(value));
    return true;
}

// A name or text as the ...A functions take it (the ANSI code page), for their ...W forms.
std::wstring AnsiToWide(const std::string& text) {
    if (text.empty())
        return {};
    const int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Removes the copy of a save that did not complete (a read-only copy too).
void RemoveCopy(const std::wstring& copy) {
    ::SetFileAttributesW(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(copy.c_str());
}

// The copy's content on the disk before it takes the file's name: after a crash the file is
// then either the old one or the whole new one.
bool FlushToDisk(const std::wstring& path) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool flushed = ::FlushFileBuffers(file) != FALSE;
    ::CloseHandle(file);
    return flushed;
}
} // namespace

namespace {
// The errno for the system's last error of a save.
int SaveErrorOfLastError() {
    switch (::GetLastError()) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
        return ENOENT;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    default:
        return EIO;
    }
}
} // namespace

bool SaveProfileKeys(const std::string& path,
                     const std::function<bool(const ProfileKeyWriter& write)>& writes, int* error) {
    int ignored = 0;
    int& why = error != nullptr ? *error : ignored;
    why = 0;
    if (!WithinProfileLimits(path)) {
        std::error_code ec;
        why = std::filesystem::is_regular_file(path, ec) ? EFBIG : EINVAL;
        return false;
    }
    const std::string target = FollowSymlinks(FullPath(path));
    // From the copy to its move over the file no other save of this file may run (see
    // EditProfileFile).
    const FileUpdateLock lock(target);
    const std::wstring wideTarget = AnsiToWide(target);
    const DWORD attributes = ::GetFileAttributesW(wideTarget.c_str());
    // A read-only file is not replaced, as the system function would not change it.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        why = EACCES;
        return false;
    }
    // A name of this save's own beside the file: the system caches profile files by name, and
    // two saves never share a copy. A short one when the file's own name leaves no room.
    static std::atomic<unsigned> saves{0};
    const std::string tail = "-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++saves);
    const std::filesystem::path targetPath(target);
    std::string leaf = targetPath.filename().string() + ".new" + tail;
    if (leaf.size() > 255)
        leaf = ".velmora" + tail;
    const std::wstring copy = AnsiToWide((targetPath.parent_path() / leaf).string());
    RemoveCopy(copy);
    if (attributes != INVALID_FILE_ATTRIBUTES && !::CopyFileW(wideTarget.c_str(), copy.c_str(), FALSE)) {
        why = SaveErrorOfLastError();
        return false;
    }
    bool refused = false;
    bool ok = writes([&](const char* section, const char* key, const char* value) {
        std::string firstLine;
        if (!SoundWrite(section, key, value, firstLine)) {
            refused = true;
            return false;
        }
        const std::wstring wideKey = key != nullptr ? AnsiToWide(key) : std::wstring();
        const std::wstring wideValue = value != nullptr ? AnsiToWide(firstLine) : std::wstring();
        return ::WritePrivateProfileStringW(AnsiToWide(section).c_str(), key != nullptr ? wideKey.c_str() : nullptr,
                                            value != nullptr ? wideValue.c_str() : nullptr, copy.c_str()) != FALSE;
    });
    if (!ok)
        why = refused ? EINVAL : SaveErrorOfLastError();
    // Lets go of the system's cached copy of the file (its documented flush).
    ::WritePrivateProfileStringW(nullptr, nullptr, nullptr, copy.c_str());
    if (!ok) {
        RemoveCopy(copy);
        return false;
    }
    if (!Exists(copy))
        return true; // nothing was written to a file that does not exist (say, only deletions)
    ok = FlushToDisk(copy) &&
         ::MoveFileExW(copy.c_str(), wideTarget.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
    if (!ok) {
        why = SaveErrorOfLastError();
        RemoveCopy(copy);
    }
    return ok;
}
#endif

size_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                               size_t bufferSize, const std::string& path) {
#ifdef _WIN32
    if (buffer == nullptr || bufferSize == 0)
        return 0;
    if (!WithinProfileLimits(path)) // the portable reader refuses the file and gives the default
        return PortableGetPrivateProfileString(section, key, defaultValue, buffer, bufferSize, path);
    return ::GetPrivateProfileStringA(section, key, defaultValue, buffer, static_cast<DWORD>(bufferSize),
                                      FullPath(path).c_str());
#else
    return PortableGetPrivateProfileString(section, key, defaultValue, buffer, bufferSize, path);
#endif
}

std::string ReadProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                              size_t bufferSize, const std::string& path) {
    std::vector<char> buffer(bufferSize == 0 ? 1 : bufferSize);
    size_t n = GetPrivateProfileString(section.c_str(), key.c_str(), defaultValue.c_str(), buffer.data(),
                                       bufferSize, path);
    return std::string(buffer.data(), n);
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value, const std::string& path) {
#ifdef _WIN32
    std::string firstLine;
    if (!SoundWrite(section, key, value, firstLine) || !WithinProfileLimits(path))
        return false;
    return ::WritePrivateProfileStringA(section, key, value != nullptr ? firstLine.c_str() : nullptr,
                                        FullPath(path).c_str()) != FALSE;
#else
    return PortableWritePrivateProfileString(section, key, value, path);
#endif
}

} // namespace velmora
