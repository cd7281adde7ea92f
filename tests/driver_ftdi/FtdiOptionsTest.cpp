// How users name an adapter: the spellings accepted, what they select, and what is refused.

#include "driver/ftdi/FtdiOptions.h"
#include "driver/BackendChoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velmora {
namespace {

// The cells of a Markdown table row ("| a | b |" gives a, b), trimmed.
std::vector<std::string> Cells(const std::string& row) {
    std::vector<std::string> cells;
    std::stringstream in(row);
    std::string cell;
    std::getline(in, cell, '|');
    while (std::getline(in, cell, '|')) {
        const size_t first = cell.find_first_not_of(' '), last = cell.find_last_not_of(' ');
        cells.push_back(first == std::string::npos ? std::string() : cell.substr(first, last - first + 1));
    }
    return cells;
}

// True when `cell` holds one of the words of `line` (a preset's "orange wire (ADBUS0)", "pin D0")
// other than "wire" and "pin".
bool NamesLine(const std::string& cell, const std::string& line) {
    std::string word;
    for (size_t i = 0; i <= line.size(); ++i) {
        const char c = i < line.size() ? line[i] : ' ';
        if (c == ' ' || c == '(' || c == ')' || c == ',') {
            if (!word.empty() && word != "wire" && word != "pin" && cell.find(word) != std::string::npos)
                return true;
            word.clear();
        } else {
            word += c;
        }
    }
    return false;
}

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

// The README and the manual show the wiring of every preset, in the columns their headers name.
TEST(FtdiOptions, TheReadmeAndTheManualShowEveryPresetsWiring) {
    struct Row {
        std::vector<std::string> header, cells;
    };
    for (const char* doc : {"README.md", "docs/manual.md"}) {
        SCOPED_TRACE(doc);
        std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/" + doc);
        ASSERT_TRUE(in.good());
        std::vector<std::string> header;
        std::vector<Row> rows;
        for (std::string line; std::getline(in, line);) {
            const std::vector<std::string> cells = Cells(line);
            if (std::find(cells.begin(), cells.end(), "TCK") != cells.end())
                header = cells;
            else if (!header.empty() && cells.size() == header.size())
                rows.push_back({header, cells});
            else
                header.clear();
        }
        for (const FtdiBoard& b : FtdiBoards()) {
            SCOPED_TRACE(b.name);
            const std::string name = std::string("`") + b.name + "`";
            const Row* row = nullptr;
            for (const Row& r : rows)
                if (r.cells[0].compare(0, name.size(), name) == 0)
                    row = &r;
            ASSERT_NE(row, nullptr) << "no row for the preset";
            const std::pair<const char*, const char*> lines[] = {{"TCK", b.tck},    {"TDI", b.tdi},
                                                                 {"TDO", b.tdo},    {"TMS", b.tms},
                                                                 {"nTRST", b.trst}, {"Ground", b.ground}};
            for (const auto& [column, line] : lines) {
                const auto at = std::find(row->header.begin(), row->header.end(), column);
                ASSERT_NE(at, row->header.end()) << "no column " << column;
                const std::string& cell = row->cells[static_cast<size_t>(at - row->header.begin())];
                EXPECT_TRUE(NamesLine(cell, line)) << column << ": \"" << cell << "\" for " << line;
            }
        }
    }
}

} // namespace
} // namespace velmora
