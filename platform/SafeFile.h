#pragma once
// Writing a file so that a failure on the way (a full disk, a crash, a stop) never leaves the
// file cut short: the new content goes into a second file in the same folder, is flushed to
// the disk, and then takes the old file's name in one rename. The old file is whole until that
// rename and the new one is whole after it.
//
// The replacement needs a folder that allows a new file and a NAME this user may write: when
// either is missing, nothing is written and the caller is told so (NAME keeps its content).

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

// The new file that replaces `target` once complete. Open creates a file of this run's own beside
// `target`: `target` + `suffix` + "-PID", or with "-2", "-3", ... added when that name is taken
// (a file of another run or of a crashed one is never opened, truncated or removed). When that
// name would be longer than the folder allows in one name, a short hidden name ".velmora-PID..."
// in the same folder takes its place, so that every valid `target` can be replaced. Open refuses
// (with the system's reason in Error) a `target` whose name is too long, and an existing `target`
// that this user may not open for writing (its mode, owner or ACL; on Windows its read-only
// attribute): a file the user may not write is never replaced by a rename in its folder.
// The new file gets the mode `target` has when it exists. Commit flushes it, renames it over
// `target` (atomic: two runs replacing the same file each leave a whole one) and flushes the
// folder. Without Commit: Close (and the destructor) closes it and, when `unfinished` was given,
// renames it to that name (replacing an older file of that name; when that fails it stays where
// it is); Discard removes it.
class ReplacementFile {
public:
    ReplacementFile();
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    bool Open(const std::string& target, const std::string& suffix, const std::string& unfinished = {});
    bool Write(const void* data, size_t size);
    // After the rename an older `unfinished` file (a fragment of an earlier run) is removed.
    bool Commit();
    // Flushes the file and gives it the name `base`, or `base`-2, `base`-3, ... when that is
    // taken (never replacing a file); `target` is left as it is. When no such name can be made
    // (too long) the file stays under its temporary name. False when its data could not be written.
    bool CommitBeside(const std::string& base);
    // Closes the file (see above); false when data was lost.
    bool Close();
    void Discard();
    // The name that holds the file now (empty before Open).
    const std::string& Path() const { return path_; }
    // errno of the first failure, 0 when none.
    int Error() const { return error_; }

private:
    friend void LeaveUnfinishedFiles();
    bool Finish(bool sync);
    void MoveToUnfinished();

    std::FILE* file_ = nullptr;
    std::string target_;
    std::string unfinished_;
    std::string path_;
    int error_ = 0;
};

// Every ReplacementFile that is still open is flushed and left under its unfinished name (or
// removed when it has none). For the ends of the program that do not unwind (a failed scan, an
// end by a signal): an image being read is then NAME.partial, as when its job stops.
void LeaveUnfinishedFiles();

// A sentence for a save that failed with `error` (an errno; EINVAL: the name is not a regular
// file; EFBIG: the file is too large): the system's reason and what to do.
std::string DescribeSaveError(int error);

// Replaces the content of the regular file `path` (or of the one a symlink `path` points to;
// created when missing) by `content`, the safe way above. False with an errno in `error` when
// it could not be done; the file is then as it was. A name that is not a regular file is
// refused (EINVAL): a settings or job list file is always one.
bool ReplaceFileContent(const std::string& path, std::string_view content, int& error);

} // namespace velmora
