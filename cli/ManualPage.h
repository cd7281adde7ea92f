#pragma once
// The manual page of velmora (man section 1), made from the same texts as its --help, so that
// the two cannot say different things.

#include <string>

namespace velmora::cli {

// The page in the man macro language, ready for velmora.1.
std::string ManualPage();

// Text as a man page line: backslashes and dashes escaped, a leading dot or quote made plain.
std::string RoffText(const std::string& text);

} // namespace velmora::cli
