#include "driver/linux/RegisterBackend.h"

#include "driver/PortRequest.h"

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

uint32_t RegisterBackend::Perform(uint32_t requestCode, void* record, size_t size) {
    if (!IsOpen())
        return EBADF;
    if (record == nullptr)
        return InvalidParameterCode();

    if (requestCode == IOCTL_VTKD_WRITE_PORT || requestCode == IOCTL_VTKD_READ_PORT) {
        if (size < sizeof(PortIoRequest))
            return InvalidParameterCode();
        PortIoRequest r;
        std::memcpy(&r, record, sizeof r);
        PortRegister reg{};
        if (!RegisterAt(r.Port, reg))
            return ENXIO;
        if (requestCode == IOCTL_VTKD_WRITE_PORT) {
            if (reg == PortRegister::Status)
                return InvalidParameterCode();
            return static_cast<uint32_t>(WriteRegister(reg, static_cast<uint8_t>(r.Value & 0xFFu)));
        }
        uint8_t value = 0;
        if (const int error = ReadRegister(reg, value))
            return static_cast<uint32_t>(error);
        r.Value = (r.Value & 0xFFFFFF00u) | value;
        std::memcpy(record, &r, sizeof r);
        return 0;
    }

    if (requestCode == IOCTL_VTKD_JTAG_SCAN && size >= sizeof(JtagScanRequest)) {
        uint32_t port = 0;
        std::memcpy(&port, static_cast<const uint8_t*>(record) + offsetof(JtagScanRequest, Port), sizeof port);
        // Port 0 is left to the scan's own validation (invalid parameter); any other address
        // than ours is not this port.
        if (port != 0 && port != Base())
            return ENXIO;
    }
    scanError_ = 0;
    const uint32_t code = ServePortRequest(io_, requestCode, record, size);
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
