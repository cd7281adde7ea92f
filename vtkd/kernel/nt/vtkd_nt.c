/* vtkd.sys: the NT kernel driver. It creates the device "\Device\vtkd" with the link
 * "\DosDevices\vtkd" (user mode opens "\\.\vtkd") and answers the four request codes of
 * vtkd_requests.h: identify, port byte write, port byte read and the whole JTAG scan, which is
 * the shared VtkdJtagScan over the HAL port accessors. Every request completes in its routine.
 *
 * Every request names the ports it reaches; only a parallel port's addresses are accepted, so the
 * device cannot reach the PC's system or PCI configuration ports (vtkd_dispatch.h).
 *
 * Whoever can open the device can write a parallel port, so the device opens for SYSTEM and the
 * Administrators group only: it is created with FILE_DEVICE_SECURE_OPEN (the check also covers
 * names below the device) and gets its DACL before the link makes it reachable; if the DACL
 * cannot be set, the driver does not load.
 *
 * Built with VTKD_PORT_MODEL defined, the port accessors drive a cable-and-TAP model inside the
 * driver instead of the HAL (a test build for systems where port I/O reaches no hardware). Built
 * with VTKD_REFUSE_SECURITY defined, the security step always fails (a test build that shows the
 * driver refusing to load). */
#include <ntifs.h>

#include "vtkd/kernel/vtkd_dispatch.h"
#include "vtkd/kernel/vtkd_scan.h"
#ifdef VTKD_PORT_MODEL
#include "vtkd/kernel/vtkd_port_model.h"
#endif

#define VTKD_DEVICE_NAME L"\\Device\\vtkd"
#define VTKD_LINK_NAME L"\\DosDevices\\vtkd"

/* The build names this string (and only the test build carries it), so a check of the shipped
 * program can tell which driver it carries. */
#if defined(VTKD_PORT_MODEL)
const char VtkdBuildKind[] = "vtkd build: port model (test only)";
#elif defined(VTKD_REFUSE_SECURITY)
const char VtkdBuildKind[] = "vtkd build: refuses to load (test only)";
#else
const char VtkdBuildKind[] = "vtkd build: hardware ports";
#endif

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);
static NTSTATUS NTAPI VtkdCreateClose(PDEVICE_OBJECT device, PIRP irp);
static NTSTATUS NTAPI VtkdDeviceControl(PDEVICE_OBJECT device, PIRP irp);
static VOID NTAPI VtkdUnload(PDRIVER_OBJECT driver);

#ifdef VTKD_PORT_MODEL
static VtkdPortModel VtkdModel;
static const VtkdPortAccess VtkdPorts = {VtkdPortModelWrite, VtkdPortModelRead, &VtkdModel};
#else
/* Port addresses are full 32-bit I/O addresses; the HAL takes them as pointers. */
static void VtkdHalWrite(void* context, uint32_t port, uint8_t value) {
    (void)context;
    WRITE_PORT_UCHAR((PUCHAR)(ULONG_PTR)port, value);
}

static uint8_t VtkdHalRead(void* context, uint32_t port) {
    (void)context;
    return READ_PORT_UCHAR((PUCHAR)(ULONG_PTR)port);
}

static const VtkdPortAccess VtkdPorts = {VtkdHalWrite, VtkdHalRead, 0};
#endif

/* The two well-known SIDs, built here rather than taken from SeExports: they are fixed
 * (S-1-5-18 and S-1-5-32-544), and so the driver does not depend on a kernel that fills
 * SeExports. */
typedef struct VtkdSid {
    UCHAR Revision;
    UCHAR SubAuthorityCount;
    UCHAR IdentifierAuthority[6];
    ULONG SubAuthority[2];
} VtkdSid;

static const VtkdSid VtkdSystemSid = {1, 1, {0, 0, 0, 0, 0, 5}, {18, 0}};
static const VtkdSid VtkdAdminsSid = {1, 2, {0, 0, 0, 0, 0, 5}, {32, 544}};

/* Room for an ACL with two ACEs for those SIDs (12 and 16 bytes); a ULONG array keeps it
 * aligned as an ACL must be. */
#define VTKD_ACL_ROOM 32

/* Gives the device the DACL "SYSTEM: all access, Administrators: all access", nothing else. */
static NTSTATUS VtkdRestrictDevice(PDEVICE_OBJECT device) {
    SECURITY_DESCRIPTOR descriptor;
    ULONG aclBuffer[VTKD_ACL_ROOM];
    PACL acl = (PACL)aclBuffer;
    PSID system = (PSID)&VtkdSystemSid;
    PSID admins = (PSID)&VtkdAdminsSid;
    ULONG aclLength;
    HANDLE handle = 0;
    NTSTATUS status;

    aclLength = (ULONG)sizeof(ACL) + 2u * (ULONG)FIELD_OFFSET(ACCESS_ALLOWED_ACE, SidStart) +
                RtlLengthSid(system) + RtlLengthSid(admins);
    if (aclLength > sizeof aclBuffer)
        return STATUS_BUFFER_TOO_SMALL;

    status = RtlCreateSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    if (NT_SUCCESS(status))
        status = RtlCreateAcl(acl, aclLength, ACL_REVISION);
    if (NT_SUCCESS(status))
        status = RtlAddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, system);
    if (NT_SUCCESS(status))
        status = RtlAddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, admins);
    if (NT_SUCCESS(status))
        status = RtlSetDaclSecurityDescriptor(&descriptor, TRUE, acl, FALSE);
    if (NT_SUCCESS(status))
        status = ObOpenObjectByPointer(device, OBJ_KERNEL_HANDLE, 0, WRITE_DAC, 0, KernelMode, &handle);
    if (NT_SUCCESS(status)) {
        /* The object manager keeps its own copy: the descriptor and ACL may live on the stack. */
        status = ZwSetSecurityObject(handle, DACL_SECURITY_INFORMATION, &descriptor);
#ifdef VTKD_REFUSE_SECURITY
        status = STATUS_ACCESS_DENIED; /* test build: the step fails, the driver must not load */
#endif
        ZwClose(handle);
    }
    return status;
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    UNICODE_STRING deviceName;
    UNICODE_STRING linkName;
    PDEVICE_OBJECT device = 0;
    NTSTATUS status;

    (void)registryPath;
#ifdef VTKD_PORT_MODEL
    VtkdPortModelReset(&VtkdModel);
#endif
    RtlInitUnicodeString(&deviceName, VTKD_DEVICE_NAME);
    RtlInitUnicodeString(&linkName, VTKD_LINK_NAME);

    status =
        IoCreateDevice(driver, 0, &deviceName, FILE_DEVICE_UNKNOWN, FILE_DEVICE_SECURE_OPEN, FALSE, &device);
    if (!NT_SUCCESS(status))
        return status;
    /* Fail closed: a device that anyone could open must not become reachable. */
    status = VtkdRestrictDevice(device);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(device);
        return status;
    }
    status = IoCreateSymbolicLink(&linkName, &deviceName);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(device);
        return status;
    }

    driver->DriverUnload = VtkdUnload;
    driver->MajorFunction[IRP_MJ_CREATE] = VtkdCreateClose;
    driver->MajorFunction[IRP_MJ_CLOSE] = VtkdCreateClose;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = VtkdDeviceControl;
    return STATUS_SUCCESS;
}

static NTSTATUS NTAPI VtkdCreateClose(PDEVICE_OBJECT device, PIRP irp) {
    (void)device;
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

/* Buffered requests: the system buffer holds the caller's input and is as long as the longer of
 * the two buffers; what lies beyond the input was never written by anyone, so a request whose
 * input is shorter than its record is refused, and only the bytes of the record the request gives
 * back are reported (the system copies that many to the caller). Every port a request would reach
 * is checked first (vtkd_dispatch.h). */
static NTSTATUS NTAPI VtkdDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    const ULONG inLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    const ULONG outLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    VtkdRequestShape shape;
    void* buffer = irp->AssociatedIrp.SystemBuffer;
    NTSTATUS status = STATUS_SUCCESS;

    (void)device;
    if (!VtkdShapeOf(code, &shape))
        status = STATUS_INVALID_PARAMETER;
    else if (outLength < shape.OutMinimum || inLength < shape.InLength)
        status = STATUS_BUFFER_TOO_SMALL;
    else if (buffer == 0)
        status = STATUS_INVALID_PARAMETER;
    else if (!VtkdRequestPortsAllowed(code, buffer))
        status = STATUS_INVALID_PARAMETER;
    else if (code == IOCTL_VTKD_IDENTIFY)
        *(ULONG*)buffer = 2;
    else if (code == IOCTL_VTKD_JTAG_SCAN)
        status = VtkdJtagScan(&VtkdPorts, (JtagScanRequest*)buffer) == VTKD_SUCCESS
                     ? STATUS_SUCCESS
                     : STATUS_INVALID_PARAMETER;
    else if (code == IOCTL_VTKD_WRITE_PORT) {
        PortIoRequest* r = (PortIoRequest*)buffer;
        VtkdPorts.WritePort(VtkdPorts.Context, r->Port, (uint8_t)(r->Value & 0xFFu));
    } else {
        PortIoRequest* r = (PortIoRequest*)buffer;
        r->Value = (r->Value & 0xFFFFFF00u) | VtkdPorts.ReadPort(VtkdPorts.Context, r->Port);
    }

    irp->IoStatus.Status = status;
    irp->IoStatus.Information = NT_SUCCESS(status) ? shape.Returned : 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

static VOID NTAPI VtkdUnload(PDRIVER_OBJECT driver) {
    UNICODE_STRING linkName;
    RtlInitUnicodeString(&linkName, VTKD_LINK_NAME);
    IoDeleteDevice(driver->DeviceObject);
    IoDeleteSymbolicLink(&linkName);
}
