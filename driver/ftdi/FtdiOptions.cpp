#include "driver/ftdi/FtdiOptions.h"

#include "core/Format.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace velmora {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool ParseHex16(const std::string& text, uint16_t& value) {
    if (text.empty() || text.size() > 4 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); }))
        return false;
    value = static_cast<uint16_t>(std::strtoul(text.c_str(), nullptr, 16));
    return true;
}

bool ParseDecimal(const std::string& text, uint32_t limit, uint32_t& value) {
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    value = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    return value <= limit;
}

// "ADBUS4", "BCBUS0", "DBUS5", "GPIOL0" (= xDBUS4), "GPIOH2" (= xCBUS2), "none". xDBUS0..3
// carry TCK, TDI, TDO and TMS and cannot be nTRST.
bool ParseLine(const std::string& text, int& line) {
    std::string s = Lower(text);
    if (s == "none") {
        line = kFtdiNoLine;
        return true;
    }
    if (s.size() == 6 && s[0] >= 'a' && s[0] <= 'd' &&
        (s.compare(1, 4, "dbus") == 0 || s.compare(1, 4, "cbus") == 0))
        s = s.substr(1);
    const char last = s.empty() ? '\0' : s.back();
    if (last < '0' || last > '9')
        return false;
    const int d = last - '0';
    if (s.size() == 5 && s.compare(0, 4, "dbus") == 0 && d >= 4 && d <= 7)
        line = d;
    else if (s.size() == 6 && s.compare(0, 5, "gpiol") == 0 && d <= 3)
        line = 4 + d;
    else if (((s.size() == 5 && s.compare(0, 4, "cbus") == 0) ||
              (s.size() == 6 && s.compare(0, 5, "gpioh") == 0)) &&
             d <= 7)
        line = 8 + d; // GPIOHn is xCBUSn
    else
        return false;
    return true;
}

const char kAllowed[] = "use ftdi, ftdi:VID:PID, and after a comma serial=, index=, channel=A|B, board=, "
                        "trst=ADBUS4..7|ACBUS0..7|none, khz=1..30000";

} // namespace

const std::vector<FtdiBoard>& FtdiBoards() {
    // Pin maps as the makers document them; every one uses the MPSSE's own four JTAG lines.
    static const std::vector<FtdiBoard> boards = {
        {"module", "FT232H or FT2232H module or breakout board", FtdiChannel::A, 4, "ADBUS0", "ADBUS1",
         "ADBUS2", "ADBUS3", "ADBUS4", "GND"},
        {"c232hm", "FTDI C232HM MPSSE cable (FT232H)", FtdiChannel::A, 4, "orange wire (ADBUS0)",
         "yellow wire (ADBUS1)", "green wire (ADBUS2)", "brown wire (ADBUS3)", "grey wire (ADBUS4, GPIOL0)",
         "black wire"},
        {"adafruit-ft232h", "Adafruit FT232H breakout", FtdiChannel::A, 4, "pin D0", "pin D1", "pin D2",
         "pin D3", "pin D4", "pin GND"},
        {"ft2232h-b", "FT2232H module, second channel", FtdiChannel::B, 4, "BDBUS0", "BDBUS1", "BDBUS2",
         "BDBUS3", "BDBUS4", "GND"},
    };
    return boards;
}

bool IsFtdiPortAccess(const std::string& text) {
    const std::string lower = Lower(text.substr(0, 5));
    return lower == "ftdi" || lower == "ftdi:" || lower == "ftdi,";
}

std::optional<FtdiOptions> ParseFtdiOptions(const std::string& text, std::string& error) {
    auto fail = [&](const std::string& what) -> std::optional<FtdiOptions> {
        error =
            StrPrintf("\"%s\" is not an FTDI port access (%s): %s.", text.c_str(), what.c_str(), kAllowed);
        return std::nullopt;
    };
    if (!IsFtdiPortAccess(text) || text.size() > 200)
        return fail("it is not of the form ftdi...");
    FtdiOptions options;
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // The head: ftdi or ftdi:VID:PID.
    const std::string head = parts[0];
    if (head.size() > 4) {
        const std::string ids = head.substr(5);
        const size_t colon = ids.find(':');
        if (head[4] != ':' || colon == std::string::npos ||
            !ParseHex16(ids.substr(0, colon), options.vendorId) ||
            !ParseHex16(ids.substr(colon + 1), options.productId) || options.vendorId == 0)
            return fail("the ids must be two hexadecimal numbers, as in ftdi:0403:6014");
    }
    bool channelGiven = false;
    bool trstGiven = false;
    FtdiChannel channel = FtdiChannel::A;
    int trst = 4;
    const FtdiBoard* board = &FtdiBoards().front();
    for (size_t i = 1; i < parts.size(); ++i) {
        const size_t eq = parts[i].find('=');
        if (eq == std::string::npos)
            return fail("\"" + parts[i] + "\" has no value");
        const std::string key = Lower(parts[i].substr(0, eq));
        const std::string value = parts[i].substr(eq + 1);
        if (key == "serial") {
            // Serial numbers are short printable texts; anything else could break the INI line.
            if (value.empty() || value.size() > 64 ||
                !std::all_of(value.begin(), value.end(),
                             [](unsigned char c) { return std::isgraph(c) && c != ',' && c != ';'; }))
                return fail("the serial number must be printable, without blanks");
            options.serial = value;
        } else if (key == "index") {
            uint32_t index = 0;
            if (!ParseDecimal(value, 127, index))
                return fail("the index must be a number from 0 to 127");
            options.index = static_cast<int>(index);
        } else if (key == "channel") {
            const std::string c = Lower(value);
            if (c == "a" || c == "0")
                channel = FtdiChannel::A;
            else if (c == "b" || c == "1")
                channel = FtdiChannel::B;
            else
                return fail("the channel must be A or B");
            channelGiven = true;
        } else if (key == "board") {
            const std::string name = Lower(value);
            auto found = std::find_if(FtdiBoards().begin(), FtdiBoards().end(),
                                      [&](const FtdiBoard& b) { return name == b.name; });
            if (found == FtdiBoards().end()) {
                std::string names;
                for (const FtdiBoard& b : FtdiBoards())
                    names += std::string(names.empty() ? "" : ", ") + b.name;
                return fail("the board must be one of " + names);
            }
            board = &*found;
        } else if (key == "trst") {
            if (!ParseLine(value, trst))
                return fail("trst must name a free GPIO line: ADBUS4..7, ACBUS0..7 or none");
            trstGiven = true;
        } else if (key == "khz") {
            uint32_t khz = 0;
            if (!ParseDecimal(value, kFtdiMaxKhz, khz) || khz == 0)
                return fail("khz must be a number from 1 to 30000");
            options.khz = khz;
        } else {
            return fail("\"" + key + "\" is not known");
        }
    }
    options.board = board->name;
    options.channel = channelGiven ? channel : board->channel;
    options.trstLine = trstGiven ? trst : board->trstLine;
    return options;
}

std::string FtdiLineName(int line, FtdiChannel channel) {
    if (line < 0)
        return "none";
    const char letter = static_cast<char>('A' + static_cast<int>(channel));
    return StrPrintf("%c%cBUS%d", letter, line < 8 ? 'D' : 'C', line % 8);
}

std::string FtdiWiringText(const FtdiBoard& board) {
    return StrPrintf("TCK %s, TDI %s, TDO %s, TMS %s, nTRST %s, ground %s", board.tck, board.tdi, board.tdo,
                     board.tms, board.trst, board.ground);
}

} // namespace velmora
