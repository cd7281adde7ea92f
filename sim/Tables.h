#pragma once
// The box's wiring as data: which boundary-scan cell reaches which board net, and the sector
// layout of the flash chips. Both tables have a self-check (SelfCheckTables) run by the tests.

#include "sim/SimBox.h"

#include <cstdint>
#include <string>

namespace velmora::sim {

constexpr int kBsrLength = 255;
constexpr int kIrLength = 6;
constexpr uint8_t kIrCapture = 0x01; // binary 000001, bit 0 nearest TDO
constexpr uint8_t kInstrExtest = 0;
constexpr uint8_t kInstrSamplePreload = 2;
constexpr uint8_t kInstrBypass = 63;

// Cable bits in the parallel port's data register and status register.
constexpr uint8_t kPinTms = 0x01;
constexpr uint8_t kPinTck = 0x02;
constexpr uint8_t kPinTdi = 0x04;
constexpr uint8_t kPinNtrst = 0x08;
constexpr uint8_t kStatusTdo = 0x10;

// A CPU pin with an output stage: drive-enable cell and value cell (enable = value - 1).
struct OutPin {
    int enable;
    int value;
};
// A bidirectional CPU pin: input cell, drive-enable cell, value cell.
struct IoPin {
    int input;
    int enable;
    int value;
};

struct CellMap {
    OutPin address[22]; // A0..A21, byte address
    IoPin data[16];     // D0..D15
    OutPin oe, we;
    OutPin cs[2];    // U202, U203 chip selects (active low)
    int latchSelect; // no enable cell: always driven, 0 = latch selected
    OutPin scl;
    IoPin sda;
};
const CellMap& Cells();

struct Sector {
    uint32_t start; // byte address
    uint32_t size;
};
const Sector& SectorAt(int index);
// The sector holding a byte address (0..0x1FFFFF).
int SectorOfByte(uint32_t byteAddress);

// The pattern the CPU core presents on the pins while it runs (not in EXTEST): address 0,
// data and I2C released, OE, WE, both chip selects and the latch select high. It is also what
// the non-input cells capture.
const uint8_t* CoreImage();

// Checks that every cell lies inside the register and no cell is used twice, and that the
// sectors cover the chip without gaps or overlaps. Returns an empty string when all is well,
// else a description of the first fault.
std::string SelfCheckTables();

} // namespace velmora::sim
