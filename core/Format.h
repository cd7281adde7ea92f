#pragma once
// printf-style formatting into a std::string (the program's messages are printf formats).

#include <cstdarg>
#include <string>

namespace velmora {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string StrPrintf(const char* format, ...);

} // namespace velmora
