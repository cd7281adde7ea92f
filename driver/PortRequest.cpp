#include "driver/PortRequest.h"

#include "core/SystemCodes.h"

#include <cstring>

namespace velmora {

uint32_t InvalidParameterCode() { return kSysInvalidParameter; }

uint32_t ServePortRequest(const VtkdPortAccess& io, uint32_t code, void* record, size_t size) {
    if (record == nullptr)
        return InvalidParameterCode();
    switch (code) {
    case IOCTL_VTKD_IDENTIFY: {
        if (size < 4)
            return InvalidParameterCode();
        const uint32_t version = 2;
        std::memcpy(record, &version, sizeof version);
        return 0;
    }
    case IOCTL_VTKD_WRITE_PORT: {
        if (size < sizeof(PortIoRequest))
            return InvalidParameterCode();
        PortIoRequest r;
        std::memcpy(&r, record, sizeof r);
        io.WritePort(io.Context, r.Port, static_cast<uint8_t>(r.Value & 0xFFu));
        return 0;
    }
    case IOCTL_VTKD_READ_PORT: {
        if (size < sizeof(PortIoRequest))
            return InvalidParameterCode();
        PortIoRequest r;
        std::memcpy(&r, record, sizeof r);
        r.Value = (r.Value & 0xFFFFFF00u) | io.ReadPort(io.Context, r.Port);
        std::memcpy(record, &r, sizeof r);
        return 0;
    }
    case IOCTL_VTKD_JTAG_SCAN: {
        if (size < sizeof(JtagScanRequest))
            return InvalidParameterCode();
        // Callers pass a JtagScanRequest object, so the record is suitably aligned.
        auto* request = static_cast<JtagScanRequest*>(record);
        return VtkdJtagScan(&io, request) == VTKD_SUCCESS ? 0 : InvalidParameterCode();
    }
    default:
        return InvalidParameterCode();
    }
}

} // namespace velmora
