#pragma once
// A cable choice given on the command line is remembered only once it has worked: the wrapper
// passes every call on to the cable it holds, and the first Open that succeeds writes the choice
// into the settings file (a warning box when that write fails; the choice then holds for this
// start only).

#include "driver/Cable.h"

#include <memory>
#include <string>

namespace velmora {

// `cable` wrapped so that its first successful Open writes `value` as `key` of `section` in
// `settingsPath`.
std::unique_ptr<ICable> RememberOnFirstOpen(std::unique_ptr<ICable> cable, std::string section,
                                            std::string key, std::string value, std::string settingsPath);

} // namespace velmora
