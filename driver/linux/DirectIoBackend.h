#pragma once
// Port access by the processor's in/out instructions (x86 only), for users who run as root and
// want the last bit of speed. Open asks the kernel for the port's three addresses and nothing
// else (ioperm on base .. base + 2); Close gives them back. Chosen only when the user asks.
//
// Nothing arbitrates with the kernel's parport driver here: the user must not print while a
// job runs. Two runs by direct I/O keep apart by a lock file per port address
// (velmora-port-378.lock in IPortIo::LockFolder), held while the port is open: the second is
// refused with EBUSY, naming the process that holds the port.

#include "core/AppState.h"
#include "driver/linux/LinuxSys.h"
#include "driver/linux/RegisterBackend.h"
#include "platform/FileLock.h"

#include <memory>

namespace velmora {

class DirectIoBackend : public RegisterBackend {
public:
    // `io` is null where direct I/O does not exist; Open then explains that.
    DirectIoBackend(std::shared_ptr<IPortIo> io, const AppState& state);
    ~DirectIoBackend() override;

    DirectIoBackend(const DirectIoBackend&) = delete;
    DirectIoBackend& operator=(const DirectIoBackend&) = delete;

    bool Open(IMessageBoxes& boxes, uint32_t& errorCode) override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    std::string Describe() const override;

protected:
    uint32_t Base() const override { return base_; }
    int WriteRegister(PortRegister reg, uint8_t value) override;
    int ReadRegister(PortRegister reg, uint8_t& value) override;

private:
    std::shared_ptr<IPortIo> io_;
    const AppState& state_;
    uint32_t base_ = 0;
    bool open_ = false;
    FileLock lock_;
};

// The system's port I/O: the real ioperm/inb/outb on x86, null elsewhere.
std::shared_ptr<IPortIo> MakeSystemPortIo();
// True where <sys/io.h> exists (x86) and the real direct I/O is part of the build.
bool DirectIoAvailable();

} // namespace velmora
