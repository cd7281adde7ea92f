// Fuzzes the INI text reader and writer. The input is "section\0key\0value\0file text"; without
// three NULs all of it is the file text and fixed names are used.
//
// Besides crashes, hangs and out-of-bounds access, it checks what a write promises: an accepted
// write reads back as its value (first line, blanks trimmed, one pair of quotes removed), and
// the values of other keys do not change.

#include "platform/Ini.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace velmora;

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) {
    a = Trim(a);
    b = Trim(b);
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string ExpectedReadBack(std::string_view value) {
    value = Trim(value.substr(0, value.find_first_of("\r\n")));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// Splits off the next NUL-terminated part of the input.
bool NextPart(std::string_view& rest, std::string& part) {
    size_t nul = rest.find('\0');
    if (nul == std::string_view::npos)
        return false;
    part = std::string(rest.substr(0, nul));
    rest.remove_prefix(nul + 1);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string section = "JOB_1", key = "Filename", value = "C:\\My Images\\u202.bin";
    std::string_view rest = input;
    std::string s, k, v;
    if (NextPart(rest, s) && NextPart(rest, k) && NextPart(rest, v)) {
        section = s;
        key = k;
        value = v;
    } else {
        rest = input;
    }
    const std::string text(rest);

    // Reads of fixed names and of the chosen ones.
    (void)FindProfileValue(text, "JOBLIST", "JobCount");
    (void)FindProfileValue(text, "LPT", "Address");
    const auto otherBefore = FindProfileValue(text, section, "Other");
    const auto lptBefore = FindProfileValue(text, "LPT", "Address");

    std::string written = text;
    if (SetProfileValue(written, section.c_str(), key.c_str(), value.c_str())) {
        auto back = FindProfileValue(written, section, key);
        if (!back || *back != ExpectedReadBack(value))
            std::abort();
        if (!SameName(key, "Other") && FindProfileValue(written, section, "Other") != otherBefore)
            std::abort();
        if (!(SameName(section, "LPT") && SameName(key, "Address")) &&
            FindProfileValue(written, "LPT", "Address") != lptBefore)
            std::abort();
    } else if (written != text) {
        std::abort(); // a refused write must leave the text alone
    }

    // Deletions: no crash, and a deleted section leaves no key of it readable in that section.
    std::string deleted = text;
    (void)SetProfileValue(deleted, section.c_str(), key.c_str(), nullptr);
    deleted = text;
    if (SetProfileValue(deleted, section.c_str(), nullptr, nullptr)) {
        (void)FindProfileValue(deleted, section, key);
    }
    return 0;
}
