#pragma once
// Writing a file so that a failure on the way (a full disk, a crash, a stop) never leaves the
// file cut short: the new content goes into a second file in the same folder, is flushed to
// the disk, and then takes the old file's name in one rename. The old file is whole until that
// rename and the new one is whole after it.
//
// The replacement needs a folder that allows a new file: when NAME is writable but its folder
// is not, nothing is written and the caller is told so (NAME keeps its content).

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace velmora {

// The file `name` finally names: symlinks at its end followed to what they point to (which may
// not exist yet). `name` itself when it is no symlink.
std::string FollowSymlinks(const std::string& name);
// `name` as an absolute path, without "." parts (for messages and summaries).
std::string AbsolutePath(const std::string& name);

// The new file that replaces `target` once complete. Open creates `temp` (a name beside
// `target`; a stale file of that name is removed first) with the mode `target` has when it
// exists; Commit flushes it, renames it over `target` and flushes the folder. Without Commit the
// file is closed where it is (Close) or removed (Discard); the destructor closes it.
class ReplacementFile {
public:
    ReplacementFile() = default;
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    bool Open(const std::string& target, const std::string& temp);
    bool Write(const void* data, size_t size);
    bool Commit();
    // Closes the file and leaves it under its temporary name; false when data was lost.
    bool Close();
    void Discard();
    // errno of the first failure, 0 when none.
    int Error() const { return error_; }

private:
    std::FILE* file_ = nullptr;
    std::string target_;
    std::string temp_;
    int error_ = 0;
};

// Replaces the content of the regular file `path` (or of the one a symlink `path` points to;
// created when missing) by `content`, the safe way above. False with an errno in `error` when
// it could not be done; the file is then as it was. A name that is not a regular file is
// refused (EINVAL): a settings or job list file is always one.
bool ReplaceFileContent(const std::string& path, std::string_view content, int& error);

} // namespace velmora
