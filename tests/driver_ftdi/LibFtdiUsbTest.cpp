// The real USB side of the FTDI back end (LibFtdiUsb.cpp) on a stand-in for libftdi1 and libusb
// (FakeLibFtdi.cpp): listing, opening, the errors a user can act on and a cable test, every
// library call the program makes running as it does on a real adapter.

#include "FakeLibFtdi.h"
#include "SimCablePins.h"
#include "driver/PortDriver.h"
#include "driver/ftdi/FtdiBackend.h"
#include "jtag/JtagCable.h"
#include "jtag/JtagTest.h"
#include "sim/SimBox.h"
#include "support/RecordingWindow.h"
#include "support/TempFolder.h"

#include <libusb.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>

namespace velmora::test {
namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A simulated box on the cable of an adapter on the stand-in bus, and a second adapter beside
// it, the back end reaching them through LibFtdiUsb.cpp.
struct UsbRig {
    TempFolder dir;
    std::unique_ptr<sim::Box> box;
    std::unique_ptr<SimCablePins> pins;
    MpsseEngine first{FtdiChip::Ft2232H};
    MpsseEngine second{FtdiChip::Ft2232H};
    AppState state;
    RecordingWindow window;
    std::unique_ptr<CPortDriver> driver = std::make_unique<CPortDriver>(window);
    FtdiBackend* backend = nullptr;

    UsbRig() {
        std::string error;
        EXPECT_TRUE(sim::Box::Create(dir.File("box"), sim::Config{}, error)) << error;
        box = sim::Box::Open(dir.File("box"), error);
        EXPECT_NE(box, nullptr) << error;
        pins = std::make_unique<SimCablePins>(*box);
        first.SetPins(pins.get());
        second.SetPins(pins.get());
        FakeUsbBus& bus = TheFakeUsbBus();
        bus = FakeUsbBus{};
        bus.devices.push_back(FakeUsbDevice{});
        bus.devices.back().chip = &first;
        FakeUsbDevice other;
        other.address = 8;
        other.serial = "FT0TEST2";
        other.chip = &second;
        bus.devices.push_back(other);
        state.PortAddress = 0x378;
    }
    ~UsbRig() {
        driver.reset();
        if (box)
            box->Close();
    }

    bool Open(const std::string& portAccess) {
        std::string error;
        auto options = ParseFtdiOptions(portAccess, error);
        EXPECT_TRUE(options.has_value()) << error;
        auto made = std::make_unique<FtdiBackend>(MakeLibFtdiUsb(), options.value_or(FtdiOptions{}), state);
        backend = made.get();
        driver->SetBackend(std::move(made));
        LoadPortDriver(state, *driver, window);
        return state.DriverLoaded != 0;
    }
    std::string Boxes() const {
        std::string all;
        for (const std::string& t : window.BoxTexts())
            all += t + "\n";
        return all;
    }
};

TEST(LibFtdiUsb, RunsTheCableTestAndGivesEverythingBack) {
    {
        UsbRig rig;
        ASSERT_TRUE(rig.Open("ftdi")) << rig.Boxes();
        EXPECT_TRUE(rig.first.Mpsse());
        EXPECT_FALSE(rig.second.IsOpen());
        EXPECT_EQ(rig.backend->Describe(),
                  "FTDI adapter FT2232H 0403:6010 (bus 1, device 7, serial FT0TEST1, "
                  "channel A)");
        JtagCable cable(rig.state, *rig.driver, rig.window);
        EXPECT_EQ(TestJtagConnection(cable), JtagTestResult::Passed);
        EXPECT_GT(rig.first.Counters().bytesIn, 0u);
        EXPECT_GT(rig.first.Counters().bytesOut, 0u);
        rig.driver->Close();
        EXPECT_FALSE(rig.first.IsOpen());
        EXPECT_FALSE(rig.first.Mpsse()); // left in reset mode
    }
    // Every device, handle and context handed out has been given back.
    EXPECT_EQ(TheFakeUsbBus().deviceRefs, 0);
    EXPECT_EQ(TheFakeUsbBus().handles, 0);
    EXPECT_EQ(TheFakeUsbBus().contexts, 0);
}

TEST(LibFtdiUsb, OpensTheAdapterAndChannelNamed) {
    UsbRig rig;
    TheFakeUsbBus().devices[0].productId = 0x6011;
    TheFakeUsbBus().devices[0].release = 0x0800; // an FT4232H first
    ASSERT_TRUE(rig.Open("ftdi:0403:6010,serial=FT0TEST2,channel=B")) << rig.Boxes();
    EXPECT_FALSE(rig.first.IsOpen());
    ASSERT_TRUE(rig.second.IsOpen());
    EXPECT_EQ(rig.second.OpenedChannel(), FtdiChannel::B);
    EXPECT_TRUE(Contains(rig.backend->Describe(), "bus 1, device 8, serial FT0TEST2, channel B"));
}

TEST(LibFtdiUsb, DetachesTheSerialDriverAndSaysSo) {
    UsbRig rig;
    TheFakeUsbBus().devices[0].serialDriverBound = true;
    ASSERT_TRUE(rig.Open("ftdi")) << rig.Boxes();
    ASSERT_EQ(rig.window.BoxTexts().size(), 1u);
    EXPECT_TRUE(Contains(rig.window.BoxTexts()[0], "serial driver (ftdi_sio) was using channel A"));
    EXPECT_FALSE(TheFakeUsbBus().devices[0].serialDriverBound);
    EXPECT_TRUE(rig.first.Mpsse());
}

TEST(LibFtdiUsb, FailuresSayWhatToDo) {
    struct Case {
        const char* name;
        std::string portAccess;
        std::function<void(FakeUsbBus&)> arrange;
        uint32_t code;
        std::vector<std::string> says;
    };
    const std::vector<Case> cases = {
        {"no permission",
         "ftdi",
         [](FakeUsbBus& bus) { bus.devices[0].accessible = false; },
         EACCES,
         {"No permission to use the FTDI adapter on bus 1, device 7 (/dev/bus/usb/001/007)", "plugdev"}},
        {"held by another program",
         "ftdi",
         [](FakeUsbBus& bus) { bus.devices[0].claimedElsewhere = true; },
         EBUSY,
         {"(/dev/bus/usb/001/007) is in use by another program"}},
        {"the bus cannot be listed",
         "ftdi",
         [](FakeUsbBus& bus) { bus.listResult = LIBUSB_ERROR_NO_MEM; },
         EIO,
         {"Cannot list the USB devices: Insufficient memory"}},
        {"nothing FTDI plugged in",
         "ftdi",
         [](FakeUsbBus& bus) {
             bus.devices.resize(1);
             bus.devices[0].vendorId = 0x046d;
         },
         ENODEV,
         {"No FTDI USB device is plugged in"}},
        // The list names every FTDI device, also one whose names need a permission, and no
        // device of another maker.
        {"other ids",
         "ftdi:0403:6014",
         [](FakeUsbBus& bus) {
             bus.devices[1].vendorId = 0x046d;
             FakeUsbDevice uart;
             uart.productId = 0x6001;
             uart.release = 0x0600;
             uart.bus = 2;
             uart.address = 3;
             uart.accessible = false;
             bus.devices.push_back(uart);
         },
         ENODEV,
         {"(ids 0403:6014)",
          "  0403:6010 on bus 1, device 7: FT2232H, serial \"FT0TEST1\", \"Dual RS232-HS\"\n"
          "  0403:6001 on bus 2, device 3: FTDI chip without MPSSE (its names cannot be read: no permission "
          "on the device)\n"
          "Name one with"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            UsbRig rig;
            c.arrange(TheFakeUsbBus());
            EXPECT_FALSE(rig.Open(c.portAccess));
            EXPECT_EQ(rig.driver->LastErrorCode(), c.code);
            const std::string boxes = rig.Boxes();
            for (const std::string& part : c.says)
                EXPECT_TRUE(Contains(boxes, part)) << boxes;
            EXPECT_FALSE(Contains(boxes, "046d")) << boxes;
            EXPECT_FALSE(rig.first.IsOpen());
        }
        EXPECT_EQ(TheFakeUsbBus().deviceRefs, 0);
        EXPECT_EQ(TheFakeUsbBus().handles, 0);
    }
}

TEST(LibFtdiUsb, AnAdapterUnpluggedMidScanSaysSoWithTheLibrarysWords) {
    UsbRig rig;
    ASSERT_TRUE(rig.Open("ftdi")) << rig.Boxes();
    rig.first.unplugAfterBytes = rig.first.Counters().bytesIn + 10;
    ScanBuffer r{};
    r.bitCount = 255;
    r.port = 0x378;
    EXPECT_EQ(rig.driver->VtKdJtagDataReg(r), 0);
    EXPECT_EQ(rig.driver->LastErrorCode(), static_cast<uint32_t>(ENODEV));
    const auto texts = rig.window.BoxTexts();
    ASSERT_GE(texts.size(), 1u);
    EXPECT_TRUE(Contains(texts[0], "did not take the commands: usb bulk write failed")) << texts[0];
    EXPECT_TRUE(Contains(texts[0], "may have been unplugged")) << texts[0];
}

} // namespace
} // namespace velmora::test
