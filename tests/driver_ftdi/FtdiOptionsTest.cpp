// How users name an adapter: the spellings accepted, what they select, and what is refused.

#include "driver/ftdi/FtdiOptions.h"
#include "driver/linux/BackendChoice.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(FtdiOptions, SpellingsSelectTheAdapterChannelLineAndClock) {
    struct Case {
        const char* text;
        uint16_t vid, pid;
        const char* serial;
        int index;
        FtdiChannel channel;
        int trst;
        uint32_t khz;
    };
    const Case cases[] = {
        {"ftdi", 0, 0, "", 0, FtdiChannel::A, 4, kFtdiDefaultKhz},
        {"FTDI:0403:6014", 0x0403, 0x6014, "", 0, FtdiChannel::A, 4, kFtdiDefaultKhz},
        {"ftdi,serial=FT4ABCDE,channel=b", 0, 0, "FT4ABCDE", 0, FtdiChannel::B, 4, kFtdiDefaultKhz},
        {"ftdi,index=2,khz=6000", 0, 0, "", 2, FtdiChannel::A, 4, 6000},
        {"ftdi,board=ft2232h-b", 0, 0, "", 0, FtdiChannel::B, 4, kFtdiDefaultKhz},
        {"ftdi,board=ft2232h-b,channel=A", 0, 0, "", 0, FtdiChannel::A, 4, kFtdiDefaultKhz},
        {"ftdi,trst=ACBUS3", 0, 0, "", 0, FtdiChannel::A, 11, kFtdiDefaultKhz},
        {"ftdi,trst=GPIOL1", 0, 0, "", 0, FtdiChannel::A, 5, kFtdiDefaultKhz},
        {"ftdi,trst=none", 0, 0, "", 0, FtdiChannel::A, kFtdiNoLine, kFtdiDefaultKhz},
    };
    for (const Case& c : cases) {
        std::string error;
        auto o = ParseFtdiOptions(c.text, error);
        ASSERT_TRUE(o.has_value()) << c.text << ": " << error;
        EXPECT_EQ(o->vendorId, c.vid) << c.text;
        EXPECT_EQ(o->productId, c.pid) << c.text;
        EXPECT_EQ(o->serial, c.serial) << c.text;
        EXPECT_EQ(o->index, c.index) << c.text;
        EXPECT_EQ(o->channel, c.channel) << c.text;
        EXPECT_EQ(o->trstLine, c.trst) << c.text;
        EXPECT_EQ(o->khz, c.khz) << c.text;
    }
}

TEST(FtdiOptions, RefusesWhatCannotWork) {
    for (const char* text : {"ftdi:0403", "ftdi:xyz:6010", "ftdi:0000:6010", "ftdi,khz=0", "ftdi,khz=30001",
                             "ftdi,channel=C", "ftdi,trst=ADBUS2", "ftdi,trst=ADBUS8", "ftdi,board=nosuch",
                             "ftdi,serial=a b", "ftdi,serial=", "ftdi,speed=1", "ftdi,index", "ftdix"}) {
        std::string error;
        EXPECT_FALSE(ParseFtdiOptions(text, error).has_value()) << text;
        EXPECT_NE(error.find("ftdi:VID:PID"), std::string::npos) << text << ": " << error;
    }
}

TEST(FtdiOptions, IsAPortAccessChoiceKeptAsTyped) {
    std::string error;
    auto choice = ParseBackendOption("ftdi:0403:6010,channel=B,khz=6000", error);
    ASSERT_TRUE(choice.has_value()) << error;
    EXPECT_EQ(choice->kind, BackendKind::Ftdi);
    EXPECT_EQ(BackendChoiceText(*choice), "ftdi:0403:6010,channel=B,khz=6000");
    EXPECT_FALSE(ParseBackendOption("ftdi,khz=99999", error).has_value());
    EXPECT_NE(error.find("khz"), std::string::npos);
    AppState state;
    EXPECT_NE(MakeBackend(*choice, state), nullptr);
}

TEST(FtdiOptions, EveryPresetNamesAllFiveLines) {
    for (const FtdiBoard& b : FtdiBoards()) {
        std::string error;
        EXPECT_TRUE(ParseFtdiOptions(std::string("ftdi,board=") + b.name, error).has_value()) << b.name;
        const std::string wiring = FtdiWiringText(b);
        for (const char* line : {"TCK ", "TDI ", "TDO ", "TMS ", "nTRST ", "ground "})
            EXPECT_NE(wiring.find(line), std::string::npos) << b.name;
    }
}

} // namespace
} // namespace velmora
