#pragma once
// printf-style formatting into a std::string (the program's messages are printf formats).

#include <cstdarg>
#include <string>
#include <string_view>

namespace velmora {

// On mingw the C library's printf is the old msvcrt one, which misprints %zu and %lld; the build
// selects mingw's own C99 printf (__USE_MINGW_ANSI_STDIO=1), so formats are checked as GNU ones.
#if defined(__MINGW32__)
__attribute__((format(gnu_printf, 1, 2)))
#elif defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string
StrPrintf(const char* format, ...);

// `text` as it may be sent to a terminal: the control characters a terminal would act on instead
// of showing (C0, DEL and the C1 range, which in UTF-8 is U+0080 to U+009F, and outside Windows
// also a lone byte 0x80 to 0x9F, which an 8-bit terminal takes as C1) are written as escapes:
// \t, \n, \r and \xHH for each byte. Everything else, non-ASCII UTF-8 included, is left as
// it is. With `keepLineBreaks` a "\n" stays a line break (texts of several lines).
std::string TerminalText(const std::string& text, bool keepLineBreaks = false);

// The length of the UTF-8 sequence that starts at `i` of `text`: a lead byte of a multi-byte
// sequence and the continuation bytes it announces, all present; 0 when none starts there (an
// ASCII byte included). Overlong forms and surrogates are not looked for.
size_t Utf8SequenceAt(std::string_view text, size_t i);

} // namespace velmora
