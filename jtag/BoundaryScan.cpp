#include "jtag/BoundaryScan.h"

#include <cstring>

namespace velmora {

void BuildSampleMask(JtagScanRequest& request, const CaptureSelect& select) {
    const uint32_t count = request.BitCount <= VTKD_MAX_BITS ? request.BitCount : VTKD_MAX_BITS;
    std::memset(request.SampleMask, 0, count);
    // Only a scan through the whole boundary-scan register has cells to sample.
    if (request.BitCount < static_cast<uint32_t>(kBsrLength))
        return;
    for (int cell = 0; cell < kBsrLength; ++cell)
        if (select.Has(cell))
            request.SampleMask[cell] = 1;
}

} // namespace velmora
