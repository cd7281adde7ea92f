#pragma once
// Private-profile (INI) files, read and written key by key with the results of the Windows
// GetPrivateProfileString / WritePrivateProfileString functions, so that settings files and
// job lists move unchanged between Windows and Linux users.

#include <cstddef>
#include <string>

namespace velmora {

// Copies the value of `key` in `section` of the file at `path` into `buffer` (at most
// bufferSize - 1 characters, always terminated) and returns the number of characters copied.
// A missing file, section or key yields `defaultValue`.
size_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                               size_t bufferSize, const std::string& path);

// The same, returned as a string of at most bufferSize - 1 characters.
std::string ReadProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                              size_t bufferSize, const std::string& path);

// Sets `key` in `section` to `value`, creating the file, section or key when missing and keeping
// every other byte of the file. Returns false when the file cannot be written.
bool WritePrivateProfileString(const char* section, const char* key, const char* value, const std::string& path);

} // namespace velmora
