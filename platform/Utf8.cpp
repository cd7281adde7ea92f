/*
 * Checks, converts and measures text at the border between the program's UTF-8 strings and the
 * system. The checking, counting and cutting functions step through text with SequenceAt, so they
 * agree on what one character is. Text that fails the check is converted from an 8-bit code page,
 * on Windows by way of UTF-16. File names and the command line take the same UTF-16 route on
 * Windows and pass through unchanged elsewhere.
 */
#include "platform/Utf8.h"

#include "core/Format.h"

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#endif

#include <cstdint>

namespace velmora {
namespace {

// The length of the well-formed UTF-8 sequence at `i`, or 0 when none starts there.
size_t SequenceAt(std::string_view text, size_t i) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80)
        return 1;
    const size_t length = Utf8SequenceAt(text, i);
    // This test has to come before the read of text[i + 1]: a lead byte at the very end of the
    // text has no second byte.
    if (length == 0)
        return 0;
    // The second byte's range rules out overlong forms, surrogates and values above U+10FFFF.
    const unsigned char second = static_cast<unsigned char>(text[i + 1]);
    // For example, ED A0 80 would decode to U+D800 and F4 90 80 80 to U+110000, so both give 0.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

// Writes at most three bytes, enough for code points up to U+FFFF; the largest value the table
// below supplies is 0x2122. For example, 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Windows-1252 0x80 to 0x9F; the rest of the code page is Latin-1.
constexpr uint16_t kWindows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

bool IsUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t length = SequenceAt(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    // Room for two bytes per input byte. Some table entries need three, so the string may still
    // grow.
    out.reserve(bytes.size() * 2);
    for (const char b : bytes) {
        const unsigned char c = static_cast<unsigned char>(b);
        // The range test keeps the table index within 0 to 31. Any other byte is its own code
        // point: 0xE9 becomes U+00E9, written as C3 A9.
        AppendUtf8(out, c >= 0x80 && c <= 0x9F ? kWindows1252High[c - 0x80] : c);
    }
    return out;
}

std::string TextFileToUtf8(std::string_view bytes) {
    // An 8-bit text that happens to form valid UTF-8 is also kept as it is. Empty text returns
    // here, so the Windows conversion below never gets a length of 0, which it would reject.
    if (IsUtf8(bytes))
        return std::string(bytes);
#ifdef _WIN32
    // The first call only measures, the second fills the buffer. The length is passed explicitly,
    // so no terminating zero is counted.
    const int n = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    return Utf8Of(wide);
#else
    return Windows1252ToUtf8(bytes);
#endif
}

size_t Utf8Length(std::string_view text) {
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++characters) {
        const size_t length = SequenceAt(text, i);
        // Stepping one byte over a malformed spot keeps the loop moving and lets counting resume
        // at the next valid character.
        i += length == 0 ? 1 : length;
    }
    return characters;
}

std::string_view Utf8Prefix(std::string_view text, size_t characters) {
    size_t i = 0;
    // Must step exactly as Utf8Length does. For the bytes 61 C3 A9, one character gives 1 byte and
    // two give all 3. The result points into the caller's text, so that text must outlive it.
    for (size_t taken = 0; i < text.size() && taken < characters; ++taken) {
        const size_t length = SequenceAt(text, i);
        i += length == 0 ? 1 : length;
    }
    return text.substr(0, i);
}

std::filesystem::path PathOf(std::string_view name) {
    // The char8_t type is what makes the path class read the bytes as UTF-8 on every system.
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()));
}

std::string NameOf(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return std::string(reinterpret_cast<const char*>(name.data()), name.size());
}

#ifdef _WIN32

std::wstring WideOf(std::string_view utf8) {
    if (utf8.empty())
        return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string Utf8Of(std::wstring_view wide) {
    if (wide.empty())
        return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                        nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr,
                          nullptr);
    return utf8;
}

std::FILE* OpenFile(const std::string& name, const char* mode) {
    return ::_wfopen(WideOf(name).c_str(), WideOf(mode).c_str());
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    // The array and its strings are one allocation, so a single LocalFree releases them, and only
    // after every word has been converted.
    LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (words == nullptr)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i)
        args.push_back(Utf8Of(words[i]));
    ::LocalFree(words);
    return args;
}

#else

std::FILE* OpenFile(const std::string& name, const char* mode) {
    return std::fopen(name.c_str(), mode);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

#endif

} // namespace velmora
