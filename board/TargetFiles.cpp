#include "board/TargetFiles.h"

#include "platform/Utf8.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <sys/stat.h>
#include <system_error>

namespace velmora {

namespace {

std::string ErrnoText(int error) {
    return error != 0 ? std::strerror(error) : "unknown error";
}

// A file opened with stdio: a source being read, or a destination that is no regular file (a
// device or FIFO), written where it is.
class StdImageFile : public IImageFile {
public:
    StdImageFile(std::FILE* file, std::string location) : file_(file), location_(std::move(location)) {}
    ~StdImageFile() override {
        if (file_ != nullptr)
            std::fclose(file_);
    }
    StdImageFile(const StdImageFile&) = delete;
    StdImageFile& operator=(const StdImageFile&) = delete;

    size_t Read(void* data, size_t size) override {
        if (file_ == nullptr)
            return 0;
        size_t got = std::fread(data, 1, size, file_);
        if (got < size && std::ferror(file_))
            error_ = errno;
        return got;
    }
    bool Write(const void* data, size_t size) override {
        if (file_ == nullptr)
            return false;
        // stdio buffers: a full disk shows up here once the buffer is flushed, or at Close.
        if (std::fwrite(data, 1, size, file_) != size) {
            error_ = errno;
            return false;
        }
        return true;
    }
    bool Close() override {
        if (file_ == nullptr)
            return true;
        errno = 0;
        bool ok = std::fflush(file_) == 0;
        if (!ok)
            error_ = errno;
        if (std::fclose(file_) != 0 && ok) {
            ok = false;
            error_ = errno;
        }
        file_ = nullptr;
        return ok;
    }
    std::string Location() const override { return location_; }
    std::string ErrorText() const override { return ErrnoText(error_); }

private:
    std::FILE* file_;
    std::string location_;
    int error_ = 0;
};

// A read job's image: written as NAME.partial-PID, renamed over NAME by Commit, to NAME.partial
// when it ends unfinished.
class ReplacingImageFile : public IImageFile {
public:
    explicit ReplacingImageFile(std::string target) : target_(std::move(target)) {}
    bool Open() { return file_.Open(target_, kPartialSuffix, target_ + kPartialSuffix); }
    int OpenError() const { return file_.Error(); }

    size_t Read(void*, size_t) override { return 0; }
    bool Write(const void* data, size_t size) override { return file_.Write(data, size); }
    bool Close() override { return file_.Close(); }
    bool Commit() override { return file_.Commit(); }
    bool CommitBeside(const std::string& base) override { return file_.CommitBeside(base); }
    std::string Location() const override { return AbsolutePath(file_.Path()); }
    std::string ErrorText() const override { return ErrnoText(file_.Error()); }

private:
    std::string target_;
    ReplacementFile file_;
};

} // namespace

std::unique_ptr<IImageFile> StdFileSystem::Create(const std::string& name, int& error) {
    error = 0;
    // A symlink's target is the file to write, the safe way, beside the target itself.
    const std::string target = FollowSymlinks(name);
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(PathOf(target), ec);
    if (std::filesystem::is_directory(status)) {
        error = EISDIR;
        return nullptr;
    }
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        // A device or FIFO cannot be replaced by a file (a rename would move the node itself):
        // it is written in place.
        std::FILE* file = OpenFile(target, "wb");
        if (file == nullptr) {
            error = errno;
            return nullptr;
        }
        return std::make_unique<StdImageFile>(file, AbsolutePath(target));
    }
    auto file = std::make_unique<ReplacingImageFile>(target);
    if (!file->Open()) {
        error = file->OpenError();
        return nullptr;
    }
    return file;
}

std::unique_ptr<IImageFile> StdFileSystem::OpenRead(const std::string& name, uint64_t& length) {
    // Looked at before opening: opening a FIFO would wait for a writer.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(PathOf(name), ec))
        return nullptr;
    std::FILE* file = OpenFile(name, "rb");
    if (file == nullptr)
        return nullptr;
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        // A folder opens for reading on some systems but holds no image; a device or FIFO has
        // no length to check and may never end.
        std::fclose(file);
        return nullptr;
    }
    length = static_cast<uint64_t>(info.st_size);
    return std::make_unique<StdImageFile>(file, AbsolutePath(name));
}

std::unique_ptr<uint8_t[]> StdFileSystem::Allocate(size_t size) {
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]);
}

} // namespace velmora
