// The real port I/O; this file is built on x86 only, where <sys/io.h> exists.
#include "driver/linux/DirectIoBackend.h"

#include <cerrno>
#include <sys/io.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

// Thin calls into the system, with failures turned into negated errno values as IPortIo asks.
class SystemPortIo : public IPortIo {
public:
    int Ioperm(uint32_t first, uint32_t count, bool enable) override {
        // ioperm grants access to the calling thread, so register access belongs on the thread
        // that opened the port or on one that inherited its permissions.
        return ::ioperm(first, count, enable ? 1 : 0) == 0 ? 0 : -errno;
    }
    uint8_t Inb(uint16_t port) override { return ::inb(port); }
    void Outb(uint8_t value, uint16_t port) override { ::outb(value, port); }
    std::string LockFolder() override {
        struct stat st {};
        // Creating a file in a folder takes both write and search permission, so both are asked
        // for.
        if (::stat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/run/lock", W_OK | X_OK) == 0)
            return "/run/lock";
        return "/tmp";
    }
};

} // namespace

std::shared_ptr<IPortIo> MakeSystemPortIo() {
    return std::make_shared<SystemPortIo>();
}

bool DirectIoAvailable() {
    return true;
}

} // namespace velmora
