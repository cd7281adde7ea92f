#include "driver/linux/DirectIoBackend.h"

#include "core/Format.h"
#include "core/WindowInterfaces.h"
#include "driver/BackendChoice.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace velmora {

namespace {

// A parallel port occupies three consecutive addresses in the 16-bit I/O space.
constexpr uint32_t kPortRegisters = 3;
constexpr uint32_t kHighestBase = 0x10000u - kPortRegisters;

} // namespace

DirectIoBackend::DirectIoBackend(std::shared_ptr<IPortIo> io, const AppState& state)
    : io_(std::move(io)), state_(state) {}

DirectIoBackend::~DirectIoBackend() {
    Close();
}

bool DirectIoBackend::Open(IMessageBoxes& boxes, uint32_t& errorCode) {
    Close();
    errorCode = 0;
    auto fail = [&](uint32_t code, const std::string& text) {
        boxes.ShowMessage(MessageBoxRequest{text, "", MsgIcon::Error, MsgButtons::Ok, false});
        errorCode = code;
        return false;
    };
    if (!io_)
        return fail(ENOSYS,
                    StrPrintf("Direct I/O exists only on x86 PCs.\n\nUse the ppdev port access instead: %s "
                              "ppdev.",
                              kPortAccessOption));
    const uint32_t base = state_.PortAddress;
    if (base == 0)
        return fail(
            ENODEV,
            "No parallel-port address is set.\n\nSet the port address in the port settings, then try again.");
    if (base > kHighestBase)
        return fail(EINVAL,
                    StrPrintf("%X is not an I/O port address that direct I/O can reach (1 to %X).\n\nSet the "
                              "port address in the port settings, then try again.",
                              base, kHighestBase));

    // Before the port is touched: another run by direct I/O may be in the middle of a job on it.
    const std::string lockFile = StrPrintf("%s/velmora-port-%X.lock", io_->LockFolder().c_str(), base);
    switch (lock_.TryLock(lockFile)) {
    case FileLock::Result::Locked:
        break;
    case FileLock::Result::Busy: {
        const std::string holder = lock_.HolderPid() != 0 ? StrPrintf("process %lu", lock_.HolderPid())
                                                          : std::string("another process");
        return fail(EBUSY,
                    StrPrintf("The port at %X is in use by %s, which reaches it by direct I/O too (its lock "
                              "file is %s).\n\nWait until that run has ended, or end it, then try again.",
                              base, holder.c_str(), lockFile.c_str()));
    }
    case FileLock::Result::Failed:
        return fail(static_cast<uint32_t>(lock_.Error()),
                    StrPrintf("Direct I/O to the port at %X needs the lock file %s, which cannot be created "
                              "(%s).\n\nThe system's reason follows.",
                              base, lockFile.c_str(), std::strerror(lock_.Error())));
    }

    const int result = io_->Ioperm(base, kPortRegisters, true);
    if (result != 0) {
        lock_.Unlock();
        const int error = -result;
        if (error == EPERM)
            return fail(EPERM,
                        StrPrintf("Direct I/O to the port at %X needs root rights: the system refused access "
                                  "to the addresses %X to %X.\n\nRun the program as root, or use the ppdev "
                                  "port access (the default, %s ppdev), which needs only membership in the "
                                  "group lp.",
                                  base, base, base + kPortRegisters - 1, kPortAccessOption));
        return fail(
            static_cast<uint32_t>(error),
            StrPrintf("Direct I/O to the port at %X failed: the system refused access to the addresses %X to "
                      "%X.\n\nThe system's reason follows.",
                      base, base, base + kPortRegisters - 1));
    }
    base_ = base;
    open_ = true;
    return true;
}

void DirectIoBackend::Close() {
    if (!open_)
        return;
    io_->Ioperm(base_, kPortRegisters, false);
    lock_.Unlock();
    open_ = false;
}

std::string DirectIoBackend::Describe() const {
    return open_ ? StrPrintf("direct I/O at %X", base_) : std::string("direct I/O");
}

int DirectIoBackend::WriteRegister(PortRegister reg, uint8_t value) {
    io_->Outb(value, static_cast<uint16_t>(base_ + static_cast<uint32_t>(reg)));
    return 0;
}

int DirectIoBackend::ReadRegister(PortRegister reg, uint8_t& value) {
    value = io_->Inb(static_cast<uint16_t>(base_ + static_cast<uint32_t>(reg)));
    return 0;
}

} // namespace velmora
