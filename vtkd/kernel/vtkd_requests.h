/* Request codes and records of the port-access driver. One header shared by the program, the
 * kernel drivers and the tests: the records are ABI, with fixed offsets and little-endian fields,
 * 8 and 780 bytes on every system. Plain C so that the NT driver can include it. */
#ifndef VTKD_REQUESTS_H
#define VTKD_REQUESTS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Device type 0x22 (unknown), METHOD_BUFFERED, read and write access. */
#define VTKD_CTL_CODE(function) ((0x22u << 16) | (3u << 14) | ((uint32_t)(function) << 2) | 0u)

#define IOCTL_VTKD_IDENTIFY VTKD_CTL_CODE(0x900)   /* 0x22E400: driver writes 2 into the first 4 bytes */
#define IOCTL_VTKD_JTAG_SCAN VTKD_CTL_CODE(0x901)  /* 0x22E404: JtagScanRequest */
#define IOCTL_VTKD_WRITE_PORT VTKD_CTL_CODE(0x902) /* 0x22E408: PortIoRequest */
#define IOCTL_VTKD_READ_PORT VTKD_CTL_CODE(0x903)  /* 0x22E40C: PortIoRequest */

#define VTKD_MAX_BITS 255

/* The records are read field by field on the host: they are little-endian only on a
 * little-endian host, which every system the program and its drivers run on is. */
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the request records are little-endian: build for a little-endian host"
#endif

/* One port byte: Value carries the byte in its lowest 8 bits; the other bytes carry nothing. */
typedef struct PortIoRequest {
    uint32_t Port;
    uint32_t Value;
} PortIoRequest;

/* One whole scan of up to 255 bits. Entry i of TdiBits is the i-th bit shifted in; entry i of
 * TdoBits the i-th bit that left the register on TDO (0/1 where SampleMask[i] != 0, else 8). */
typedef struct JtagScanRequest {
    uint8_t IsIrScan; /* 1 = instruction-register scan, 0 = data-register scan */
    uint8_t Reserved1[3];
    uint32_t BitCount; /* 2..255 for a data scan, 2..32 for an instruction scan */
    uint32_t Port;     /* data register; the status register is Port + 1; 0 is invalid */
    uint8_t TdiBits[VTKD_MAX_BITS];
    uint8_t TdoBits[VTKD_MAX_BITS];
    uint8_t SampleMask[VTKD_MAX_BITS];
    uint8_t Reserved2[3];
} JtagScanRequest;

#if defined(__cplusplus)
static_assert(sizeof(PortIoRequest) == 8, "PortIoRequest is 8 bytes");
static_assert(offsetof(PortIoRequest, Port) == 0 && offsetof(PortIoRequest, Value) == 4,
              "PortIoRequest layout");
static_assert(sizeof(JtagScanRequest) == 780, "JtagScanRequest is 780 bytes");
static_assert(offsetof(JtagScanRequest, IsIrScan) == 0, "IsIrScan at 0");
static_assert(offsetof(JtagScanRequest, BitCount) == 4, "BitCount at 4");
static_assert(offsetof(JtagScanRequest, Port) == 8, "Port at 8");
static_assert(offsetof(JtagScanRequest, TdiBits) == 12, "TdiBits at 12");
static_assert(offsetof(JtagScanRequest, TdoBits) == 267, "TdoBits at 267");
static_assert(offsetof(JtagScanRequest, SampleMask) == 522, "SampleMask at 522");
static_assert(offsetof(JtagScanRequest, Reserved2) == 777, "tail padding at 777");
static_assert(IOCTL_VTKD_IDENTIFY == 0x22E400u && IOCTL_VTKD_JTAG_SCAN == 0x22E404u &&
                  IOCTL_VTKD_WRITE_PORT == 0x22E408u && IOCTL_VTKD_READ_PORT == 0x22E40Cu,
              "request codes");
#else
/* C has no static_assert before C11: a negative array size stops the build instead. */
/* NOLINTNEXTLINE(bugprone-macro-parentheses): `name` is the declared name, which takes none */
#define VTKD_CHECK(name, cond) typedef char name[(cond) ? 1 : -1]
VTKD_CHECK(VtkdCheckPortIoSize, sizeof(PortIoRequest) == 8);
VTKD_CHECK(VtkdCheckPortOffset, offsetof(PortIoRequest, Port) == 0);
VTKD_CHECK(VtkdCheckValueOffset, offsetof(PortIoRequest, Value) == 4);
VTKD_CHECK(VtkdCheckScanSize, sizeof(JtagScanRequest) == 780);
VTKD_CHECK(VtkdCheckIrOffset, offsetof(JtagScanRequest, IsIrScan) == 0);
VTKD_CHECK(VtkdCheckCountOffset, offsetof(JtagScanRequest, BitCount) == 4);
VTKD_CHECK(VtkdCheckScanPortOffset, offsetof(JtagScanRequest, Port) == 8);
VTKD_CHECK(VtkdCheckTdiOffset, offsetof(JtagScanRequest, TdiBits) == 12);
VTKD_CHECK(VtkdCheckTdoOffset, offsetof(JtagScanRequest, TdoBits) == 267);
VTKD_CHECK(VtkdCheckMaskOffset, offsetof(JtagScanRequest, SampleMask) == 522);
#undef VTKD_CHECK
#endif

#ifdef __cplusplus
}
#endif

#endif /* VTKD_REQUESTS_H */
