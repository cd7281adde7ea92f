#include "sim/Tables.h"

#include "core/Format.h"

#include <array>

namespace velmora::sim {

namespace {

CellMap BuildCells() {
    CellMap m{};
    // Address lines run downwards from A0 at 98, each enable one below its value cell.
    for (int k = 0; k < 22; ++k)
        m.address[k] = {97 - 2 * k, 98 - 2 * k};
    // Data lines interleave low and high byte: D0, D8, D1, D9, ... each as input/enable/value.
    for (int k = 0; k < 8; ++k) {
        m.data[k] = {99 + 6 * k, 100 + 6 * k, 101 + 6 * k};
        m.data[8 + k] = {102 + 6 * k, 103 + 6 * k, 104 + 6 * k};
    }
    m.oe = {147, 148};
    m.we = {149, 150};
    m.cs[0] = {151, 152};
    m.cs[1] = {153, 154};
    m.latchSelect = 159;
    m.scl = {14, 15};
    m.sda = {16, 17, 18};
    return m;
}

std::array<Sector, kSectorCount> BuildSectors() {
    std::array<Sector, kSectorCount> s{};
    for (int i = 0; i < 8; ++i)
        s[i] = {static_cast<uint32_t>(i) * 0x2000u, 0x2000u};
    s[8] = {0x10000u, 0x8000u};
    s[9] = {0x18000u, 0x8000u};
    for (int i = 10; i < kSectorCount; ++i)
        s[i] = {0x20000u + static_cast<uint32_t>(i - 10) * 0x10000u, 0x10000u};
    return s;
}

std::array<uint8_t, kBsrLength> BuildCore() {
    std::array<uint8_t, kBsrLength> img{};
    const CellMap& m = Cells();
    for (const OutPin& a : m.address)
        img[a.enable] = 1; // address driven, value 0
    for (const OutPin* p : {&m.oe, &m.we, &m.cs[0], &m.cs[1]}) {
        img[p->enable] = 1;
        img[p->value] = 1;
    }
    img[m.latchSelect] = 1;
    return img;
}

} // namespace

const CellMap& Cells() {
    static const CellMap cells = BuildCells();
    return cells;
}

const Sector& SectorAt(int index) {
    static const std::array<Sector, kSectorCount> sectors = BuildSectors();
    return sectors[static_cast<size_t>(index)];
}

int SectorOfByte(uint32_t byteAddress) {
    byteAddress &= kFlashBytes - 1;
    if (byteAddress < 0x10000)
        return static_cast<int>(byteAddress >> 13);
    if (byteAddress < 0x20000)
        return byteAddress < 0x18000 ? 8 : 9;
    return 10 + static_cast<int>((byteAddress - 0x20000) >> 16);
}

const uint8_t* CoreImage() {
    static const std::array<uint8_t, kBsrLength> core = BuildCore();
    return core.data();
}

std::string SelfCheckTables() {
    const CellMap& m = Cells();
    std::array<const char*, kBsrLength> owner{};
    std::string fault;
    auto claim = [&](int cell, const char* what) {
        if (!fault.empty())
            return;
        if (cell < 0 || cell >= kBsrLength) {
            fault = StrPrintf("cell %d of %s lies outside the %d-cell register", cell, what, kBsrLength);
            return;
        }
        if (owner[static_cast<size_t>(cell)]) {
            fault =
                StrPrintf("cell %d is used by both %s and %s", cell, owner[static_cast<size_t>(cell)], what);
            return;
        }
        owner[static_cast<size_t>(cell)] = what;
    };
    auto claimOut = [&](const OutPin& p, const char* what) {
        if (p.enable != p.value - 1 && fault.empty())
            fault =
                StrPrintf("%s: enable cell %d is not one below its value cell %d", what, p.enable, p.value);
        claim(p.enable, what);
        claim(p.value, what);
    };
    for (const OutPin& a : m.address)
        claimOut(a, "an address line");
    for (const IoPin& d : m.data) {
        if (d.input != d.enable - 1 && fault.empty())
            fault = StrPrintf("data line input cell %d is not one below its enable cell", d.input);
        claim(d.input, "a data line");
        claimOut({d.enable, d.value}, "a data line");
    }
    claimOut(m.oe, "OE");
    claimOut(m.we, "WE");
    claimOut(m.cs[0], "the U202 select");
    claimOut(m.cs[1], "the U203 select");
    claim(m.latchSelect, "the latch select");
    claimOut(m.scl, "SCL");
    claim(m.sda.input, "SDA");
    claimOut({m.sda.enable, m.sda.value}, "SDA");
    if (!fault.empty())
        return fault;

    uint32_t next = 0;
    for (int i = 0; i < kSectorCount; ++i) {
        const Sector& s = SectorAt(i);
        if (s.start != next)
            return StrPrintf("sector %d starts at %X, expected %X", i, s.start, next);
        if (s.size == 0 || (s.size & (s.size - 1)) != 0 || s.start % s.size != 0)
            return StrPrintf("sector %d has size %X, not a power of two aligned to its start", i, s.size);
        for (uint32_t probe : {s.start, s.start + s.size - 1})
            if (SectorOfByte(probe) != i)
                return StrPrintf("byte %X maps to sector %d, expected %d", probe, SectorOfByte(probe), i);
        next = s.start + s.size;
    }
    if (next != kFlashBytes)
        return StrPrintf("sectors end at %X, the chip at %X", next, kFlashBytes);
    return {};
}

} // namespace velmora::sim
