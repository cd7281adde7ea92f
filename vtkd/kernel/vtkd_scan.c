/* The fast JTAG scan. Plain C99 with no library calls, so that the NT driver can compile the
 * same file; every port access goes through the caller's accessors. */
#include "vtkd/kernel/vtkd_scan.h"

/* Marks a TdoBits entry that was not sampled. */
#define VTKD_NOT_SAMPLED 8u

uint8_t VtkdPinByte(int tdi, int tms, int tck, int ntrst) {
    uint8_t value = 0;
    if (tdi)
        value |= VTKD_TDI;
    if (tms)
        value |= VTKD_TMS;
    if (tck)
        value |= VTKD_TCK;
    if (ntrst)
        value |= VTKD_NTRST;
    return value;
}

int VtkdTdoBit(uint8_t status) {
    return (status & VTKD_TDO) ? 1 : 0;
}

void VtkdSetPins(const VtkdPortAccess* io, uint32_t port, int tdi, int tms, int tck, int ntrst) {
    io->WritePort(io->Context, port, VtkdPinByte(tdi, tms, tck, ntrst));
}

int VtkdReadTdo(const VtkdPortAccess* io, uint32_t port) {
    return VtkdTdoBit(io->ReadPort(io->Context, port + 1u));
}

/* One sample slot: TDO is valid after the falling edge that presented it and before the
 * rising edge that shifts it out; unmarked bits cost no read (reads are the slow accesses). */
static void VtkdSample(const VtkdPortAccess* io, JtagScanRequest* request, uint32_t bit) {
    if (request->SampleMask[bit])
        request->TdoBits[bit] = (uint8_t)VtkdReadTdo(io, request->Port);
    else
        request->TdoBits[bit] = VTKD_NOT_SAMPLED;
}

VtkdStatus VtkdJtagScan(const VtkdPortAccess* io, JtagScanRequest* request) {
    uint32_t port;
    uint32_t n;
    uint32_t i;
    int t;

    /* Validate everything before the first port access: a refused request leaves the port and
     * TdoBits exactly as they were. */
    if (io == 0 || request == 0 || request->Port == 0)
        return VTKD_INVALID_PARAMETER;
    n = request->BitCount;
    if (n < 2 || n > (request->IsIrScan ? 32u : (uint32_t)VTKD_MAX_BITS))
        return VTKD_INVALID_PARAMETER;
    port = request->Port;

    /* nTRST is always driven high here: the scan must never hold the TAP in reset. From the
     * resting state Select-DR-Scan, an instruction scan first moves on to Select-IR-Scan. */
    if (request->IsIrScan) {
        VtkdSetPins(io, port, 1, 1, 0, 1);
        VtkdSetPins(io, port, 1, 1, 1, 1);
    }
    /* Select-xR-Scan -> Capture-xR. */
    VtkdSetPins(io, port, 1, 0, 0, 1);
    VtkdSetPins(io, port, 1, 0, 1, 1);

    /* Bit i's rising edge shifts TdiBits[i-1] in; the edge for i = 0 moves Capture to Shift
     * (the register captures on it) and shifts nothing. */
    for (i = 0; i < n; ++i) {
        t = (i == 0) ? 1 : (request->TdiBits[i - 1] != 0);
        VtkdSetPins(io, port, t, 0, 0, 1); /* falling edge: TDO presents the next bit */
        if (i >= 1)
            VtkdSample(io, request, i - 1);
        VtkdSetPins(io, port, t, 0, 1, 1);
    }

    /* The last bit is shifted in on the move to Exit1. */
    t = request->TdiBits[n - 1] != 0;
    VtkdSetPins(io, port, t, 1, 0, 1);
    VtkdSample(io, request, n - 1);
    VtkdSetPins(io, port, t, 1, 1, 1);

    /* Exit1 -> Update (the new contents take effect) -> Select-DR-Scan, and TCK back low. */
    VtkdSetPins(io, port, 0, 1, 0, 1);
    VtkdSetPins(io, port, 0, 1, 1, 1);
    VtkdSetPins(io, port, 0, 1, 0, 1);
    VtkdSetPins(io, port, 0, 1, 1, 1);
    VtkdSetPins(io, port, 0, 1, 0, 1);
    return VTKD_SUCCESS;
}
