// The real port I/O; this file is built on x86 only, where <sys/io.h> exists.
#include "driver/linux/DirectIoBackend.h"

#include <cerrno>
#include <sys/io.h>

namespace velmora {

namespace {

class SystemPortIo : public IPortIo {
public:
    int Ioperm(uint32_t first, uint32_t count, bool enable) override {
        return ::ioperm(first, count, enable ? 1 : 0) == 0 ? 0 : -errno;
    }
    uint8_t Inb(uint16_t port) override { return ::inb(port); }
    void Outb(uint8_t value, uint16_t port) override { ::outb(value, port); }
};

} // namespace

std::shared_ptr<IPortIo> MakeSystemPortIo() { return std::make_shared<SystemPortIo>(); }

bool DirectIoAvailable() { return true; }

} // namespace velmora
