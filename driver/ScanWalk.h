#pragma once
// The scan for cables that walk the TAP pin by pin (simulated box, Linux ppdev or direct I/O,
// the recording cable, the USB adapter's pin recorder): the one walk VtkdJtagScan of the drivers,
// on the cable's own port accessors.

#include "driver/Cable.h"
#include "vtkd/kernel/vtkd_scan.h"

#include <cstdint>

namespace velmora {

// The operating system's "invalid parameter" code: EINVAL on Linux, ERROR_INVALID_PARAMETER (87)
// on Windows. A refused scan returns it.
uint32_t InvalidParameterCode();

// Walks `scan` through `io` at `port` (the scan's own port unless the cable ignores addresses):
// one port access per line change, TDO read once per sampled bit. Returns 0 with
// scan.tdoBits[0 .. bitCount-1] filled, or InvalidParameterCode() for a port of 0 or a bit count
// out of range, with no port access and tdoBits untouched.
uint32_t WalkScan(const VtkdPortAccess& io, const JtagScan& scan, uint32_t port);
inline uint32_t WalkScan(const VtkdPortAccess& io, const JtagScan& scan) {
    return WalkScan(io, scan, scan.port);
}

} // namespace velmora
