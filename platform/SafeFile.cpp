#include "platform/SafeFile.h"

#include "platform/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#endif

namespace velmora {

namespace fs = std::filesystem;

std::string FollowSymlinks(const std::string& name) {
    fs::path p = PathOf(name);
    // A loop of links is cut after a fixed number of steps (the system refuses such a name too).
    for (int step = 0; step < 40; ++step) {
        std::error_code ec;
        if (!fs::is_symlink(p, ec))
            break;
        fs::path next = fs::read_symlink(p, ec);
        if (ec)
            break;
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return NameOf(p);
}

std::string AbsolutePath(const std::string& name) {
    std::error_code ec;
    fs::path p = fs::absolute(PathOf(name), ec);
    return ec ? name : NameOf(p.lexically_normal());
}

namespace {

#ifdef _WIN32
int ProcessId() {
    return _getpid();
}
#else
int ProcessId() {
    return static_cast<int>(getpid());
}
#endif

#ifndef _WIN32
std::string FolderOf(const std::string& path) {
    fs::path folder = PathOf(path).parent_path();
    return folder.empty() ? std::string(".") : NameOf(folder);
}
#endif

// The longest name the folder of `path` takes in one component.
size_t NameLimitBeside(const std::string& path) {
#ifndef _WIN32
    const long limit = pathconf(FolderOf(path).c_str(), _PC_NAME_MAX);
    if (limit > 0)
        return static_cast<size_t>(limit);
#else
    (void)path;
#endif
    return 255;
}

// The length of one name component as the folder's limit counts it: bytes on Linux, UTF-16
// units on Windows.
size_t NameLength(const std::string& leaf) {
#ifdef _WIN32
    return WideOf(leaf).size();
#else
    return leaf.size();
#endif
}

// The temporary name of attempt `attempt` (0 first) for `target`: see ReplacementFile.
std::string TemporaryName(const std::string& target, const std::string& suffix, int attempt, size_t limit) {
    std::string tail(1, '-');
    tail += std::to_string(ProcessId());
    if (attempt > 0)
        tail.append(1, '-').append(std::to_string(attempt + 1));
    const fs::path path = PathOf(target);
    std::string leaf = NameOf(path.filename()) + suffix + tail;
    if (NameLength(leaf) > limit)
        leaf = ".velmora" + tail;
    return path.has_parent_path() ? NameOf(path.parent_path() / PathOf(leaf)) : leaf;
}

// The files that a program end which does not unwind must still leave named (LeaveUnfinishedFiles).
std::mutex g_openMutex;
std::vector<ReplacementFile*>& OpenFiles() {
    static std::vector<ReplacementFile*> files;
    return files;
}

} // namespace

ReplacementFile::ReplacementFile() {
    std::lock_guard<std::mutex> lock(g_openMutex);
    OpenFiles().push_back(this);
}

ReplacementFile::~ReplacementFile() {
    Close();
    std::lock_guard<std::mutex> lock(g_openMutex);
    auto& files = OpenFiles();
    files.erase(std::remove(files.begin(), files.end(), this), files.end());
}

void LeaveUnfinishedFiles() {
    std::lock_guard<std::mutex> lock(g_openMutex);
    for (ReplacementFile* file : OpenFiles()) {
        if (file->unfinished_.empty())
            file->Discard();
        else
            file->Close();
    }
}

#ifndef _WIN32

bool ReplacementFile::Open(const std::string& target, const std::string& suffix,
                           const std::string& unfinished) {
    Close();
    error_ = 0;
    target_ = target;
    unfinished_ = unfinished;
    path_.clear();
    const size_t limit = NameLimitBeside(target);
    if (NameLength(NameOf(PathOf(target).filename())) > limit) {
        error_ = ENAMETOOLONG;
        return false;
    }
    struct stat old {};
    const bool exists = stat(target.c_str(), &old) == 0;
    if (exists && S_ISREG(old.st_mode)) {
        // Refused exactly where writing the file itself would be: the rename that replaces it
        // only asks the folder.
        const int probe = open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0) {
            error_ = errno;
            return false;
        }
        close(probe);
    }
    // 0666 less the umask, as any new file; an existing file's own mode below.
    int fd = -1;
    std::string temp;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = TemporaryName(target, suffix, attempt, limit);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    if (exists) {
        (void)fchmod(fd, old.st_mode & 07777);
        // Kept when allowed (a root user writing someone's file); else the file is the writer's.
        if (old.st_uid != geteuid() || old.st_gid != getegid())
            (void)fchown(fd, old.st_uid, old.st_gid);
    }
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        error_ = errno;
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    path_ = temp;
    return true;
}

bool ReplacementFile::Finish(bool sync) {
    if (file_ == nullptr)
        return false;
    bool ok = std::fflush(file_) == 0 && (!sync || fsync(fileno(file_)) == 0);
    if (!ok && error_ == 0)
        error_ = errno;
    if (std::fclose(file_) != 0 && ok) {
        ok = false;
        error_ = errno;
    }
    file_ = nullptr;
    return ok;
}

namespace {
// The rename itself is on the disk only once the folder is: flush it too (a folder that cannot
// be flushed on this file system is no reason to fail a finished file).
void SyncFolderOf(const std::string& path) {
    const int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)fsync(folder);
        close(folder);
    }
}

// Gives `from` the name `to` unless `to` exists: 0, or the errno (EEXIST when taken).
int RenameNoReplace(const std::string& from, const std::string& to) {
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return 0;
    }
    const int error = errno;
    if (error == EEXIST || error == ENAMETOOLONG || error == ENOENT)
        return error;
    // A file system without hard links: looked at first, then renamed.
    struct stat info {};
    if (lstat(to.c_str(), &info) == 0)
        return EEXIST;
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}
} // namespace

void ReplacementFile::MoveToUnfinished() {
    if (!unfinished_.empty() && rename(path_.c_str(), unfinished_.c_str()) == 0)
        path_ = unfinished_;
}

bool ReplacementFile::Commit() {
    if (!Finish(true)) {
        MoveToUnfinished();
        return false;
    }
    if (rename(path_.c_str(), target_.c_str()) != 0) {
        error_ = errno;
        MoveToUnfinished();
        return false;
    }
    path_ = target_;
    if (!unfinished_.empty())
        unlink(unfinished_.c_str());
    SyncFolderOf(target_);
    return true;
}

bool ReplacementFile::CommitBeside(const std::string& base) {
    if (!Finish(true)) {
        MoveToUnfinished();
        return false;
    }
    for (int n = 1; n < 100; ++n) {
        const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
        const int error = RenameNoReplace(path_, name);
        if (error == 0) {
            path_ = name;
            break;
        }
        if (error != EEXIST)
            break; // kept under its temporary name
    }
    SyncFolderOf(path_);
    return true;
}

namespace {
void RemoveFile(const std::string& path) {
    unlink(path.c_str());
}
} // namespace

#else

bool ReplacementFile::Open(const std::string& target, const std::string& suffix,
                           const std::string& unfinished) {
    Close();
    error_ = 0;
    target_ = target;
    unfinished_ = unfinished;
    path_.clear();
    const size_t limit = NameLimitBeside(target);
    if (NameLength(NameOf(PathOf(target).filename())) > limit) {
        error_ = ENAMETOOLONG;
        return false;
    }
    // A read-only file is refused as opening it for writing would be (the rename only asks the
    // folder).
    const DWORD attributes = ::GetFileAttributesW(WideOf(target).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        error_ = EACCES;
        return false;
    }
    int fd = -1;
    std::string temp;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = TemporaryName(target, suffix, attempt, limit);
        fd = _wopen(WideOf(temp).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    file_ = _fdopen(fd, "wb");
    if (file_ == nullptr) {
        error_ = errno;
        _close(fd);
        ::DeleteFileW(WideOf(temp).c_str());
        return false;
    }
    path_ = temp;
    return true;
}

bool ReplacementFile::Finish(bool sync) {
    if (file_ == nullptr)
        return false;
    bool ok = std::fflush(file_) == 0 && (!sync || _commit(_fileno(file_)) == 0);
    if (!ok && error_ == 0)
        error_ = errno;
    if (std::fclose(file_) != 0 && ok) {
        ok = false;
        error_ = errno;
    }
    file_ = nullptr;
    return ok;
}

namespace {
int ErrnoOfLastError() {
    switch (::GetLastError()) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    default:
        return EIO;
    }
}
} // namespace

void ReplacementFile::MoveToUnfinished() {
    if (!unfinished_.empty() &&
        ::MoveFileExW(WideOf(path_).c_str(), WideOf(unfinished_).c_str(), MOVEFILE_REPLACE_EXISTING))
        path_ = unfinished_;
}

bool ReplacementFile::Commit() {
    if (!Finish(true)) {
        MoveToUnfinished();
        return false;
    }
    // Replaces an existing target in one step.
    if (!::MoveFileExW(WideOf(path_).c_str(), WideOf(target_).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error_ = ErrnoOfLastError();
        MoveToUnfinished();
        return false;
    }
    path_ = target_;
    if (!unfinished_.empty())
        ::DeleteFileW(WideOf(unfinished_).c_str());
    return true;
}

bool ReplacementFile::CommitBeside(const std::string& base) {
    if (!Finish(true)) {
        MoveToUnfinished();
        return false;
    }
    for (int n = 1; n < 100; ++n) {
        const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
        // Without MOVEFILE_REPLACE_EXISTING a name that is taken is refused.
        if (::MoveFileExW(WideOf(path_).c_str(), WideOf(name).c_str(), MOVEFILE_WRITE_THROUGH)) {
            path_ = name;
            break;
        }
        if (ErrnoOfLastError() != EEXIST)
            break; // kept under its temporary name
    }
    return true;
}

namespace {
void RemoveFile(const std::string& path) {
    ::DeleteFileW(WideOf(path).c_str());
}
} // namespace

#endif

bool ReplacementFile::Close() {
    if (file_ == nullptr)
        return true;
    const bool ok = Finish(false);
    MoveToUnfinished();
    return ok;
}

void ReplacementFile::Discard() {
    if (file_ != nullptr)
        (void)Finish(false);
    if (!path_.empty() && path_ != target_)
        RemoveFile(path_);
    path_.clear();
}

bool ReplacementFile::Write(const void* data, size_t size) {
    if (file_ == nullptr)
        return false;
    // stdio buffers: a full disk shows up here once the buffer is flushed, or at Commit.
    if (std::fwrite(data, 1, size, file_) != size) {
        if (error_ == 0)
            error_ = errno;
        return false;
    }
    return true;
}

std::string DescribeSaveError(int error) {
    switch (error) {
    case 0:
        return "The reason is not known: check the file and its folder, then try again.";
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return std::string(std::strerror(error)) + ": make room on the disk, then try again.";
    case EFBIG:
        return "The file is too large (a settings or job list file may hold at most 1 MB, and the disk or "
               "the file "
               "size limit may take less): remove or rename it, or make room, then try again.";
    case EINVAL:
        return "It is not a regular file (a folder, a device or a pipe): remove or rename it, then try "
               "again.";
    case EACCES:
    case EPERM:
    case EROFS:
        return std::string(std::strerror(error)) +
               ": you may not write the file or its folder. Change their rights, then try again.";
    case ENAMETOOLONG:
        return std::string(std::strerror(error)) + ": choose a shorter name.";
    default:
        return std::string(std::strerror(error)) + ": check the file and its folder, then try again.";
    }
}

bool ReplaceFileContent(const std::string& path, std::string_view content, int& error) {
    const std::string target = FollowSymlinks(path);
    std::error_code ec;
    const fs::file_status status = fs::status(PathOf(target), ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        error = EINVAL;
        return false;
    }
    ReplacementFile file;
    if (!file.Open(target, ".new") || !file.Write(content.data(), content.size()) || !file.Commit()) {
        error = file.Error() != 0 ? file.Error() : EIO;
        file.Discard();
        return false;
    }
    error = 0;
    return true;
}

} // namespace velmora
