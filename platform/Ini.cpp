#include "platform/Ini.h"

#include "platform/FileLock.h"
#include "platform/SafeFile.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace velmora {
namespace {

// Blanks inside a line. Line breaks are never part of a line's text.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a';
}
bool IsLineBreak(char c) {
    return c == '\r' || c == '\n';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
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

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// A section or key that would read back as something else, or as more than one line, is refused.
bool SoundSection(std::string_view section) {
    return !HasLineBreak(section);
}
bool SoundKey(std::string_view key) {
    std::string_view t = Trim(key);
    return !t.empty() && !HasLineBreak(key) && key.find('=') == std::string_view::npos && t.front() != ';' &&
           t.front() != '[';
}

// The part of a value before its first line break: what any reader of the line would see.
std::string_view FirstLine(std::string_view value) {
    return value.substr(0, value.find_first_of("\r\n"));
}

} // namespace

std::optional<std::string> FindProfileValue(std::string_view text, std::string_view section,
                                            std::string_view key) {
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
                text.replace(line.begin, line.end - line.begin,
                             std::string(keyName) + "=" + std::string(FirstLine(value)));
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

ProfileFileRead ReadProfileFile(const std::string& path, std::string& text, bool* recoded) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(PathOf(path), ec);
    if (status.type() == fs::file_type::not_found)
        return ProfileFileRead::Missing;
    if (ec)
        return ProfileFileRead::Unreadable;
    // Decided before the file is opened: opening a FIFO would wait for a writer.
    if (!fs::is_regular_file(status))
        return ProfileFileRead::NotRegular;
    const uintmax_t size = fs::file_size(PathOf(path), ec);
    if (ec)
        return ProfileFileRead::Unreadable;
    if (size > kProfileFileLimit)
        return ProfileFileRead::TooLarge;
    std::FILE* in = OpenFile(path, "rb");
    if (in == nullptr)
        return ProfileFileRead::Unreadable;
    // One byte more than its size: a file that grew meanwhile is not taken half read, and never
    // more than the limit is read.
    std::string content(static_cast<size_t>(size) + 1, '\0');
    const size_t got = std::fread(content.data(), 1, content.size(), in);
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed || got > size)
        return ProfileFileRead::Unreadable;
    content.resize(got);
    text = TextFileToUtf8(content);
    if (recoded != nullptr)
        *recoded = text != content;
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
    bool recoded = false;
    const ProfileFileRead read = ReadProfileFile(path, text, &recoded);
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
    // Nothing changed (say, a deletion of what is not there): the file is left alone, unless it
    // is in a code page, which a save turns into UTF-8.
    if (text == before && !recoded)
        return true;
    return ReplaceFileContent(path, text, why);
}

size_t PortableGetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                       char* buffer, size_t bufferSize, const std::string& path) {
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
    return EditProfileFile(path,
                           [&](std::string& text) { return SetProfileValue(text, section, key, value); });
}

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

size_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                               size_t bufferSize, const std::string& path) {
    return PortableGetPrivateProfileString(section, key, defaultValue, buffer, bufferSize, path);
}

std::string ReadProfileString(const std::string& section, const std::string& key,
                              const std::string& defaultValue, size_t bufferSize, const std::string& path) {
    std::vector<char> buffer(bufferSize == 0 ? 1 : bufferSize);
    size_t n = GetPrivateProfileString(section.c_str(), key.c_str(), defaultValue.c_str(), buffer.data(),
                                       bufferSize, path);
    return std::string(buffer.data(), n);
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::string& path) {
    return PortableWritePrivateProfileString(section, key, value, path);
}

} // namespace velmora
