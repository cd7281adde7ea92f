/* A small model of the cable and of one TAP whose every instruction selects BYPASS, behind the
 * same port accessors as a real parallel port. The test build of the NT driver serves its
 * requests from it, because port I/O cannot reach hardware under Wine: enough of the box for
 * the connection test (TMS, TCK, TDI, TDO and nTRST all behave as on a real chain), nothing of
 * the boundary-scan register. Plain C99 with no library calls, like the scan. */
#ifndef VTKD_PORT_MODEL_H
#define VTKD_PORT_MODEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VtkdPortModel {
    uint32_t Base;   /* data register address of the last write; status is at Base + 1 */
    uint8_t Data;    /* the last byte written to the data register */
    uint8_t State;   /* TAP controller state (VTKD_TAP_* in the source) */
    uint8_t IrShift; /* 6-bit instruction shift register, stage 0 next to TDO */
    uint8_t Ir;      /* instruction in effect (every value selects BYPASS) */
    uint8_t Bypass;  /* the one-stage bypass register */
    uint8_t Tdo;     /* TDO as the last falling edge of TCK left it; 1 when not driven */
} VtkdPortModel;

/* TAP in Test-Logic-Reset, all lines low, TDO not driven. */
void VtkdPortModelReset(VtkdPortModel* model);
/* Port accessors (VtkdWritePortFn / VtkdReadPortFn) with the model as context. A write is the
 * data register; a read at Base + 1 is the status register (TDO on bit 4), at Base the data
 * register, anywhere else 0xFF (nothing there). */
void VtkdPortModelWrite(void* model, uint32_t port, uint8_t value);
uint8_t VtkdPortModelRead(void* model, uint32_t port);

#ifdef __cplusplus
}
#endif

#endif /* VTKD_PORT_MODEL_H */
