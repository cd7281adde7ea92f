#include "driver/linux/RegisterBackend.h"

#include "driver/ScanWalk.h"

#include <cerrno>
#include <cstring>

namespace velmora {

RegisterBackend::RegisterBackend() : io_{&WriteThunk, &ReadThunk, this} {}

bool RegisterBackend::RegisterAt(uint32_t port, PortRegister& reg) const {
    const uint64_t base = Base();
    if (port < base || port > base + 2u)
        return false;
    reg = static_cast<PortRegister>(port - base);
    return true;
}

uint32_t RegisterBackend::SetPins(uint32_t port, uint8_t pins) {
    if (!IsOpen())
        return EBADF;
    PortRegister reg{};
    if (!RegisterAt(port, reg) || reg != PortRegister::Data)
        return ENXIO;
    return static_cast<uint32_t>(WriteRegister(reg, pins));
}

uint32_t RegisterBackend::SampleTdo(uint32_t port, uint8_t& status) {
    if (!IsOpen())
        return EBADF;
    PortRegister reg{};
    if (!RegisterAt(port, reg) || reg != PortRegister::Status)
        return ENXIO;
    uint8_t value = 0;
    if (const int error = ReadRegister(reg, value))
        return static_cast<uint32_t>(error);
    status = value;
    return 0;
}

uint32_t RegisterBackend::Scan(const JtagScan& scan) {
    if (!IsOpen())
        return EBADF;
    // Port 0 is left to the scan's own validation (invalid parameter); any other address than
    // ours is not this port.
    if (scan.port != 0 && scan.port != Base())
        return ENXIO;
    scanError_ = 0;
    const uint32_t code = WalkScan(io_, scan);
    if (code == 0 && scanError_ != 0)
        return static_cast<uint32_t>(scanError_);
    return code;
}

void RegisterBackend::WriteThunk(void* context, uint32_t port, uint8_t value) {
    auto* self = static_cast<RegisterBackend*>(context);
    PortRegister reg{};
    // After one refused access the rest of the scan would only repeat the failure.
    if (self->scanError_ != 0 || !self->RegisterAt(port, reg)) {
        if (self->scanError_ == 0)
            self->scanError_ = ENXIO;
        return;
    }
    self->scanError_ = self->WriteRegister(reg, value);
}

uint8_t RegisterBackend::ReadThunk(void* context, uint32_t port) {
    auto* self = static_cast<RegisterBackend*>(context);
    PortRegister reg{};
    uint8_t value = 0;
    if (self->scanError_ != 0 || !self->RegisterAt(port, reg)) {
        if (self->scanError_ == 0)
            self->scanError_ = ENXIO;
        return 0;
    }
    self->scanError_ = self->ReadRegister(reg, value);
    return value;
}

} // namespace velmora
