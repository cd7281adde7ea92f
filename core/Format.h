#pragma once
// printf-style formatting into a std::string (the program's messages are printf formats).

#include <cstdarg>
#include <string>

namespace velmora {

// On mingw the C library's printf is the old msvcrt one, which misprints %zu and %lld; the build
// selects mingw's own C99 printf (__USE_MINGW_ANSI_STDIO=1), so formats are checked as GNU ones.
#if defined(__MINGW32__)
__attribute__((format(gnu_printf, 1, 2)))
#elif defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string StrPrintf(const char* format, ...);

} // namespace velmora
