#pragma once
// What a port-access driver does with one request, for back ends that reach the port bytes
// themselves (simulated box, Linux ppdev or direct I/O, the recording back end): the same
// answers as the kernel drivers give, with the scan performed by VtkdJtagScan.

#include "vtkd/kernel/vtkd_scan.h"

#include <cstddef>
#include <cstdint>

namespace velmora {

// The operating system's "invalid parameter" code: EINVAL on Linux, ERROR_INVALID_PARAMETER (87)
// on Windows. A refused scan, an unknown request code and a record too short for its code all
// return it.
uint32_t InvalidParameterCode();

// Performs request `code` on `record` (`size` bytes, in place) through `io`:
//  IOCTL_VTKD_IDENTIFY   (>= 4 bytes)   writes the 32-bit value 2 into the first four bytes;
//  IOCTL_VTKD_WRITE_PORT (>= 8 bytes)   writes the lowest byte of Value to Port;
//  IOCTL_VTKD_READ_PORT  (>= 8 bytes)   reads Port into the lowest byte of Value, the other three
//                                       bytes unchanged;
//  IOCTL_VTKD_JTAG_SCAN  (>= 780 bytes) VtkdJtagScan; a refused scan touches neither the port
//                                       nor TdoBits.
// Returns 0, or InvalidParameterCode() with no port access and the record unchanged.
uint32_t ServePortRequest(const VtkdPortAccess& io, uint32_t code, void* record, size_t size);

} // namespace velmora
