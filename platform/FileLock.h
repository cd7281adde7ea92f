#pragma once
// Locks that keep two runs of the program (or two parts of one) from using one thing at once.
// They are advisory: they keep apart only the programs that take them.
//
// FileLock: an exclusive lock on a lock file that names its holder. The holder writes its process
// id into the file, so that a run that is refused can say who holds it. The file stays when the
// lock is let go (removing it could race with a run that has just opened it); a file left by a
// run that was killed holds no lock, since the system drops a lock with its holder's last handle.
// On Linux the lock is flock(2), which belongs to the open file: two opens in one process exclude
// each other as two processes do. On Windows it is LockFileEx on a byte far past the text, so
// the process id stays readable to the others.
//
// FileUpdateLock: for the short read-change-replace of a settings or job list file. The file is
// replaced by a rename, which a lock on the file itself would not survive, so on Linux the lock
// is an flock on the folder that holds the file (and no lock file is left beside it); on Windows
// a named mutex named after the file's full path.

#include <string>

namespace velmora {

class FileLock {
public:
    enum class Result { Locked, Busy, Failed };

    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens the lock file `path` (created when missing; never a symlink) and takes the lock when
    // nobody holds it, without waiting. Busy: another handle holds it (HolderPid). Failed: the
    // file could not be made or opened (Error: errno, or the Win32 error on Windows).
    Result TryLock(const std::string& path);
    void Unlock();
    bool Locked() const;
    // After Busy: the process id the holder wrote into the file; 0 when it could not be read
    // (a holder that has only just taken the lock).
    unsigned long HolderPid() const { return holder_; }
    int Error() const { return error_; }

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
    unsigned long holder_ = 0;
    int error_ = 0;
};

// Held from construction to destruction; waits while another holds it. When the lock cannot be
// had at all (a folder that cannot be opened) it holds nothing and the update goes ahead as it
// would without it: the replacement itself then meets the same folder and reports its failure.
class FileUpdateLock {
public:
    explicit FileUpdateLock(const std::string& file);
    ~FileUpdateLock();
    FileUpdateLock(const FileUpdateLock&) = delete;
    FileUpdateLock& operator=(const FileUpdateLock&) = delete;

    bool Held() const;

private:
#ifdef _WIN32
    void* mutex_ = nullptr;
#else
    int fd_ = -1;
#endif
};

} // namespace velmora
