#pragma once
// The parallel ports the kernel publishes, and the search of a port by its base address.
//
// Sources, in order:
//  /proc/sys/dev/parport/parportN/base-addr  two decimal numbers, "base<TAB>upper-base"
//  /proc/ioports                             "  0378-037a : parportN" (fallback; the kernel shows
//                                            0000-0000 to users without root rights)
// Port N is reached through /dev/parportN (ppdev minor N).

#include "driver/linux/LinuxSys.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct ParportInfo {
    int number = 0;    // N of parportN
    uint32_t base = 0; // data-register address; 0 when the kernel hides it
    std::string DevicePath() const;
};

// Every port the kernel publishes, ordered by number.
std::vector<ParportInfo> ListParports(ILinuxSys& sys);

// Parsers for the two sources (exposed for tests).
std::optional<uint32_t> ParseBaseAddr(const std::string& text);
std::vector<ParportInfo> ParseIoports(const std::string& text);

// "parportN" -> N, or nothing for any other name.
std::optional<int> ParportNumber(const std::string& name);

// One line per port for messages: "  /dev/parport0 at 378" (hex, as the port dialog shows it).
std::string DescribeParports(const std::vector<ParportInfo>& ports);

} // namespace velmora
