#pragma once
// The cable calls of the back ends that reach the port registers themselves (ppdev and direct
// I/O). The pins are the data register at base, TDO is in the status register at base + 1; a
// call for any other address is refused before anything is touched, so a wrong or changed
// PortAddress can never make the program write to some other device's I/O ports.

#include "driver/Cable.h"
#include "vtkd/kernel/vtkd_scan.h"

#include <cstdint>

namespace velmora {

enum class PortRegister : uint8_t {
    Data = 0,    // base: the cable's output lines (TMS, TCK, TDI, nTRST)
    Status = 1,  // base + 1: read only; bit 4 carries TDO
    Control = 2, // base + 2: not wired by the cable, served for completeness
};

class RegisterBackend : public ICable {
public:
    // SetPins:   the data register; another address ENXIO.
    // SampleTdo: the status register; another address ENXIO.
    // Scan:      VtkdJtagScan on base and base + 1, one register access per port access; EINVAL
    //            for a refused scan, the first failing access's code if the system refused one;
    //            ENXIO for a scan at another port than ours.
    // Not open: EBADF, nothing touched.
    uint32_t SetPins(uint32_t port, uint8_t pins) final;
    uint32_t SampleTdo(uint32_t port, uint8_t& status) final;
    uint32_t Scan(const JtagScan& scan) final;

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
