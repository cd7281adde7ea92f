#pragma once
// Text and names are UTF-8 everywhere inside the program. The Windows system calls take names
// as UTF-16 (the ...W functions); these helpers convert at that border, so that a folder or file
// named in any script works on both systems. Text files that other programs wrote (settings,
// job lists) may be in an 8-bit code page instead: see TextFileToUtf8.

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsUtf8(std::string_view text);

// The bytes of a text file as UTF-8: unchanged when they are valid UTF-8 (plain ASCII is), else
// taken as the 8-bit code page that Windows programs write such files in: the system's ANSI code
// page on Windows, Windows-1252 elsewhere (so that a job list moves between the systems).
std::string TextFileToUtf8(std::string_view bytes);

// Windows-1252 bytes as UTF-8 (the five bytes the code page leaves unassigned become U+0081,
// U+008D, U+008F, U+0090 and U+009D, as Windows converts them).
std::string Windows1252ToUtf8(std::string_view bytes);

// The number of characters (code points) of UTF-8 `text`; a byte that starts no character counts
// as one.
size_t Utf8Length(std::string_view text);
// The longest start of `text` with at most `characters` characters, never cut inside one.
std::string_view Utf8Prefix(std::string_view text, size_t characters);

// A file system path from a UTF-8 name, and the UTF-8 name of a path: the only conversions
// between names and std::filesystem (its char forms use another code page on Windows).
std::filesystem::path PathOf(std::string_view name);
std::string NameOf(const std::filesystem::path& path);

// std::fopen of a UTF-8 name.
std::FILE* OpenFile(const std::string& name, const char* mode);

// The program's command line as UTF-8, its own name first: on Windows from the UTF-16 command
// line, since argv holds it in the ANSI code page, with '?' for what that cannot show.
std::vector<std::string> ProgramArguments(int argc, char** argv);

#ifdef _WIN32
std::wstring WideOf(std::string_view utf8);
std::string Utf8Of(std::wstring_view wide);
#endif

} // namespace velmora
