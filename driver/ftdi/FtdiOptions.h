#pragma once
// How the user names an FTDI adapter, as the value of --port-access (and the PortAccess key):
//
//   ftdi                          the first FTDI MPSSE adapter (vendor 0403) on the USB buses
//   ftdi:VID:PID                  the first adapter with these hexadecimal ids (e.g. ftdi:0403:6014)
//   ...,serial=FT4ABCDE           the adapter with this USB serial number
//   ...,index=1                   the second matching adapter (counted from 0)
//   ...,channel=B                 the MPSSE channel of a two-channel chip (A, the default, or B)
//   ...,board=c232hm              a preset for a known board or cable (channel and nTRST line)
//   ...,trst=ADBUS4               the GPIO line wired to nTRST: ADBUS4..7, ACBUS0..7, or none
//   ...,khz=6000                  the TCK frequency in kHz (default 1000; at most 30000)
//
// The four JTAG lines are always the MPSSE's own: TCK on xDBUS0, TDI on xDBUS1, TDO on xDBUS2
// and TMS on xDBUS3 of the chosen channel.

#include "driver/ftdi/FtdiUsb.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

constexpr uint32_t kFtdiDefaultKhz = 1000;
constexpr uint32_t kFtdiMaxKhz = 30000;
constexpr uint16_t kFtdiVendorId = 0x0403;
// A GPIO line of one channel: 0..7 are xDBUS0..7, 8..15 xCBUS0..7.
constexpr int kFtdiNoLine = -1;

struct FtdiBoard {
    const char* name;
    const char* title;
    FtdiChannel channel;
    int trstLine;
    // Where each line is on the board's connector or cable.
    const char* tck;
    const char* tdi;
    const char* tdo;
    const char* tms;
    const char* trst;
    const char* ground;
};

// The presets, the generic module first (it is the default).
const std::vector<FtdiBoard>& FtdiBoards();

struct FtdiOptions {
    uint16_t vendorId = 0; // 0: vendor 0403, any product with an MPSSE
    uint16_t productId = 0;
    std::string serial;
    int index = 0;
    std::string board = "module";
    FtdiChannel channel = FtdiChannel::A;
    int trstLine = 4;
    uint32_t khz = kFtdiDefaultKhz;
};

// True when `text` starts like an FTDI port access ("ftdi", any case).
bool IsFtdiPortAccess(const std::string& text);
// Parses the whole value; nothing, with `error` saying what is allowed, when it is not valid.
std::optional<FtdiOptions> ParseFtdiOptions(const std::string& text, std::string& error);
// "ADBUS4", "ACBUS0", "none": the line's name on channel `channel`.
std::string FtdiLineName(int line, FtdiChannel channel);
// The wiring of a preset as lines of text (for the manual and the CLI's help).
std::string FtdiWiringText(const FtdiBoard& board);

} // namespace velmora
