/* The request checks of both kernel drivers. Plain C99 with no library calls. */
#include "vtkd/kernel/vtkd_dispatch.h"

/* The PC's fixed system ports and the PCI configuration ports. */
#define VTKD_SYSTEM_PORTS_END 0x100u
#define VTKD_PCI_CONFIG_FIRST 0xCF8u
#define VTKD_PCI_CONFIG_LAST 0xCFFu
#define VTKD_LAST_IO_PORT 0xFFFFu

int VtkdShapeOf(uint32_t code, VtkdRequestShape* shape) {
    switch (code) {
    case IOCTL_VTKD_IDENTIFY:
        /* Takes nothing; writes the 32-bit value 2. */
        shape->InLength = 0;
        shape->OutMinimum = 4;
        shape->Returned = 4;
        return 1;
    case IOCTL_VTKD_JTAG_SCAN:
        /* Reads the whole record and gives it back with its TdoBits filled. */
        shape->InLength = (uint32_t)sizeof(JtagScanRequest);
        shape->OutMinimum = (uint32_t)sizeof(JtagScanRequest);
        shape->Returned = (uint32_t)sizeof(JtagScanRequest);
        return 1;
    case IOCTL_VTKD_WRITE_PORT:
        /* Reads the record, writes nothing back. */
        shape->InLength = (uint32_t)sizeof(PortIoRequest);
        shape->OutMinimum = (uint32_t)sizeof(PortIoRequest);
        shape->Returned = 0;
        return 1;
    case IOCTL_VTKD_READ_PORT:
        /* Reads the record and gives it back with the byte read in Value. */
        shape->InLength = (uint32_t)sizeof(PortIoRequest);
        shape->OutMinimum = (uint32_t)sizeof(PortIoRequest);
        shape->Returned = (uint32_t)sizeof(PortIoRequest);
        return 1;
    default:
        return 0;
    }
}

int VtkdPortAllowed(uint32_t port) {
    if (port < VTKD_SYSTEM_PORTS_END || port > VTKD_LAST_IO_PORT)
        return 0;
    return port < VTKD_PCI_CONFIG_FIRST || port > VTKD_PCI_CONFIG_LAST;
}

int VtkdRequestPortsAllowed(uint32_t code, const void* record) {
    switch (code) {
    case IOCTL_VTKD_JTAG_SCAN: {
        /* The scan writes the data register and reads the status register after it. */
        const uint32_t port = ((const JtagScanRequest*)record)->Port;
        return VtkdPortAllowed(port) && VtkdPortAllowed(port + 1u);
    }
    case IOCTL_VTKD_WRITE_PORT:
    case IOCTL_VTKD_READ_PORT:
        return VtkdPortAllowed(((const PortIoRequest*)record)->Port);
    default:
        return 1;
    }
}
