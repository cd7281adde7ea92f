#pragma once
// A fake kernel for the Linux port back ends: ppdev devices that behave as the real driver does
// (data, status and control ioctls refused with EINVAL until PPCLAIM; PPEXCL only before the
// claim; an exclusive claim refused with ENXIO while another driver such as lp sits on the port;
// PPRSTATUS storing exactly one byte), the /proc and /sys entries that publish the ports, and a
// port I/O layer for the direct back end. Register accesses reach an IPortHardware with their
// absolute I/O address, so tests see exactly which addresses were touched.

#include "driver/linux/LinuxSys.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace velmora::test {

class IPortHardware {
public:
    virtual ~IPortHardware() = default;
    virtual void Write(uint32_t address, uint8_t value) = 0;
    virtual uint8_t Read(uint32_t address) = 0;
};

// Hardware that logs every access and answers reads from `status`.
class RecordingHardware : public IPortHardware {
public:
    struct Access {
        bool write = false;
        uint32_t address = 0;
        uint8_t value = 0;
        bool operator==(const Access&) const = default;
    };
    void Write(uint32_t address, uint8_t value) override { log.push_back({true, address, value}); }
    uint8_t Read(uint32_t address) override {
        log.push_back({false, address, status});
        return status;
    }
    std::set<uint32_t> Addresses() const;
    std::vector<uint8_t> Written() const;

    uint8_t status = 0x7F;
    std::vector<Access> log;
};

struct FakePort {
    int number = 0;
    uint32_t base = 0;
    uint32_t upperBase = 0;
    bool publishedInSysctl = true;      // /proc/sys/dev/parport/parportN exists
    bool otherDriverRegistered = false; // lp (or another program) has registered on the port
    IPortHardware* hardware = nullptr;
};

class FakeLinuxKernel : public ILinuxSys {
public:
    FakeLinuxKernel();

    // Ports: publishes /proc/sys/dev/parport/parportN, a line in /proc/ioports and /dev/parportN.
    FakePort& AddPort(int number, uint32_t base, uint32_t upperBase = 0);
    FakePort& Port(int number) { return ports_.at(number); }
    // What the kernel lets a user without root rights see in /proc/ioports: every range 0000-0000.
    bool hideIoportAddresses = false;
    bool ppdevLoaded = true; // /sys/class/ppdev and the /dev/parportN nodes exist
    bool sysctlPresent = true;
    // An error that open(2) of this path returns (EACCES for a user outside the lp group).
    std::map<std::string, int> openErrors;
    // Other character devices (path -> major, minor), e.g. a serial port.
    std::map<std::string, std::pair<unsigned, unsigned>> otherDevices;

    // Log: every system call (open, ioctl, close, fstat), in order.
    struct Call {
        std::string name; // "open", "ioctl", "close", "stat"
        unsigned long request = 0;
        int result = 0;
    };
    std::vector<Call> calls;
    bool logCalls = true; // benchmarks count without keeping the log
    size_t callCount = 0; // every system call, logged or not
    size_t IoctlCount(unsigned long request) const;
    size_t OpenDescriptors() const { return files_.size(); }
    bool Claimed(int number) const;

    // ILinuxSys
    int OpenDevice(const std::string& path) override;
    int Ioctl(int fd, unsigned long request, void* argument) override;
    int Close(int fd) override;
    int Stat(int fd, DeviceNumber& number) override;
    bool ReadTextFile(const std::string& path, std::string& text) override;
    std::vector<std::string> ListDirectory(const std::string& path) override;
    bool PathExists(const std::string& path) override;

private:
    struct OpenFile {
        unsigned major = 0;
        unsigned minor = 0;
        bool exclusive = false;
        bool registered = false;
        bool claimed = false;
    };
    std::map<std::string, std::string> Files() const;
    int DoIoctl(OpenFile& file, unsigned long request, void* argument);
    int Log(const char* name, unsigned long request, int result);

    std::map<int, FakePort> ports_;
    std::map<int, OpenFile> files_;
    int nextFd_ = 3;
};

// Port I/O for the direct back end: ioperm grants what `root` allows; in/out reach `hardware`
// and fail the test (via `violations`) on any address without permission. The port locks are
// real lock files in a temporary folder of its own.
class FakePortIo : public IPortIo {
public:
    int Ioperm(uint32_t first, uint32_t count, bool enable) override;
    uint8_t Inb(uint16_t port) override;
    void Outb(uint8_t value, uint16_t port) override;
    // A folder of this object's own (removed with it), so that real lock files are made and
    // locked there and never in /run/lock.
    std::string LockFolder() override { return lockFolder; }

    FakePortIo();
    ~FakePortIo() override;
    FakePortIo(const FakePortIo&) = delete;
    FakePortIo& operator=(const FakePortIo&) = delete;

    std::string lockFolder;
    bool root = true;
    IPortHardware* hardware = nullptr;
    std::set<uint32_t> permitted;
    std::vector<std::string> violations;               // accesses to ports without permission
    std::vector<std::pair<uint32_t, uint32_t>> grants; // (first, count) of each granting ioperm
};

} // namespace velmora::test
