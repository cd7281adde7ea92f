#include "board/TargetContext.h"

#include "board/JobRoutines.h"
#include "core/Format.h"

#include <cstdarg>
#include <vector>

namespace velmora {

void TraceLine(TargetContext& ctx, const char* format, ...) {
    // Formatting costs only when somebody listens; the program itself discards the lines.
    if (ctx.trace == nullptr || !ctx.trace->Enabled())
        return;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string line;
    if (needed > 0) {
        std::vector<char> text(static_cast<size_t>(needed) + 1);
        std::vsnprintf(text.data(), text.size(), format, copy);
        line.assign(text.data(), static_cast<size_t>(needed));
    }
    va_end(copy);
    ctx.trace->Line(line);
}

std::string TargetContext::WithWhatIsLeft(const std::string& message) const {
    return WithSectorsLeftErased(*this, message);
}

IFileSystem& FilesOf(TargetContext& ctx) {
    static StdFileSystem real; // stateless
    return ctx.files != nullptr ? *ctx.files : real;
}

} // namespace velmora
