/* The fast JTAG scan, shared by every port back end (and compiled into the NT driver): walks the
 * TAP from Select-DR-Scan through one whole instruction or data scan and back, with one port
 * access per line change. The caller supplies the port accessors. */
#ifndef VTKD_SCAN_H
#define VTKD_SCAN_H

#include "vtkd/kernel/vtkd_requests.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*VtkdWritePortFn)(void* context, uint32_t port, uint8_t value);
typedef uint8_t (*VtkdReadPortFn)(void* context, uint32_t port);

typedef struct VtkdPortAccess {
    VtkdWritePortFn WritePort;
    VtkdReadPortFn ReadPort;
    void* Context;
} VtkdPortAccess;

typedef enum VtkdStatus {
    VTKD_SUCCESS = 0,
    VTKD_INVALID_PARAMETER = 1 /* Port 0 or BitCount out of range; nothing was touched */
} VtkdStatus;

/* One data-register byte: 0x04 if tdi, 0x01 if tms, 0x02 if tck, 0x08 if ntrst. */
void VtkdSetPins(const VtkdPortAccess* io, uint32_t port, int tdi, int tms, int tck, int ntrst);
/* Bit 4 of the status register at port + 1. */
int VtkdReadTdo(const VtkdPortAccess* io, uint32_t port);
/* The whole scan, in place, from and back to Select-DR-Scan with TCK low: fills
 * TdoBits[0 .. BitCount-1] (8 for bits whose SampleMask entry is 0). Port 0, or BitCount outside
 * 2..32 (instruction scan) or 2..255 (data scan), is refused before any port access. */
VtkdStatus VtkdJtagScan(const VtkdPortAccess* io, JtagScanRequest* request);

#ifdef __cplusplus
}
#endif

#endif /* VTKD_SCAN_H */
