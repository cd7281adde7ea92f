#include "sim/Vcd.h"

#include "core/Format.h"
#include "platform/Utf8.h"
#include "sim/Board.h"
#include "sim/Tables.h"

#include <cerrno>
#include <cstring>

namespace velmora::sim {

namespace {
// Identifier codes: printable characters from '!' on, two characters past the first 90.
std::string Code(int index) {
    std::string code;
    code += static_cast<char>('!' + index % 90);
    if (index >= 90)
        code += static_cast<char>('!' + index / 90);
    return code;
}
} // namespace

VcdWriter::~VcdWriter() {
    if (file_)
        std::fclose(file_);
}

bool VcdWriter::Open(const std::string& path, std::string& error) {
    if (file_)
        std::fclose(file_);
    file_ = OpenFile(path, "wb"); // "\n" line ends on every system
    if (!file_) {
        error = StrPrintf("cannot create the trace \"%s\": %s", path.c_str(), std::strerror(errno));
        return false;
    }
    std::fprintf(file_, "$version VelmoraTool simulated PACE2500N $end\n$timescale 1ns $end\n");
    std::fprintf(file_, "$scope module box $end\n");
    auto var = [this](int index, const std::string& name) {
        std::fprintf(file_, "$var wire 1 %s %s $end\n", Code(index).c_str(), name.c_str());
    };
    var(kTck, "tck");
    var(kTms, "tms");
    var(kTdi, "tdi");
    var(kTdo, "tdo");
    var(kNtrst, "ntrst");
    for (int k = 0; k < 22; ++k)
        var(kAddr0 + k, StrPrintf("a%d", k));
    for (int k = 0; k < 16; ++k)
        var(kData0 + k, StrPrintf("d%d", k));
    var(kOe, "oe_n");
    var(kWe, "we_n");
    var(kCs202, "cs_u202_n");
    var(kCs203, "cs_u203_n");
    var(kLatchSel, "latch_sel_n");
    var(kScl, "scl");
    var(kSda, "sda");
    std::fprintf(file_, "$upscope $end\n$enddefinitions $end\n");
    std::memset(level_, -1, sizeof level_);
    time_ = ~uint64_t{0};
    return true;
}

void VcdWriter::Start(uint64_t now, uint8_t cableData, bool tdo, const Nets& nets) {
    if (!file_)
        return;
    std::fprintf(file_, "#%llu\n$dumpvars\n", static_cast<unsigned long long>(now));
    time_ = now;
    // Every level is unknown until now, so each one is written once here.
    Cable(now, cableData, tdo);
    Board(now, nets);
    std::fprintf(file_, "$end\n");
}

void VcdWriter::Close(uint64_t now) {
    if (!file_)
        return;
    if (now != time_)
        std::fprintf(file_, "#%llu\n", static_cast<unsigned long long>(now));
    std::fclose(file_);
    file_ = nullptr;
}

void VcdWriter::Set(uint64_t now, int signal, bool level) {
    if (level_[signal] == (level ? 1 : 0))
        return;
    if (now != time_) {
        std::fprintf(file_, "#%llu\n", static_cast<unsigned long long>(now));
        time_ = now;
    }
    level_[signal] = level ? 1 : 0;
    std::fprintf(file_, "%c%s\n", level ? '1' : '0', Code(signal).c_str());
}

void VcdWriter::Cable(uint64_t now, uint8_t data, bool tdo) {
    if (!file_)
        return;
    Set(now, kTck, data & kPinTck);
    Set(now, kTms, data & kPinTms);
    Set(now, kTdi, data & kPinTdi);
    Set(now, kNtrst, data & kPinNtrst);
    Set(now, kTdo, tdo);
}

void VcdWriter::Board(uint64_t now, const Nets& nets) {
    if (!file_)
        return;
    for (int k = 0; k < 22; ++k)
        Set(now, kAddr0 + k, (nets.address >> k) & 1u);
    for (int k = 0; k < 16; ++k)
        Set(now, kData0 + k, (nets.data >> k) & 1u);
    Set(now, kOe, nets.oe);
    Set(now, kWe, nets.we);
    Set(now, kCs202, nets.cs[0]);
    Set(now, kCs203, nets.cs[1]);
    Set(now, kLatchSel, nets.latchSelect);
    Set(now, kScl, nets.scl);
    Set(now, kSda, nets.sda);
}

} // namespace velmora::sim
