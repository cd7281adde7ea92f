/* The 9x driver's dispatch: the same scan as every other back end, over the port instructions
 * of the VMM layer. Every request the program sends is overlapped, and the driver signals its
 * end through the event in the overlapped record, since VWIN32 waits for that event. */
#include "vtkd/kernel/vxd/vtkd_vxd.h"

#include "vtkd/kernel/vtkd_dispatch.h"
#include "vtkd/kernel/vtkd_scan.h"

const VtkdDdb VTKD_DDB = {
    0,                        /* Next: filled by the VMM */
    0x040A,                   /* driver kit 4.10 */
    VTKD_UNDEFINED_DEVICE_ID, /* no fixed device id */
    1,
    0, /* driver version 1.0 */
    0, /* no flags */
    {'V', 'T', 'K', 'D', ' ', ' ', ' ', ' '},
    VTKD_UNDEFINED_INIT_ORDER, /* no fixed initialisation order */
    VtkdControl,
    0,
    0, /* no V86 or protected-mode entry points */
    0,
    0,
    0, /* their addresses, reference data */
    0,
    0,           /* no service table */
    0,           /* no Win32 service table */
    0x76657250u, /* the markers "Prev", "Rsv1" to "Rsv3" */
    (uint32_t)sizeof(VtkdDdb),
    0x31767352u,
    0x32767352u,
    0x33767352u,
};

/* The 9x port instructions take 16-bit addresses: the driver uses the low 16 bits of Port, which
 * the request checks have limited to 0xFFFF. */
static void VtkdVxdWrite(void* context, uint32_t port, uint8_t value) {
    (void)context;
    VtkdVmmOutByte((uint16_t)(port & 0xFFFFu), value);
}

static uint8_t VtkdVxdRead(void* context, uint32_t port) {
    (void)context;
    return VtkdVmmInByte((uint16_t)(port & 0xFFFFu));
}

static const VtkdPortAccess VtkdVxdPorts = {VtkdVxdWrite, VtkdVxdRead, 0};

/* Signals the end of the request. A request without an overlapped record has no event to signal
 * (the program always sends one). */
static void VtkdComplete(const VtkdDiocParams* params) {
    if (params->lpoOverlapped != 0)
        VtkdVmmDiocCompletion(params->lpoOverlapped[0]);
}

uint32_t VtkdW32DeviceIoControl(uint32_t code, VtkdDiocParams* params) {
    VtkdRequestShape shape;
    uint32_t result = VTKD_ERROR_SUCCESS;
    uint8_t* buffer;

    if (code == VTKD_DIOC_OPEN || code == VTKD_DIOC_CLOSEHANDLE)
        return VTKD_ERROR_SUCCESS;
    if (!VtkdShapeOf(code, &shape))
        return VTKD_ERROR_NOT_SUPPORTED;
    /* The record is read and written in place in ring 0: a missing or short buffer would let a
     * caller have the driver read or write past its own memory, so it is refused untouched. The
     * program passes one record as both buffers; the input must hold the whole record too. */
    buffer = (uint8_t*)params->lpvOutBuffer;
    if (buffer == 0 || params->cbOutBuffer < shape.OutMinimum || params->cbInBuffer < shape.InLength)
        return VTKD_ERROR_INSUFFICIENT_BUFFER;
    /* Only a parallel port's addresses, checked on the full 32-bit Port (vtkd_dispatch.h); a
     * refusal completes as a refused scan does. */
    if (!VtkdRequestPortsAllowed(code, buffer)) {
        result = VTKD_ERROR_INVALID_PARAMETER;
    } else if (code == IOCTL_VTKD_IDENTIFY) {
        *(uint32_t*)buffer = 2;
    } else if (code == IOCTL_VTKD_JTAG_SCAN) {
        if (VtkdJtagScan(&VtkdVxdPorts, (JtagScanRequest*)buffer) != VTKD_SUCCESS)
            result = VTKD_ERROR_INVALID_PARAMETER;
    } else if (code == IOCTL_VTKD_WRITE_PORT) {
        const PortIoRequest* r = (const PortIoRequest*)buffer;
        VtkdVxdWrite(0, r->Port, (uint8_t)(r->Value & 0xFFu));
    } else {
        PortIoRequest* r = (PortIoRequest*)buffer;
        r->Value = (r->Value & 0xFFFFFF00u) | VtkdVxdRead(0, r->Port);
    }
    /* The bytes the request gives back: none for a refusal or a port write. */
    if (params->lpcbBytesReturned != 0)
        *params->lpcbBytesReturned = result == VTKD_ERROR_SUCCESS ? shape.Returned : 0;
    VtkdComplete(params);
    return result;
}

uint32_t VtkdControl(uint32_t message, VtkdDiocParams* params) {
    switch (message) {
    case VTKD_W32_DEVICEIOCONTROL:
        return params != 0 ? VtkdW32DeviceIoControl(params->dwIoControlCode, params)
                           : VTKD_ERROR_INVALID_PARAMETER;
    case VTKD_SYS_DYNAMIC_DEVICE_INIT:
    case VTKD_SYS_DYNAMIC_DEVICE_EXIT:
    default:
        return VTKD_ERROR_SUCCESS;
    }
}
