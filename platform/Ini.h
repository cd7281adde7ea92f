#pragma once
// Private-profile (INI) files, read and written key by key with the results of the Windows
// GetPrivateProfileString / WritePrivateProfileString functions, so that settings files and
// job lists move unchanged between Windows and Linux users.
//
// Reading, as Windows does it: section and key names match without regard to case; blanks around
// section names, keys and values are ignored; a value wrapped in a matching pair of double or
// single quotes comes back without them; lines starting with ';' are comments (a ';' after a value
// is part of the value); a line without '=' is not a key; the first of duplicate sections or keys
// wins. Lines end in CR LF, LF or a lone CR.
//
// Text is UTF-8: a file is read as UTF-8 when it is valid UTF-8, else in the 8-bit code page
// Windows programs write such files in (platform/Utf8.h, TextFileToUtf8), and a file that is
// written is written whole in UTF-8.
//
// Writing replaces an existing key's line, adds a new key after the last key of its section,
// adds a new section at the end of the file and creates a missing file; every other byte of the
// file stays as it was. Each write reads the file, changes it in memory and writes it
// back in one safe replacement (EditProfileFile below), on Windows too (the system's functions
// would write the ANSI code page, which cannot hold every name); a save of several keys at once
// (SaveProfileKeys) is one replacement on every system. New lines end in CR LF. Quotes are never
// added, so a value with blanks at either end or wrapped in quotes does not read back unchanged
// (the same as on Windows).
// A write can never add other keys or sections: a value is cut at its first line break, and a
// write whose key holds a line break or '=' (or starts with ';' or '['), or whose section holds a
// line break, is refused and leaves the file untouched.

// windows.h maps these names to their A/W forms; ours are called by their plain names.
#ifdef GetPrivateProfileString
#undef GetPrivateProfileString
#endif
#ifdef WritePrivateProfileString
#undef WritePrivateProfileString
#endif

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Copies the value of `key` in `section` of the file at `path` into `buffer` (at most
// bufferSize - 1 characters, always terminated) and returns the number of characters copied.
// A missing file, section or key yields `defaultValue` without its trailing blanks.
size_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                               size_t bufferSize, const std::string& path);

// The same, returned as a string of at most bufferSize - 1 characters.
std::string ReadProfileString(const std::string& section, const std::string& key,
                              const std::string& defaultValue, size_t bufferSize, const std::string& path);

// Sets `key` in `section` to `value`, creating the file, section or key when missing and keeping
// every other byte of the file. A null `value` deletes the key, a null `key` the whole section.
// Returns false when the write is refused (see above) or the file cannot be read or written;
// the file is then unchanged.
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::string& path);

// The project's own reader and writer of the files, with the results stated above, on every
// system. The two functions above are these; on Windows tests compare them with the system's
// functions on ASCII text.
size_t PortableGetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                       char* buffer, size_t bufferSize, const std::string& path);
bool PortableWritePrivateProfileString(const char* section, const char* key, const char* value,
                                       const std::string& path);

// The same two operations on the text of a whole file in memory (used by the file functions,
// the tests and the fuzz targets). FindProfileValue returns nothing for a missing section or key.
std::optional<std::string> FindProfileValue(std::string_view text, std::string_view section,
                                            std::string_view key);
// Returns false when the write is refused; `text` is then unchanged.
bool SetProfileValue(std::string& text, const char* section, const char* key, const char* value);

// Settings and job list files are small (a list of 100 jobs is about 15 KB): a name that is no
// regular file (a FIFO, a device) or a file above this size is never read, so that a wrong name
// can neither hang the program nor fill its memory.
constexpr uint64_t kProfileFileLimit = uint64_t{1024} * 1024;

enum class ProfileFileRead { Ok, Missing, Unreadable, NotRegular, TooLarge };
// Reads the whole file at `path` (a symlink is followed) within the limits above, as UTF-8 (see
// above); `recoded` (when given) tells whether the file was in a code page instead.
ProfileFileRead ReadProfileFile(const std::string& path, std::string& text, bool* recoded = nullptr);
// What went wrong, for a message ("is not a regular file", ...); empty for Ok.
std::string DescribeProfileFileRead(ProfileFileRead result);

// A profile text read once and looked up many times with the reading rules above: the lines
// are split and the sections indexed once, so a lookup costs no more than its own section.
class ProfileLookup {
public:
    explicit ProfileLookup(std::string text);
    ~ProfileLookup();
    ProfileLookup(ProfileLookup&&) noexcept;
    ProfileLookup& operator=(ProfileLookup&&) noexcept;
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    // Find, else `defaultValue` without its trailing blanks; cut to bufferSize - 1 characters as
    // GetPrivateProfileString does.
    std::string Read(std::string_view section, std::string_view key, const char* defaultValue,
                     size_t bufferSize) const;

private:
    struct Index;
    std::unique_ptr<Index> index_;
};

// Reads the file at `path` once (a missing file is empty), lets `edit` change its text with
// SetProfileValue as often as it likes, and writes the result back in one safe replacement
// (platform/SafeFile.h: a temporary file beside it, flushed, renamed over it; its mode kept, a
// symlink's target written). Every byte `edit` did not change stays as it was. False when the
// file cannot be read (see the limits above), `edit` returns false, or the write fails: the file
// is then unchanged. Nothing is written when the text did not change. From the read to the
// replacement it holds the file's FileUpdateLock (platform/FileLock.h), so that two saves of one
// file at once, in two processes or two threads, each keep the other's keys. `error` (when given)
// gets the errno of the failure, as SaveProfileKeys says.
bool EditProfileFile(const std::string& path, const std::function<bool(std::string& text)>& edit,
                     int* error = nullptr);

// One key write of a save, with the arguments, refusals and results of WritePrivateProfileString.
using ProfileKeyWriter = std::function<bool(const char* section, const char* key, const char* value)>;

// A save of several keys of one file (the settings, a job list) as one replacement of the file:
// `writes` calls its writer once per key and returns false to give the save up. The writes
// change the text in memory (EditProfileFile), so the file keeps its old content whole until the
// new one is complete: a failure anywhere (a refused write, a full disk, a file
// held open by another program, a read-only file) leaves it as it was and no copy behind.
// False then, and for a name that is no regular file of at most kProfileFileLimit bytes, and for
// an existing file that this user may not write (platform/SafeFile.h). `error` (when given) gets
// why, as an errno for DescribeSaveError: EINVAL for a name that is no regular file or a refused
// write, EFBIG for a file above the limit, else the system's (ENOSPC, EACCES, ...).
// The save holds the file's FileUpdateLock from its read to its replacement.
bool SaveProfileKeys(const std::string& path,
                     const std::function<bool(const ProfileKeyWriter& write)>& writes, int* error = nullptr);

} // namespace velmora
