#pragma once
// Box.ini: the box's configuration, its fault switches and the last session's figures.

#include "sim/SimBox.h"

#include <string>
#include <vector>

namespace velmora::sim {

constexpr const char* kConfigFile = "Box.ini";
constexpr const char* kImageU202 = "U202.bin";
constexpr const char* kImageU203 = "U203.bin";
constexpr const char* kImageEeprom = "EEPROM.bin";
// Held (locked, with the holder's process id in it) while the box is open: one run at a time.
constexpr const char* kLockFile = "Box.lock";

// Reads the configuration; a value that is not a number of the right form is an error naming
// the key, so a mistyped fault switch never passes unnoticed.
bool LoadConfig(const std::string& path, Config& config, std::string& error);
bool SaveConfig(const std::string& path, const Config& config, std::string& error);
bool SaveSession(const std::string& path, const Counters& counters, const std::vector<Violation>& violations,
                 uint64_t violationCount, uint64_t nowNs, std::string& error);

// The figures SaveSession wrote, as text ("none recorded" when the box was never closed).
std::string ReadSessionText(const std::string& path);

std::string DescribeConfig(const Config& config);
std::string DescribeCounters(const Counters& counters);
std::string DescribeViolations(const std::vector<Violation>& violations, uint64_t count);

} // namespace velmora::sim
