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

/* The cable's wiring, the one description for the drivers and the program: on the data register
 * (base address) bit 0 TMS, bit 1 TCK, bit 2 TDI, bit 3 nTRST (active low), bits 4..7 always 0;
 * TDO comes back on bit 4 of the status register (base address + 1). No line is inverted. */
#define VTKD_TMS 0x01u
#define VTKD_TCK 0x02u
#define VTKD_TDI 0x04u
#define VTKD_NTRST 0x08u
#define VTKD_TDO 0x10u

/* The data-register byte for the four line levels (each nonzero for high). */
uint8_t VtkdPinByte(int tdi, int tms, int tck, int ntrst);
/* TDO as 0 or 1 from a status-register byte. */
int VtkdTdoBit(uint8_t status);
/* Writes VtkdPinByte(tdi, tms, tck, ntrst) to the data register. */
void VtkdSetPins(const VtkdPortAccess* io, uint32_t port, int tdi, int tms, int tck, int ntrst);
/* VtkdTdoBit of the status register at port + 1. */
int VtkdReadTdo(const VtkdPortAccess* io, uint32_t port);
/* The whole scan, in place, from and back to Select-DR-Scan with TCK low: fills
 * TdoBits[0 .. BitCount-1] (8 for bits whose SampleMask entry is 0). Port 0, or BitCount outside
 * 2..32 (instruction scan) or 2..255 (data scan), is refused before any port access. */
VtkdStatus VtkdJtagScan(const VtkdPortAccess* io, JtagScanRequest* request);

#ifdef __cplusplus
}
#endif

#endif /* VTKD_SCAN_H */
