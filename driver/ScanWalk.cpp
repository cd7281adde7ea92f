#include "driver/ScanWalk.h"

#include "core/SystemCodes.h"

#include <cstring>

namespace velmora {

uint32_t InvalidParameterCode() {
    return kSysInvalidParameter;
}

uint32_t WalkScan(const VtkdPortAccess& io, const JtagScan& scan, uint32_t port) {
    // The walk takes the drivers' record; only the entries in use are carried in and out.
    if (scan.bitCount > VTKD_MAX_BITS || scan.tdiBits == nullptr || scan.sampleMask == nullptr ||
        scan.tdoBits == nullptr)
        return InvalidParameterCode();
    JtagScanRequest request{};
    request.IsIrScan = scan.reg == ScanRegister::Instruction ? 1 : 0;
    request.BitCount = scan.bitCount;
    request.Port = port;
    std::memcpy(request.TdiBits, scan.tdiBits, scan.bitCount);
    std::memcpy(request.SampleMask, scan.sampleMask, scan.bitCount);
    if (VtkdJtagScan(&io, &request) != VTKD_SUCCESS)
        return InvalidParameterCode();
    std::memcpy(scan.tdoBits, request.TdoBits, scan.bitCount);
    return 0;
}

} // namespace velmora
