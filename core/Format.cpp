#include "core/Format.h"

#include <cstdio>
#include <vector>

namespace velmora {

std::string StrPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    char small[256];
    int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string result;
    if (needed < 0) {
        va_end(copy);
        return result;
    }
    if (static_cast<size_t>(needed) < sizeof small) {
        result.assign(small, static_cast<size_t>(needed));
    } else {
        std::vector<char> big(static_cast<size_t>(needed) + 1);
        std::vsnprintf(big.data(), big.size(), format, copy);
        result.assign(big.data(), static_cast<size_t>(needed));
    }
    va_end(copy);
    return result;
}

size_t Utf8SequenceAt(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                          : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                         : 0;
    if (length == 0 || i + length > text.size())
        return 0;
    for (size_t k = i + 1; k < i + length; ++k)
        if ((byte(k) & 0xC0) != 0x80)
            return 0;
    return length;
}

std::string TerminalText(const std::string& text, bool keepLineBreaks) {
    std::string shown;
    shown.reserve(text.size());
    const auto escape = [&shown](unsigned char c) { shown += StrPrintf("\\x%02X", c); };
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' && keepLineBreaks) {
            shown += '\n';
        } else if (c == '\t' || c == '\n' || c == '\r') {
            shown += c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            escape(c);
        } else if (c >= 0x80) {
            const size_t length = Utf8SequenceAt(text, i);
            if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
                escape(c); // U+0080 to U+009F: C1 controls
                escape(static_cast<unsigned char>(text[i + 1]));
                i += 2;
                continue;
            }
            if (length > 0) {
                shown.append(text, i, length);
                i += length;
                continue;
            }
#ifndef _WIN32
            // Not UTF-8: on Windows it is a byte of the console's code page (0x80 is the euro sign
            // there), elsewhere a terminal in an 8-bit locale acts on 0x80 to 0x9F.
            if (c <= 0x9F) {
                escape(c);
                ++i;
                continue;
            }
#endif
            shown += static_cast<char>(c);
        } else {
            shown += static_cast<char>(c);
        }
        ++i;
    }
    return shown;
}

} // namespace velmora
