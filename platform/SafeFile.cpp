#include "platform/SafeFile.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <io.h>
#endif

namespace velmora {

namespace fs = std::filesystem;

std::string FollowSymlinks(const std::string& name) {
    fs::path p = name;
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
    return p.string();
}

std::string AbsolutePath(const std::string& name) {
    std::error_code ec;
    fs::path p = fs::absolute(name, ec);
    return ec ? name : p.lexically_normal().string();
}

ReplacementFile::~ReplacementFile() { Close(); }

#ifndef _WIN32

namespace {
std::string FolderOf(const std::string& path) {
    fs::path folder = fs::path(path).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}
} // namespace

bool ReplacementFile::Open(const std::string& target, const std::string& temp) {
    Close();
    error_ = 0;
    target_ = target;
    temp_ = temp;
    struct stat old {};
    const bool exists = stat(target.c_str(), &old) == 0;
    if (unlink(temp.c_str()) != 0 && errno != ENOENT) {
        error_ = errno;
        return false;
    }
    // 0666 less the umask, as any new file; an existing file's own mode below.
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
    return true;
}

bool ReplacementFile::Commit() {
    if (file_ == nullptr)
        return false;
    bool ok = std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
    if (!ok && error_ == 0)
        error_ = errno;
    if (std::fclose(file_) != 0 && ok) {
        ok = false;
        error_ = errno;
    }
    file_ = nullptr;
    if (!ok)
        return false;
    if (rename(temp_.c_str(), target_.c_str()) != 0) {
        error_ = errno;
        return false;
    }
    // The rename itself is on the disk only once the folder is: flush it too (a folder that
    // cannot be flushed on this file system is no reason to fail a finished file).
    const int folder = open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)fsync(folder);
        close(folder);
    }
    return true;
}

#else

bool ReplacementFile::Open(const std::string& target, const std::string& temp) {
    Close();
    error_ = 0;
    target_ = target;
    temp_ = temp;
    std::error_code ec;
    fs::remove(temp, ec);
    file_ = std::fopen(temp.c_str(), "wb");
    if (file_ == nullptr) {
        error_ = errno;
        return false;
    }
    return true;
}

bool ReplacementFile::Commit() {
    if (file_ == nullptr)
        return false;
    bool ok = std::fflush(file_) == 0 && _commit(_fileno(file_)) == 0;
    if (!ok && error_ == 0)
        error_ = errno;
    if (std::fclose(file_) != 0 && ok) {
        ok = false;
        error_ = errno;
    }
    file_ = nullptr;
    if (!ok)
        return false;
    std::error_code ec;
    fs::rename(temp_, target_, ec); // replaces an existing target
    if (ec) {
        error_ = ec.value();
        return false;
    }
    return true;
}

#endif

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

bool ReplacementFile::Close() {
    if (file_ == nullptr)
        return true;
    bool ok = std::fflush(file_) == 0;
    if (!ok && error_ == 0)
        error_ = errno;
    if (std::fclose(file_) != 0 && ok) {
        ok = false;
        error_ = errno;
    }
    file_ = nullptr;
    return ok;
}

void ReplacementFile::Discard() {
    Close();
    if (!temp_.empty()) {
        std::error_code ec;
        fs::remove(temp_, ec);
    }
}

bool ReplaceFileContent(const std::string& path, std::string_view content, int& error) {
    const std::string target = FollowSymlinks(path);
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        error = EINVAL;
        return false;
    }
#ifndef _WIN32
    const std::string temp = target + ".new-" + std::to_string(getpid());
#else
    const std::string temp = target + ".new";
#endif
    ReplacementFile file;
    if (!file.Open(target, temp) || !file.Write(content.data(), content.size()) || !file.Commit()) {
        error = file.Error() != 0 ? file.Error() : EIO;
        file.Discard();
        return false;
    }
    error = 0;
    return true;
}

} // namespace velmora
