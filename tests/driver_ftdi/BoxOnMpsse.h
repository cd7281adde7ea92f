#pragma once
// A simulated box with an FTDI adapter on its cable, for the programs' own way to the FTDI back
// end (the PortAccess choice, MakeBackend): Factory() stands where the real USB library would,
// and every adapter it makes is a fresh MPSSE engine model on the same box's lines, as a real
// adapter would be found again by the next start of the program.

#include "MpsseEngine.h"
#include "SimCablePins.h"
#include "driver/ftdi/FtdiUsb.h"
#include "sim/SimBox.h"

#include <functional>
#include <memory>
#include <string>

namespace velmora::test {

class BoxOnMpsse {
public:
    // `trstLine`: the adapter line the cable's nTRST wire is on (-1: not wired).
    explicit BoxOnMpsse(FtdiChip chip = FtdiChip::Ft2232H, int trstLine = 4)
        : chip_(chip), trstLine_(trstLine) {}
    ~BoxOnMpsse() { Close(); }

    bool Open(const std::string& folder, std::string& error) {
        box_ = sim::Box::Open(folder, error);
        if (!box_)
            return false;
        pins_ = std::make_unique<SimCablePins>(*box_, trstLine_);
        return true;
    }
    // Writes the box's images, counters and violations back to its folder.
    void Close() {
        if (box_)
            box_->Close();
        box_.reset();
    }
    sim::Box* Box() { return box_.get(); }

    // Called on each engine as it is made (to arrange a fault, e.g. unplugging).
    std::function<void(MpsseEngine&)> arrange;
    // The last engine made; it belongs to its back end and lives as long as that.
    MpsseEngine* engine = nullptr;
    int made = 0;

    FtdiUsbFactory Factory() {
        return [this]() -> std::unique_ptr<IFtdiUsb> {
            auto e = std::make_unique<MpsseEngine>(chip_);
            e->SetPins(pins_.get());
            if (arrange)
                arrange(*e);
            engine = e.get();
            ++made;
            return e;
        };
    }

private:
    FtdiChip chip_;
    int trstLine_;
    std::unique_ptr<sim::Box> box_;
    std::unique_ptr<SimCablePins> pins_;
};

} // namespace velmora::test
