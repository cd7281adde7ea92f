#pragma once
// The program's string table and fixed texts.

#include <string>

namespace velmora::res {

// The text of string resource `id`, or "" when the table has no such string (LoadString
// returning 0).
std::string LoadStringResource(int id);

// The About box text, lines separated by carriage return and line feed.
extern const char* const kAboutText;

} // namespace velmora::res
