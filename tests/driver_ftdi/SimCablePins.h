#pragma once
// The adapter's GPIO lines wired to a simulated box's cable: ADBUS0 TCK, ADBUS1 TDI, ADBUS3 TMS,
// nTRST on the chosen line, ADBUS2 from TDO. Every change of the lines is one write of the
// box's data register, every TDO sample one read of its status register. A line the adapter
// does not drive floats: nTRST is pulled up on the box side, the others read low.

#include "MpsseEngine.h"
#include "sim/SimBox.h"

namespace velmora::test {

class SimCablePins : public IMpssePins {
public:
    SimCablePins(sim::Box& box, int trstLine = 4) : box_(box), trstLine_(trstLine) {}

    void Drive(uint16_t levels, uint16_t outputs) override {
        auto driven = [&](int line) { return (outputs >> line & 1) != 0 && (levels >> line & 1) != 0; };
        uint8_t data = 0;
        if (driven(3))
            data |= 0x01; // TMS
        if (driven(0))
            data |= 0x02; // TCK
        if (driven(1))
            data |= 0x04; // TDI
        if (trstLine_ < 0 || (outputs >> trstLine_ & 1) == 0 || (levels >> trstLine_ & 1) != 0)
            data |= 0x08; // nTRST
        box_.WritePort(box_.GetConfig().portAddress, data);
    }
    bool ReadTdo() override { return (box_.ReadPort(box_.GetConfig().portAddress + 1) & 0x10) != 0; }

private:
    sim::Box& box_;
    int trstLine_;
};

} // namespace velmora::test
