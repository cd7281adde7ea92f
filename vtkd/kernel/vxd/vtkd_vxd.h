/* vtkd.vxd: the Windows 9x dynamically loaded driver. Loaded when the program opens
 * "\\.\vtkd.vxd", unloaded when that handle closes; it answers the same request codes with the
 * same records as the NT driver, working in place on the caller's output buffer. */
#ifndef VTKD_VXD_H
#define VTKD_VXD_H

#include "vtkd/kernel/vxd/vmm_standin.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const VtkdDdb VTKD_DDB;

/* The control procedure: dynamic init and exit succeed; W32_DEVICEIOCONTROL goes to
 * VtkdW32DeviceIoControl and returns its result; any other message succeeds doing nothing. */
uint32_t VtkdControl(uint32_t message, VtkdDiocParams* params);
/* One request: 0 or a Win32 error code (50 for an unknown code, 87 for a refused scan). */
uint32_t VtkdW32DeviceIoControl(uint32_t code, VtkdDiocParams* params);

#ifdef __cplusplus
}
#endif

#endif /* VTKD_VXD_H */
