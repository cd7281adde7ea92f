#include "core/CommandLine.h"

namespace velmora {

bool IsOption(const std::string& arg, const std::string& name) {
    return arg == name ||
           (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 && arg[name.size()] == '=');
}

bool TakeOptionValue(const std::vector<std::string>& args, size_t& i, const std::string& name,
                     std::string& value, std::string& error) {
    const std::string& arg = args[i];
    if (arg.size() > name.size() && arg[name.size()] == '=') {
        value = arg.substr(name.size() + 1);
    } else if (i + 1 < args.size()) {
        value = args[++i];
    } else {
        value.clear();
    }
    if (value.empty()) {
        error = name + " needs a value";
        return false;
    }
    return true;
}

} // namespace velmora
