/* Cable and TAP model: the TAP follows the IEEE 1149.1 state table on rising TCK edges, drives
 * TDO from the falling edge in the shift states only, and is held in Test-Logic-Reset while
 * nTRST is low. An undriven TDO reads high (the status line's pull-up). */
#include "vtkd/kernel/vtkd_port_model.h"

#include "vtkd/kernel/vtkd_scan.h"

#define MODEL_IR_LENGTH 6u

enum {
    VTKD_TAP_RESET,
    VTKD_TAP_IDLE,
    VTKD_TAP_SELECT_DR,
    VTKD_TAP_CAPTURE_DR,
    VTKD_TAP_SHIFT_DR,
    VTKD_TAP_EXIT1_DR,
    VTKD_TAP_PAUSE_DR,
    VTKD_TAP_EXIT2_DR,
    VTKD_TAP_UPDATE_DR,
    VTKD_TAP_SELECT_IR,
    VTKD_TAP_CAPTURE_IR,
    VTKD_TAP_SHIFT_IR,
    VTKD_TAP_EXIT1_IR,
    VTKD_TAP_PAUSE_IR,
    VTKD_TAP_EXIT2_IR,
    VTKD_TAP_UPDATE_IR
};

/* Next state for TMS 0 and TMS 1, by state. */
static const uint8_t kNextState[16][2] = {
    {VTKD_TAP_IDLE, VTKD_TAP_RESET},           {VTKD_TAP_IDLE, VTKD_TAP_SELECT_DR},
    {VTKD_TAP_CAPTURE_DR, VTKD_TAP_SELECT_IR}, {VTKD_TAP_SHIFT_DR, VTKD_TAP_EXIT1_DR},
    {VTKD_TAP_SHIFT_DR, VTKD_TAP_EXIT1_DR},    {VTKD_TAP_PAUSE_DR, VTKD_TAP_UPDATE_DR},
    {VTKD_TAP_PAUSE_DR, VTKD_TAP_EXIT2_DR},    {VTKD_TAP_SHIFT_DR, VTKD_TAP_UPDATE_DR},
    {VTKD_TAP_IDLE, VTKD_TAP_SELECT_DR},       {VTKD_TAP_CAPTURE_IR, VTKD_TAP_RESET},
    {VTKD_TAP_SHIFT_IR, VTKD_TAP_EXIT1_IR},    {VTKD_TAP_SHIFT_IR, VTKD_TAP_EXIT1_IR},
    {VTKD_TAP_PAUSE_IR, VTKD_TAP_UPDATE_IR},   {VTKD_TAP_PAUSE_IR, VTKD_TAP_EXIT2_IR},
    {VTKD_TAP_SHIFT_IR, VTKD_TAP_UPDATE_IR},   {VTKD_TAP_IDLE, VTKD_TAP_SELECT_DR},
};

void VtkdPortModelReset(VtkdPortModel* model) {
    model->Base = 0;
    model->Data = 0;
    model->State = VTKD_TAP_RESET;
    model->IrShift = 0;
    model->Ir = 0x3F;
    model->Bypass = 0;
    model->Tdo = 1;
}

/* One rising edge: the current state's action (capture, shift, update), then the move. */
static void ModelRisingEdge(VtkdPortModel* m, unsigned tdi, unsigned tms) {
    switch (m->State) {
    case VTKD_TAP_CAPTURE_DR:
        m->Bypass = 0;
        break;
    case VTKD_TAP_SHIFT_DR:
        m->Bypass = (uint8_t)tdi;
        break;
    case VTKD_TAP_CAPTURE_IR:
        m->IrShift = 0x01; /* the standard's fixed 01 in the two stages next to TDO */
        break;
    case VTKD_TAP_SHIFT_IR:
        m->IrShift = (uint8_t)((m->IrShift >> 1) | (tdi << (MODEL_IR_LENGTH - 1u)));
        break;
    case VTKD_TAP_UPDATE_IR:
        m->Ir = m->IrShift;
        break;
    default:
        break;
    }
    m->State = kNextState[m->State][tms ? 1 : 0];
}

/* One falling edge: TDO shows stage 0 of the register being shifted, else floats high. */
static void ModelFallingEdge(VtkdPortModel* m) {
    if (m->State == VTKD_TAP_SHIFT_DR)
        m->Tdo = m->Bypass;
    else if (m->State == VTKD_TAP_SHIFT_IR)
        m->Tdo = (uint8_t)(m->IrShift & 1u);
    else
        m->Tdo = 1;
}

void VtkdPortModelWrite(void* context, uint32_t port, uint8_t value) {
    VtkdPortModel* m = (VtkdPortModel*)context;
    const unsigned wasHigh = (m->Data & VTKD_TCK) != 0;
    const unsigned isHigh = (value & VTKD_TCK) != 0;
    m->Base = port;
    m->Data = value;
    if (!(value & VTKD_NTRST)) {
        /* nTRST low resets the TAP at once, whatever TCK does. */
        m->State = VTKD_TAP_RESET;
        m->Ir = 0x3F;
        m->Tdo = 1;
        return;
    }
    if (!wasHigh && isHigh)
        ModelRisingEdge(m, (value & VTKD_TDI) ? 1u : 0u, (value & VTKD_TMS) ? 1u : 0u);
    else if (wasHigh && !isHigh)
        ModelFallingEdge(m);
}

uint8_t VtkdPortModelRead(void* context, uint32_t port) {
    const VtkdPortModel* m = (const VtkdPortModel*)context;
    if (port == m->Base + 1u)
        return m->Tdo ? VTKD_TDO : 0u;
    if (port == m->Base)
        return m->Data;
    return 0xFF;
}
