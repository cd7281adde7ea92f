#include "ui/Settings.h"

#include "core/Format.h"
#include "platform/Ini.h"
#include "platform/Utf8.h"

#ifdef _WIN32
#include <windows.h>
#undef GetPrivateProfileString
#undef WritePrivateProfileString
#else
#include <cstdlib>
#include <filesystem>
#include <system_error>
#endif

namespace velmora {
namespace {

bool IsScanSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Upper(a[i]) != Upper(b[i]))
            return false;
    }
    return true;
}

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

} // namespace

uint32_t ReadHexNumber(const std::string& text, uint32_t current) {
    size_t i = 0;
    while (i < text.size() && IsScanSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // "0x" counts as a prefix only when a digit follows; otherwise its "0" is the number.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        HexDigit(text[i + 2]) >= 0)
        i += 2;
    uint64_t value = 0;
    bool digits = false;
    for (; i < text.size() && HexDigit(text[i]) >= 0; ++i) {
        digits = true;
        value = value * 16 + static_cast<uint64_t>(HexDigit(text[i]));
        if (value > 0xFFFFFFFFu)
            value = 0x100000000u; // held here: more digits cannot bring it back into range
    }
    if (!digits)
        return current;
    if (value > 0xFFFFFFFFu)
        return 0xFFFFFFFFu;
    const uint32_t v = static_cast<uint32_t>(value);
    return negative ? 0u - v : v;
}

HexField ParseHexField(const std::string& original) {
    HexField result;
    if (original.empty())
        return result;
    std::string text = original.size() > 8 ? std::string() : original;
    // Leading zeros go, but the last character stays: "0" and "00000000" are the number 0.
    for (int n = 0; n < 10 && text.size() > 1 && text[0] == '0'; ++n)
        text.erase(0, 1);
    const uint32_t number = ReadHexNumber(text, 0);
    // Valid only when nothing but the digits was there: the text must format back the same.
    if (!EqualNoCase(text, StrPrintf("%X", number)))
        return result;
    result.valid = true;
    result.value = number;
    return result;
}

std::string NormaliseCustomAddress(std::string text) {
    if (text.size() > 8)
        text.clear();
    for (int n = 0; n < 10 && !text.empty() && text[0] == '0'; ++n)
        text.erase(0, 1);
    return text;
}

std::string CurrentStartDirectory() {
    std::string dir;
#ifdef _WIN32
    wchar_t buffer[MAX_PATH];
    DWORD length = GetCurrentDirectoryW(MAX_PATH, buffer);
    // 0 is a failure; a value of MAX_PATH or more is the size a longer path would need.
    dir =
        (length == 0 || length >= MAX_PATH) ? std::string("c:\\") : Utf8Of(std::wstring_view(buffer, length));
#else
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (!ec && !cwd.empty()) {
        dir = NameOf(cwd);
    } else {
        // The working directory was removed or cannot be reached: the user's home keeps the
        // settings file writable; the root is the last resort.
        const char* home = std::getenv("HOME");
        std::error_code homeError;
        if (home != nullptr && home[0] == '/' && std::filesystem::is_directory(home, homeError))
            dir = home;
        else
            dir.assign(1, '/');
    }
#endif
    if (dir.empty() || dir.back() != kSeparator)
        dir += kSeparator;
    return dir;
}

void LoadSettings(AppState& state) {
    state.StartDirectory = CurrentStartDirectory();
    state.SettingsPath = state.StartDirectory + kSettingsFileName;
    state.PortAddress =
        ReadHexNumber(ReadSetting(state.SettingsPath, "LPT", "Address", "0"), state.PortAddress);
    state.ModelCode = ReadSetting(state.SettingsPath, "VELMORA", "Modelcode", "");
}

std::string SettingsFileSkipped(const std::string& settingsPath) {
    std::string text;
    const ProfileFileRead read = ReadProfileFile(settingsPath, text);
    if (read != ProfileFileRead::NotRegular && read != ProfileFileRead::TooLarge)
        return {};
    return "The settings file " + settingsPath + " is not used: it " + DescribeProfileFileRead(read) +
           ". Until it is removed or replaced by a regular file of at most 1 MB, no port and no model code "
           "are set, "
           "and neither can be stored.";
}

std::string ReadSetting(const std::string& settingsPath, const char* section, const char* key,
                        const char* defaultValue) {
    return ReadProfileString(section, key, defaultValue, kSettingsValueBufferSize, settingsPath);
}

PortSettings ReadPortSettings(const std::string& settingsPath) {
    PortSettings settings;
    settings.customText = ReadSetting(settingsPath, "LPT", "CustomAddress", "0");
    settings.portChoice = ReadHexNumber(ReadSetting(settingsPath, "LPT", "Address", "0"), 0);
    return settings;
}

bool StorePortSettings(AppState& state, const std::string& customText, uint32_t portChoice, int* error) {
    const std::string custom = NormaliseCustomAddress(customText);
    // Both keys are one save: the file gets both or, when the save fails, keeps what it had.
    const auto writes = [&](const ProfileKeyWriter& write) {
        return write("LPT", "CustomAddress", custom.c_str()) &&
               write("LPT", "Address", StrPrintf("%X", portChoice).c_str());
    };
    const bool written = SaveProfileKeys(state.SettingsPath, writes, error);
    state.PortAddress = portChoice;
    return written;
}

bool StoreModelCode(AppState& state, const std::string& modelText, int* error) {
    const auto writes = [&](const ProfileKeyWriter& write) {
        return write("VELMORA", "Modelcode", modelText.c_str());
    };
    const bool written = SaveProfileKeys(state.SettingsPath, writes, error);
    state.ModelCode = modelText;
    return written;
}

} // namespace velmora
