#include "platform/Ini.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace velmora {
namespace {

std::string Trim(const std::string& s) {
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(s[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(s[end - 1])))
        --end;
    return s.substr(begin, end - begin);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// One line of the file with its byte range (the line break excluded).
struct Line {
    size_t begin;
    size_t end;
    std::string text;
};

std::vector<Line> SplitLines(const std::string& content) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t nl = content.find('\n', pos);
        size_t end = nl == std::string::npos ? content.size() : nl;
        size_t textEnd = (end > pos && content[end - 1] == '\r') ? end - 1 : end;
        lines.push_back({pos, textEnd, content.substr(pos, textEnd - pos)});
        pos = nl == std::string::npos ? content.size() : nl + 1;
    }
    return lines;
}

std::optional<std::string> SectionName(const std::string& line) {
    std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[')
        return std::nullopt;
    size_t close = t.find(']');
    if (close == std::string::npos)
        return std::nullopt;
    return Trim(t.substr(1, close - 1));
}

std::optional<std::string> FindValue(const std::string& content, const std::string& section,
                                     const std::string& key) {
    bool inSection = false;
    bool sectionSeen = false;
    for (const Line& line : SplitLines(content)) {
        if (auto name = SectionName(line.text)) {
            if (inSection)
                return std::nullopt; // first of duplicate sections wins
            inSection = !sectionSeen && EqualNoCase(*name, section);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection)
            continue;
        std::string t = Trim(line.text);
        if (t.empty() || t[0] == ';')
            continue;
        size_t eq = t.find('=');
        if (eq == std::string::npos)
            continue;
        if (EqualNoCase(Trim(t.substr(0, eq)), key)) {
            std::string value = Trim(t.substr(eq + 1));
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return value;
        }
    }
    return std::nullopt;
}

} // namespace

size_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                               size_t bufferSize, const std::string& path) {
    if (buffer == nullptr || bufferSize == 0)
        return 0;
    std::string value;
    std::optional<std::string> content = ReadWholeFile(path);
    std::optional<std::string> found;
    if (content)
        found = FindValue(*content, section ? section : "", key ? key : "");
    if (found) {
        value = *found;
    } else {
        value = defaultValue ? defaultValue : "";
        while (!value.empty() && value.back() == ' ')
            value.pop_back();
    }
    size_t n = std::min(value.size(), bufferSize - 1);
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return n;
}

std::string ReadProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                              size_t bufferSize, const std::string& path) {
    std::vector<char> buffer(bufferSize == 0 ? 1 : bufferSize);
    size_t n = GetPrivateProfileString(section.c_str(), key.c_str(), defaultValue.c_str(), buffer.data(),
                                       bufferSize, path);
    return std::string(buffer.data(), n);
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value, const std::string& path) {
    std::string content = ReadWholeFile(path).value_or("");
    const std::string sectionName = section ? section : "";
    const std::string keyName = key ? key : "";
    const std::string newLine = keyName + "=" + (value ? value : "");

    std::vector<Line> lines = SplitLines(content);
    bool inSection = false;
    std::optional<size_t> sectionEnd; // byte offset just after the last key line of the section
    for (const Line& line : lines) {
        if (auto name = SectionName(line.text)) {
            if (inSection)
                break;
            inSection = EqualNoCase(*name, sectionName);
            if (inSection)
                sectionEnd = line.end;
            continue;
        }
        if (!inSection)
            continue;
        std::string t = Trim(line.text);
        if (t.empty())
            continue;
        sectionEnd = line.end;
        if (t[0] == ';')
            continue;
        size_t eq = t.find('=');
        if (eq != std::string::npos && EqualNoCase(Trim(t.substr(0, eq)), keyName)) {
            content.replace(line.begin, line.end - line.begin, newLine);
            sectionEnd.reset();
            inSection = false;
            goto write;
        }
    }
    if (sectionEnd) {
        content.insert(*sectionEnd, "\r\n" + newLine);
    } else {
        if (!content.empty() && content.back() != '\n')
            content += "\r\n";
        content += "[" + sectionName + "]\r\n" + newLine + "\r\n";
    }
write:
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out << content;
    return static_cast<bool>(out.flush());
}

} // namespace velmora
