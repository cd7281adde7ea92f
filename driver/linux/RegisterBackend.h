#pragma once
// Common request handling of the back ends that reach the port registers themselves (ppdev and
// direct I/O). A PC parallel port has exactly three registers at base, base + 1 and base + 2;
// a request for any other address is refused before anything is touched, so a wrong or changed
// PortAddress can never make the program write to some other device's I/O ports.

#include "driver/PortBackend.h"
#include "vtkd/kernel/vtkd_scan.h"

#include <cstdint>

namespace velmora {

enum class PortRegister : uint8_t {
    Data = 0,    // base: the cable's output lines (TMS, TCK, TDI, nTRST)
    Status = 1,  // base + 1: read only; bit 4 carries TDO
    Control = 2, // base + 2: not wired by the cable, served for completeness
};

class RegisterBackend : public IPortBackend {
public:
    // IOCTL_VTKD_WRITE_PORT: data or control register; the status register is read only (EINVAL).
    // IOCTL_VTKD_READ_PORT:  any of the three; on failure Value keeps what it held.
    // IOCTL_VTKD_JTAG_SCAN:  VtkdJtagScan on base and base + 1, one register access per port
    //                        access; EINVAL for a refused scan, the first failing access's code
    //                        if the system refused one.
    // IOCTL_VTKD_IDENTIFY:   writes 2, as the kernel drivers do.
    // Another address than the port's own three: ENXIO with no access. Not open: EBADF.
    uint32_t Perform(uint32_t requestCode, void* record, size_t size) final;

protected:
    RegisterBackend();

    // The data-register address of the open port.
    virtual uint32_t Base() const = 0;
    // One register access: 0, or the errno that made it fail.
    virtual int WriteRegister(PortRegister reg, uint8_t value) = 0;
    virtual int ReadRegister(PortRegister reg, uint8_t& value) = 0;

private:
    static void WriteThunk(void* context, uint32_t port, uint8_t value);
    static uint8_t ReadThunk(void* context, uint32_t port);
    bool RegisterAt(uint32_t port, PortRegister& reg) const;

    VtkdPortAccess io_{};
    int scanError_ = 0; // first failed access of the scan in progress
};

} // namespace velmora
