#include "target/TargetFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>

namespace velmora {

namespace {

class StdImageFile : public IImageFile {
public:
    explicit StdImageFile(std::FILE* file) : file_(file) {}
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
    std::string ErrorText() const override { return error_ != 0 ? std::strerror(error_) : "unknown error"; }

private:
    std::FILE* file_;
    int error_ = 0;
};

} // namespace

std::unique_ptr<IImageFile> StdFileSystem::Create(const std::string& name) {
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr)
        return nullptr;
    return std::make_unique<StdImageFile>(file);
}

std::unique_ptr<IImageFile> StdFileSystem::OpenRead(const std::string& name, uint64_t& length) {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr)
        return nullptr;
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
        // A folder opens for reading on some systems but holds no image.
        std::fclose(file);
        return nullptr;
    }
    length = static_cast<uint64_t>(info.st_size);
    return std::make_unique<StdImageFile>(file);
}

std::unique_ptr<uint8_t[]> StdFileSystem::Allocate(size_t size) {
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]);
}

} // namespace velmora
