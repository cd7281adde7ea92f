#pragma once
// The FTDI back end on the MPSSE engine model, its lines wired to a fresh simulated box, behind
// a CPortDriver as the program uses it.

#include "MpsseEngine.h"
#include "SimCablePins.h"
#include "driver/PortDriver.h"
#include "driver/ftdi/FtdiBackend.h"
#include "sim/SimBox.h"
#include "support/RecordingWindow.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace velmora::test {

inline sim::Config QuickBoxConfig() {
    sim::Config config;
    // Busy times shorter than one exchange: no poll count depends on how many port accesses
    // a transport makes per scan, so cycle logs of different back ends compare exactly.
    config.timing.erase8kUs = config.timing.erase32kUs = config.timing.erase64kUs = 1;
    config.timing.programUs = 1;
    config.timing.eepromWriteUs = 1;
    return config;
}

struct FtdiRig {
    TempFolder dir;
    std::unique_ptr<sim::Box> box;
    std::unique_ptr<SimCablePins> pins;
    MpsseEngine* engine = nullptr;  // owned by the back end
    FtdiBackend* backend = nullptr; // owned by the driver
    AppState state;
    RecordingWindow window;
    CPortDriver driver{window};

    explicit FtdiRig(const std::string& portAccess = "ftdi", FtdiChip chip = FtdiChip::Ft2232H,
                     const sim::Config& config = QuickBoxConfig()) {
        std::string error;
        EXPECT_TRUE(sim::Box::Create(dir.File("box"), config, error)) << error;
        box = sim::Box::Open(dir.File("box"), error);
        EXPECT_NE(box, nullptr) << error;
        auto options = ParseFtdiOptions(portAccess, error);
        EXPECT_TRUE(options.has_value()) << error;
        pins = std::make_unique<SimCablePins>(*box, options ? options->trstLine : 4);
        auto usb = std::make_unique<MpsseEngine>(chip);
        engine = usb.get();
        engine->SetPins(pins.get());
        state.PortAddress = 0x378;
        auto made = std::make_unique<FtdiBackend>(std::move(usb), options.value_or(FtdiOptions{}), state);
        backend = made.get();
        driver.SetBackend(std::move(made));
    }
    ~FtdiRig() {
        driver.Close();
        if (box)
            box->Close();
    }

    bool Open() {
        LoadPortDriver(state, driver, window);
        return state.DriverLoaded != 0;
    }
};

} // namespace velmora::test
