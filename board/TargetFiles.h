#pragma once
// The file and memory services the job routines use, behind an interface so that tests can make
// any of them fail (a file that cannot be opened, a short read, a write error, no memory).
// StdFileSystem is the real one.
//
// A read job's image never replaces a good file until it is complete: Create writes into a file
// of this run's own beside NAME (the file a symlink NAME points to, when it is one):
// NAME.partial-PID (platform/SafeFile.h), so that two runs reading into one name never share a
// file. Only Commit moves the finished image over NAME. An image that is closed without Commit,
// or whose process ends on the way (a stop, a failed scan, a signal), is renamed NAME.partial
// and NAME keeps what it held; only a process killed outright leaves NAME.partial-PID.

#include "platform/SafeFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace velmora {

constexpr const char* kPartialSuffix = ".partial";

// One open image file. Every call reports its own failure; `ErrorText` then says why.
class IImageFile {
public:
    virtual ~IImageFile() = default;
    // Up to `size` bytes into `data`; returns how many arrived (fewer at the end or on an error).
    virtual size_t Read(void* data, size_t size) = 0;
    // All `size` bytes, or false.
    virtual bool Write(const void* data, size_t size) = 0;
    // Flushes and closes; false when buffered data could not be written. Called once (or not at
    // all after Commit). A created image closed this way is left incomplete, as NAME.partial.
    virtual bool Close() = 0;
    // A created image is complete: flush it to the disk and let it take NAME's place. False when
    // any of that failed (the image is then left as NAME.partial). For other files, Close.
    virtual bool Commit() { return Close(); }
    // A created image is complete but must not replace NAME: flush it to the disk and give it the
    // name `base` beside NAME (or `base`-2, ... when taken; NAME is left as it is). False when
    // that failed; also for files that are written in place (nothing to keep apart).
    virtual bool CommitBeside(const std::string& base) {
        (void)base;
        return false;
    }
    // The absolute path of the file that holds the image now (empty when not known).
    virtual std::string Location() const { return {}; }
    // The system's text for the last failure ("No space left on device").
    virtual std::string ErrorText() const = 0;
};

class IFileSystem {
public:
    virtual ~IFileSystem() = default;
    // Starts the image that will become `name` (see above); a device, FIFO or other file that is
    // not a regular file is written directly instead, and never renamed. nullptr when the file
    // cannot be created (the folder does not allow a new file, `name` is a folder or a file this
    // user may not write, ...), with the errno in `error`.
    virtual std::unique_ptr<IImageFile> Create(const std::string& name, int& error) = 0;
    // Opens `name` for reading and tells its length; nullptr when it cannot be opened or is not
    // a regular file (a device or FIFO has no length to check).
    virtual std::unique_ptr<IImageFile> OpenRead(const std::string& name, uint64_t& length) = 0;
    // A buffer of `size` bytes, or nullptr when the memory is not available.
    virtual std::unique_ptr<uint8_t[]> Allocate(size_t size) = 0;
};

class StdFileSystem : public IFileSystem {
public:
    std::unique_ptr<IImageFile> Create(const std::string& name, int& error) override;
    std::unique_ptr<IImageFile> OpenRead(const std::string& name, uint64_t& length) override;
    std::unique_ptr<uint8_t[]> Allocate(size_t size) override;
};

} // namespace velmora
