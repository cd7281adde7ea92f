/* The few Windows 9x VMM and VWIN32 services the vtkd VxD uses, as plain C declarations. In a
 * VxD these are port instructions and a VxDCall; no linker for the VxD format exists on this
 * build machine, so the driver's dispatch is built natively over this layer instead, and a test
 * supplies the services and watches what the driver asks of them. A VxD build would supply them
 * as a few lines of assembly each, together with the control-message glue that passes the
 * message and the DIOCParams pointer (EAX, ESI) to VtkdControl. */
#ifndef VTKD_VMM_STANDIN_H
#define VTKD_VMM_STANDIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Control messages the driver handles (VMM numbering). */
#define VTKD_SYS_DYNAMIC_DEVICE_INIT 0x1Bu
#define VTKD_SYS_DYNAMIC_DEVICE_EXIT 0x1Cu
#define VTKD_W32_DEVICEIOCONTROL 0x23u

/* Codes VWIN32 sends for CreateFile and CloseHandle of the device. */
#define VTKD_DIOC_OPEN 0u
#define VTKD_DIOC_CLOSEHANDLE 0xFFFFFFFFu

/* Win32 error codes a request returns. */
#define VTKD_ERROR_SUCCESS 0u
#define VTKD_ERROR_NOT_SUPPORTED 50u
#define VTKD_ERROR_INVALID_PARAMETER 87u
#define VTKD_ERROR_INSUFFICIENT_BUFFER 122u

/* VWIN32's request parameters. The pointer fields are 32 bits wide in a VxD, so on the 32-bit
 * target this is the platform's record field for field. */
typedef struct VtkdDiocParams {
    uint32_t Internal1;
    uint32_t VMHandle;
    uint32_t Internal2;
    uint32_t dwIoControlCode;
    void* lpvInBuffer;
    uint32_t cbInBuffer;
    void* lpvOutBuffer;
    uint32_t cbOutBuffer;
    uint32_t* lpcbBytesReturned;
    uint32_t* lpoOverlapped; /* VWIN32 keeps the ring-0 event handle in the record's first field */
    uint32_t hDevice;
    uint32_t tagProcess;
} VtkdDiocParams;

/* Device descriptor block (VxD_Desc_Block), exported by the driver as VTKD_DDB. */
typedef struct VtkdDdb {
    uint32_t Next;
    uint16_t SdkVersion;
    uint16_t ReqDeviceNumber;
    uint8_t DevMajorVersion;
    uint8_t DevMinorVersion;
    uint16_t Flags;
    char Name[8];
    uint32_t InitOrder;
    uint32_t (*ControlProc)(uint32_t message, VtkdDiocParams* params);
    void* V86ApiProc;
    void* PmApiProc;
    uint32_t V86ApiCsIp;
    uint32_t PmApiCsIp;
    uint32_t ReferenceData;
    void* ServiceTable;
    uint32_t ServiceTableSize;
    void* Win32ServiceTable;
    uint32_t Prev;
    uint32_t Size;
    uint32_t Reserved1;
    uint32_t Reserved2;
    uint32_t Reserved3;
} VtkdDdb;

#define VTKD_UNDEFINED_DEVICE_ID 0u
#define VTKD_UNDEFINED_INIT_ORDER 0x80000000u

/* Port instructions (in al, dx / out dx, al): 16-bit I/O addresses. */
uint8_t VtkdVmmInByte(uint16_t port);
void VtkdVmmOutByte(uint16_t port, uint8_t value);
/* VWIN32_DIOCCompletionRoutine: signals the ring-0 event of an overlapped request. */
void VtkdVmmDiocCompletion(uint32_t ring0Event);

#ifdef __cplusplus
}
#endif

#endif /* VTKD_VMM_STANDIN_H */
