#pragma once
// The settings file VelmoraTool.ini in StartDirectory, and the rules by which hexadecimal texts
// are read:
//
//   [LPT]      Address        port address, "%X" ("0" = no port)
//              CustomAddress  the custom address field's text, leading zeros removed
//   [VELMORA]  Modelcode      the confirmed model code, or empty
//
// Every value is read into a 19-character buffer, so at most 18 characters of it are used.

#include "core/AppState.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora {

constexpr size_t kSettingsValueBufferSize = 19;
constexpr const char* kSettingsFileName = "VelmoraTool.ini";

// Reads a stored hexadecimal number: leading white space skipped, an optional sign and an
// optional "0x" prefix, then hexadecimal digits of either case up to the first other character.
// A text without a digit gives `current` back unchanged. A number above FFFFFFFF reads as
// FFFFFFFF; a '-' negates the number modulo 2^32.
uint32_t ReadHexNumber(const std::string& text, uint32_t current);

// The rule of every hexadecimal entry field: valid exactly when the text is 1 to 8 hexadecimal
// digits of either case and nothing else; the value is 0 when invalid.
struct HexField {
    bool valid = false;
    uint32_t value = 0;
};
HexField ParseHexField(const std::string& text);

// The custom address field's text as it is stored: a text longer than 8 characters becomes empty,
// then every leading zero is removed (a text of zeros becomes empty).
std::string NormaliseCustomAddress(std::string text);

// The working directory ending in the path separator. When it cannot be read: on Windows "c:\"
// (also for a directory longer than 259 characters); elsewhere the home directory ($HOME when it
// names an existing directory), else "/".
std::string CurrentStartDirectory();

// Once, when the main window opens: StartDirectory, SettingsPath, PortAddress from LPT/Address
// (default "0"), ModelCode from VELMORA/Modelcode (default empty, not checked here).
void LoadSettings(AppState& state);

// The warning for a settings file that is there but not used, because it is no regular file (a
// folder, a FIFO) or larger than 1 MB: the port and the model code then read as not set. Empty
// when the file is read as usual (or missing, the first start).
std::string SettingsFileSkipped(const std::string& settingsPath);

// One value of the settings file, at most 18 characters.
std::string ReadSetting(const std::string& settingsPath, const char* section, const char* key,
                        const char* defaultValue);

// What the port dialog opens with: CustomAddress (default "0") and Address read as hexadecimal
// (0 when it holds no digit).
struct PortSettings {
    std::string customText;
    uint32_t portChoice = 0;
};
PortSettings ReadPortSettings(const std::string& settingsPath);

// After OK in the port dialog: normalises the custom text, writes CustomAddress, then Address
// as "%X", in one save (SaveProfileKeys: both keys or, when it fails, neither), and sets
// PortAddress. PortAddress changes even when the file cannot be written; the result says
// whether the keys were written, and `error` (when given) why not (SaveProfileKeys).
bool StorePortSettings(AppState& state, const std::string& customText, uint32_t portChoice,
                       int* error = nullptr);

// After OK in the model dialog (once the code has been judged): writes VELMORA/Modelcode and
// sets ModelCode, even when the file cannot be written; the result says whether it was written,
// and `error` (when given) why not.
bool StoreModelCode(AppState& state, const std::string& modelText, int* error = nullptr);

} // namespace velmora
