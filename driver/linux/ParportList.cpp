#include "driver/linux/ParportList.h"

#include "core/Format.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

namespace velmora {

namespace {

const char kParportSysctl[] = "/proc/sys/dev/parport";
const char kIoports[] = "/proc/ioports";

bool ParseHex(const std::string& text, uint32_t& value) {
    if (text.empty() || text.size() > 8)
        return false;
    value = 0;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        value =
            value * 16u + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                                    ? c - '0'
                                                    : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    return true;
}

} // namespace

std::string ParportInfo::DevicePath() const {
    return StrPrintf("/dev/parport%d", number);
}

std::optional<int> ParportNumber(const std::string& name) {
    const std::string prefix = "parport";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.size() > prefix.size() + 4)
        return std::nullopt;
    int number = 0;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return std::nullopt;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

std::optional<uint32_t> ParseBaseAddr(const std::string& text) {
    // "888\t1912\n": the base comes first; the upper base (ECP registers) is not ours to touch.
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
        value = value * 10u + static_cast<uint64_t>(text[i] - '0');
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    if (digits == 0)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

std::vector<ParportInfo> ParseIoports(const std::string& text) {
    std::vector<ParportInfo> ports;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // "  0378-037a : parport0"; nesting is shown by indentation only.
        const size_t dash = line.find('-');
        const size_t colon = line.find(" : ");
        if (dash == std::string::npos || colon == std::string::npos || dash > colon)
            continue;
        std::string first = line.substr(0, dash);
        first.erase(0, first.find_first_not_of(' '));
        std::string name = line.substr(colon + 3);
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
            name.pop_back();
        uint32_t start = 0;
        const auto number = ParportNumber(name);
        if (!number || !ParseHex(first, start))
            continue;
        // A port with an upper range is listed twice; its base is the first (lower) range.
        const bool seen = std::any_of(ports.begin(), ports.end(),
                                      [&](const ParportInfo& p) { return p.number == *number; });
        if (!seen)
            ports.push_back(ParportInfo{*number, start});
    }
    return ports;
}

std::vector<ParportInfo> ListParports(ILinuxSys& sys) {
    std::vector<ParportInfo> ports;
    for (const std::string& name : sys.ListDirectory(kParportSysctl)) {
        const auto number = ParportNumber(name);
        std::string text;
        if (!number || !sys.ReadTextFile(std::string(kParportSysctl) + "/" + name + "/base-addr", text))
            continue;
        if (const auto base = ParseBaseAddr(text))
            ports.push_back(ParportInfo{*number, *base});
    }
    std::string ioports;
    if (sys.ReadTextFile(kIoports, ioports)) {
        for (const ParportInfo& port : ParseIoports(ioports)) {
            const bool seen = std::any_of(ports.begin(), ports.end(),
                                          [&](const ParportInfo& p) { return p.number == port.number; });
            if (!seen)
                ports.push_back(port);
        }
    }
    std::sort(ports.begin(), ports.end(),
              [](const ParportInfo& a, const ParportInfo& b) { return a.number < b.number; });
    return ports;
}

std::string DescribeParports(const std::vector<ParportInfo>& ports) {
    std::string text;
    for (const ParportInfo& port : ports) {
        if (port.base != 0)
            text += StrPrintf("  %s at %X\n", port.DevicePath().c_str(), port.base);
        else
            text += StrPrintf("  %s (address hidden; the kernel shows it to root only)\n",
                              port.DevicePath().c_str());
    }
    return text;
}

} // namespace velmora
