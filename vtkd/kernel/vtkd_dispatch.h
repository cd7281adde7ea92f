/* The checks both kernel drivers make on every request before they act on it: the lengths of the
 * record each code takes, and the port addresses a request may reach. The device writes and
 * reads I/O ports in kernel mode, so it accepts only addresses a parallel port can have: never
 * the PC's fixed system ports (0x000-0x0FF: interrupt and DMA controllers, timer, keyboard
 * controller and reset line) nor the PCI configuration ports (0xCF8-0xCFF), and nothing above
 * the 16-bit I/O space. Plain C so that the NT driver can compile it. */
#ifndef VTKD_DISPATCH_H
#define VTKD_DISPATCH_H

#include "vtkd/kernel/vtkd_requests.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a request code takes and gives back, in bytes. */
typedef struct VtkdRequestShape {
    uint32_t InLength;   /* the record the driver reads: the input must be at least this long */
    uint32_t OutMinimum; /* the output buffer must be at least this long */
    uint32_t Returned;   /* the bytes the request reports as output on success */
} VtkdRequestShape;

/* The shape of `code`; 0 for a code the drivers do not know (then `shape` is untouched). */
int VtkdShapeOf(uint32_t code, VtkdRequestShape* shape);

/* 1 when `port` is an address a parallel port can have: 0x100-0xFFFF without 0xCF8-0xCFF. */
int VtkdPortAllowed(uint32_t port);

/* 1 when every port that the request in `record` (at least InLength bytes for `code`) would reach
 * is allowed: Port for the byte requests, Port and Port + 1 for a scan; 1 for identify. */
int VtkdRequestPortsAllowed(uint32_t code, const void* record);

#ifdef __cplusplus
}
#endif

#endif /* VTKD_DISPATCH_H */
