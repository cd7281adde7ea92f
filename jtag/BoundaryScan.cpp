#include "jtag/BoundaryScan.h"

#include <cstring>

namespace velmora {

void BuildSampleMask(ScanBuffer& request, const CaptureSelect& select) {
    const uint32_t count = request.bitCount <= kMaxScanBits ? request.bitCount : kMaxScanBits;
    std::memset(request.sampleMask, 0, count);
    // Only a scan through the whole boundary-scan register has cells to sample.
    if (request.bitCount < static_cast<uint32_t>(kBsrLength))
        return;
    for (int cell = 0; cell < kBsrLength; ++cell)
        if (select.Has(cell))
            request.sampleMask[cell] = 1;
}

} // namespace velmora
