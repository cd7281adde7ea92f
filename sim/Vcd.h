#pragma once
// A VCD trace of the cable lines and the board nets at simulated time (1 ns steps), one 1-bit
// variable per line with flat names, readable by GTKWave and PulseView.

#include <cstdint>
#include <cstdio>
#include <string>

namespace velmora::sim {

struct Nets;

class VcdWriter {
public:
    ~VcdWriter();
    // Creates the file and writes the header (the variables); Start gives them their values.
    bool Open(const std::string& path, std::string& error);
    // The value of every variable at `now` (the power-up levels, at 0), as the $dumpvars block
    // that viewers take as the initial state; changes follow from there.
    void Start(uint64_t now, uint8_t cableData, bool tdo, const Nets& nets);
    // Ends the trace at `now` with a last timestamp, so that the final changes last until the
    // box was closed instead of being dropped by viewers, and closes the file.
    void Close(uint64_t now);
    // Cable lines: TMS, TCK, TDI, nTRST from the data byte, and TDO as the box drives it.
    void Cable(uint64_t now, uint8_t data, bool tdo);
    void Board(uint64_t now, const Nets& nets);

private:
    enum : int {
        kTck,
        kTms,
        kTdi,
        kTdo,
        kNtrst,
        kAddr0,
        kData0 = kAddr0 + 22,
        kOe = kData0 + 16,
        kWe,
        kCs202,
        kCs203,
        kLatchSel,
        kScl,
        kSda,
        kCount
    };
    void Set(uint64_t now, int signal, bool level);

    FILE* file_ = nullptr;
    uint64_t time_ = ~uint64_t{0};
    int8_t level_[kCount];
};

} // namespace velmora::sim
