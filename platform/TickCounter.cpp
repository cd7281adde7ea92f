/*
 * Reads the monotonic clock in whole milliseconds, cut to 32 bits, so readings wrap after about
 * 49.7 days.
 */
#include "platform/TickCounter.h"

#include <chrono>

namespace velmora {

uint32_t SystemTickCounter::GetTickCount() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint32_t>(static_cast<uint64_t>(ms.count()));
}

} // namespace velmora
