#pragma once
// The file and memory services the job routines use, behind an interface so that tests can make
// any of them fail (a file that cannot be opened, a short read, a write error, no memory).
// StdFileSystem is the real one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace velmora {

// One open image file. Every call reports its own failure; `ErrorText` then says why.
class IImageFile {
public:
    virtual ~IImageFile() = default;
    // Up to `size` bytes into `data`; returns how many arrived (fewer at the end or on an error).
    virtual size_t Read(void* data, size_t size) = 0;
    // All `size` bytes, or false.
    virtual bool Write(const void* data, size_t size) = 0;
    // Flushes and closes; false when buffered data could not be written. Called once.
    virtual bool Close() = 0;
    // The system's text for the last failure ("No space left on device").
    virtual std::string ErrorText() const = 0;
};

class IFileSystem {
public:
    virtual ~IFileSystem() = default;
    // Creates `name` for writing, truncating an existing file; nullptr when that fails.
    virtual std::unique_ptr<IImageFile> Create(const std::string& name) = 0;
    // Opens `name` for reading and tells its length; nullptr when it cannot be opened.
    virtual std::unique_ptr<IImageFile> OpenRead(const std::string& name, uint64_t& length) = 0;
    // A buffer of `size` bytes, or nullptr when the memory is not available.
    virtual std::unique_ptr<uint8_t[]> Allocate(size_t size) = 0;
};

class StdFileSystem : public IFileSystem {
public:
    std::unique_ptr<IImageFile> Create(const std::string& name) override;
    std::unique_ptr<IImageFile> OpenRead(const std::string& name, uint64_t& length) override;
    std::unique_ptr<uint8_t[]> Allocate(size_t size) override;
};

} // namespace velmora
