#pragma once
// The few system calls the Linux port back ends make, behind an interface so that tests run them
// against a fake kernel and never touch a real /dev/parport or the I/O permission bitmap.
// Every call returns its result (>= 0) or a negated errno; nothing reads the global errno.

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

// What fstat says about an open file, as far as the ppdev back end needs it.
struct DeviceNumber {
    bool isCharDevice = false;
    unsigned major = 0;
    unsigned minor = 0;
};

class ILinuxSys {
public:
    virtual ~ILinuxSys() = default;

    // open(2) with O_RDWR | O_CLOEXEC | O_NOCTTY: a file descriptor, or -errno.
    virtual int OpenDevice(const std::string& path) = 0;
    // ioctl(2): 0 (or the call's non-negative result), or -errno.
    virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual int Close(int fd) = 0;
    // fstat(2) on an open descriptor: 0 and `number` filled, or -errno.
    virtual int Stat(int fd, DeviceNumber& number) = 0;

    // The whole text of a /proc or /sys file; false when it cannot be read.
    virtual bool ReadTextFile(const std::string& path, std::string& text) = 0;
    // The names in a directory (without "." and ".."); empty when it does not exist.
    virtual std::vector<std::string> ListDirectory(const std::string& path) = 0;
    virtual bool PathExists(const std::string& path) = 0;
};

// The running kernel.
class RealLinuxSys : public ILinuxSys {
public:
    int OpenDevice(const std::string& path) override;
    int Ioctl(int fd, unsigned long request, void* argument) override;
    int Close(int fd) override;
    int Stat(int fd, DeviceNumber& number) override;
    bool ReadTextFile(const std::string& path, std::string& text) override;
    std::vector<std::string> ListDirectory(const std::string& path) override;
    bool PathExists(const std::string& path) override;
};

// x86 port I/O for the direct back end: ioperm(2) and the in/out instructions.
class IPortIo {
public:
    virtual ~IPortIo() = default;
    // ioperm(2) for `count` ports from `first`: 0, or -errno (EPERM without root rights).
    virtual int Ioperm(uint32_t first, uint32_t count, bool enable) = 0;
    virtual uint8_t Inb(uint16_t port) = 0;
    virtual void Outb(uint8_t value, uint16_t port) = 0;
    // The folder that holds the lock files of the ports in use by direct I/O: /run/lock where
    // it can be written, else /tmp.
    virtual std::string LockFolder() = 0;
};

} // namespace velmora
