#pragma once
// Command-line options that take a value, spelled "--name VALUE" or "--name=VALUE"; shared by the
// velmora command and the desktop program so both accept the same spellings.

#include <cstddef>
#include <string>
#include <vector>

namespace velmora {

// True when `arg` is the option `name`, alone or with "=VALUE" attached.
bool IsOption(const std::string& arg, const std::string& name);

// The value of the option at args[i] (attached after '=' or the next argument, in which case i
// moves on to it). False with `error` set when the value is missing or empty.
bool TakeOptionValue(const std::vector<std::string>& args, size_t& i, const std::string& name,
                     std::string& value, std::string& error);

} // namespace velmora
