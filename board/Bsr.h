#pragma once
// The box CPU's 255-cell boundary-scan register as the board uses it: the cell map as data, the
// groups of cells the program samples, and the operations that edit an image (the image itself is
// jtag/BoundaryScan.h). None of these performs an exchange; jtag/Exchange.h sends images to the
// box.
//
// Every pin the program drives has a drive-enable cell one below its value cell (enable 1 = drive
// the value, 0 = release the pin); the data lines and SDA also have an input cell one below the
// enable cell.

#include "jtag/BoundaryScan.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmora {

// ---- Cell map -------------------------------------------------------------------------------

// I2C lines. SCL is driven both ways; SDA is open drain (enable 1 pulls it low).
constexpr int kCellSclEnable = 14;
constexpr int kCellScl = 15;
constexpr int kCellSdaInput = 16;
constexpr int kCellSdaEnable = 17;
constexpr int kCellSda = 18;

// Flash control lines, all active low, each with its enable cell one below.
constexpr int kCellOeEnable = 147;
constexpr int kCellOe = 148;
constexpr int kCellWeEnable = 149;
constexpr int kCellWe = 150;
constexpr int kCellU202SelectEnable = 151;
constexpr int kCellU202Select = 152;
constexpr int kCellU203SelectEnable = 153;
constexpr int kCellU203Select = 154;
// 0 only while the board latch is written (a bus write at 0x180000).
constexpr int kCellLatchSelect = 159;

constexpr int kAddressLines = 22;
constexpr int kDataLines = 16;

// Value cell of address line Ak (bit k of the byte address); its enable cell is one below.
constexpr std::array<uint8_t, kAddressLines> kAddressCell = {98, 96, 94, 92, 90, 88, 86, 84, 82, 80, 78,
                                                             76, 74, 72, 70, 68, 66, 64, 62, 60, 58, 56};

struct DataLineCells {
    uint8_t input;
    uint8_t enable;
    uint8_t value;
};
// Cells of data line Dk, indexed by k. The lines interleave on the register: D0, D8, D1, D9, ...
constexpr std::array<DataLineCells, kDataLines> kDataCell = {{
    {99, 100, 101},
    {105, 106, 107},
    {111, 112, 113},
    {117, 118, 119}, // D0..D3
    {123, 124, 125},
    {129, 130, 131},
    {135, 136, 137},
    {141, 142, 143}, // D4..D7
    {102, 103, 104},
    {108, 109, 110},
    {114, 115, 116},
    {120, 121, 122}, // D8..D11
    {126, 127, 128},
    {132, 133, 134},
    {138, 139, 140},
    {144, 145, 146}, // D12..D15
}};

enum class CellRole : uint8_t {
    Fixed, // set by the safe image only, never changed by an operation
    SclEnable,
    Scl,
    SdaInput,
    SdaEnable,
    Sda,
    AddressEnable,
    Address,
    DataInput,
    DataEnable,
    DataValue,
    OeEnable,
    Oe,
    WeEnable,
    We,
    U202SelectEnable,
    U202Select,
    U203SelectEnable,
    U203Select,
    LatchSelect,
};

struct CellMapEntry {
    uint8_t cell;
    CellRole role;
    uint8_t line; // address or data line number for the per-line roles, else 0
    uint8_t safe; // value in the safe image
};

// Every cell the program knows, with its safe-image value. Cells not listed are 0 in every image.
constexpr size_t kCellMapSize = 131;
extern const std::array<CellMapEntry, kCellMapSize> kCellMap;

// The groups of cells the steps capture, combined with | (CaptureNone, for every write step, is
// jtag/BoundaryScan.h). The 16 data-line input cells:
inline constexpr CaptureSelect CaptureDataBus = [] {
    CaptureSelect cells;
    for (const DataLineCells& d : kDataCell)
        cells = cells.With(d.input);
    return cells;
}();
inline constexpr CaptureSelect CaptureSda = CaptureSelect{}.With(kCellSdaInput); // the SDA input cell

// ---- Image operations -----------------------------------------------------------------------

// Overwrites the whole image with the safe image: address lines driven low, data and I2C lines
// released, OE, WE and both chip selects driven high (inactive), the fixed cells set.
void BsrSafeImage(BsrImage& image);
// Address cells = bits 0..21 of the byte address; higher bits ignored; enable cells untouched.
void BsrSetAddress(BsrImage& image, uint32_t byteAddress);
// Drives all 16 data lines with `value`.
void BsrDriveData(BsrImage& image, uint16_t value);
// Drives D0..D7 with `value`; D8..D15 untouched.
void BsrDriveDataLow(BsrImage& image, uint8_t value);
// Releases the 16 data lines (enable cells 0); the value cells keep what they held.
void BsrReleaseData(BsrImage& image);
// The 16-bit word on the data-line input cells of a captured image (bit k = Dk).
uint16_t BsrGetData(const BsrImage& captured);
// SCL driven to `scl`; SDA released for a 1, driven low for a 0.
void BsrSetI2c(BsrImage& image, int scl, int sda);
// SCL driven to `scl`; SDA released (so that it can be read).
void BsrReleaseSda(BsrImage& image, int scl);
// The SDA input cell of a captured image.
int BsrGetSda(const BsrImage& captured);

} // namespace velmora
