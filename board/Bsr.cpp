#include "board/Bsr.h"

#include <iterator>

namespace velmora {

namespace {

// Cells whose pins the program never uses but whose levels keep the box quiet in EXTEST.
struct FixedCell {
    uint8_t cell;
    uint8_t safe;
};
constexpr FixedCell kFixedCells[] = {
    {25, 1},  {26, 0},  {28, 1},  {29, 1},  {32, 1},  {33, 1},  {48, 1},  {49, 1},  {51, 1},
    {52, 1},  {53, 1},  {54, 1},  {155, 1}, {156, 1}, {160, 1}, {163, 1}, {164, 0}, {191, 1},
    {192, 0}, {197, 1}, {198, 0}, {245, 1}, {246, 1}, {249, 1}, {250, 1},
};

// One entry per I2C cell, fixed cell, address cell pair, data cell triple and control cell.
static_assert(5 + std::size(kFixedCells) + 2 * size_t{kAddressLines} + 3 * size_t{kDataLines} + 9 ==
                  kCellMapSize,
              "kCellMapSize must count every entry BuildCellMap adds");

constexpr std::array<CellMapEntry, kCellMapSize> BuildCellMap() {
    std::array<CellMapEntry, kCellMapSize> map{};
    size_t n = 0;
    auto add = [&](int cell, CellRole role, int line, int safe) {
        map[n++] = CellMapEntry{static_cast<uint8_t>(cell), role, static_cast<uint8_t>(line),
                                static_cast<uint8_t>(safe)};
    };
    // Both I2C lines released in the safe image.
    add(kCellSclEnable, CellRole::SclEnable, 0, 0);
    add(kCellScl, CellRole::Scl, 0, 0);
    add(kCellSdaInput, CellRole::SdaInput, 0, 0);
    add(kCellSdaEnable, CellRole::SdaEnable, 0, 0);
    add(kCellSda, CellRole::Sda, 0, 0);
    for (const FixedCell& f : kFixedCells)
        add(f.cell, CellRole::Fixed, 0, f.safe);
    // Address lines driven, at address 0.
    for (int k = 0; k < kAddressLines; ++k) {
        add(kAddressCell[k] - 1, CellRole::AddressEnable, k, 1);
        add(kAddressCell[k], CellRole::Address, k, 0);
    }
    // Data lines released.
    for (int k = 0; k < kDataLines; ++k) {
        add(kDataCell[k].input, CellRole::DataInput, k, 0);
        add(kDataCell[k].enable, CellRole::DataEnable, k, 0);
        add(kDataCell[k].value, CellRole::DataValue, k, 0);
    }
    // OE, WE and both selects driven high: no chip selected, no strobe.
    add(kCellOeEnable, CellRole::OeEnable, 0, 1);
    add(kCellOe, CellRole::Oe, 0, 1);
    add(kCellWeEnable, CellRole::WeEnable, 0, 1);
    add(kCellWe, CellRole::We, 0, 1);
    add(kCellU202SelectEnable, CellRole::U202SelectEnable, 0, 1);
    add(kCellU202Select, CellRole::U202Select, 0, 1);
    add(kCellU203SelectEnable, CellRole::U203SelectEnable, 0, 1);
    add(kCellU203Select, CellRole::U203Select, 0, 1);
    add(kCellLatchSelect, CellRole::LatchSelect, 0, 1);
    return map;
}

constexpr BsrImage BuildSafeImage() {
    BsrImage image{};
    for (const CellMapEntry& e : BuildCellMap())
        image[e.cell] = e.safe;
    return image;
}

constexpr BsrImage kSafeImage = BuildSafeImage();

} // namespace

const std::array<CellMapEntry, kCellMapSize> kCellMap = BuildCellMap();

void BsrSafeImage(BsrImage& image) {
    image = kSafeImage;
}

void BsrSetAddress(BsrImage& image, uint32_t byteAddress) {
    for (int k = 0; k < kAddressLines; ++k)
        image[kAddressCell[k]] = static_cast<uint8_t>((byteAddress >> k) & 1u);
}

void BsrDriveData(BsrImage& image, uint16_t value) {
    for (int k = 0; k < kDataLines; ++k) {
        image[kDataCell[k].value] = static_cast<uint8_t>((value >> k) & 1u);
        image[kDataCell[k].enable] = 1;
    }
}

void BsrDriveDataLow(BsrImage& image, uint8_t value) {
    for (int k = 0; k < 8; ++k) {
        image[kDataCell[k].value] = static_cast<uint8_t>((value >> k) & 1u);
        image[kDataCell[k].enable] = 1;
    }
}

void BsrReleaseData(BsrImage& image) {
    for (const DataLineCells& d : kDataCell)
        image[d.enable] = 0;
}

uint16_t BsrGetData(const BsrImage& captured) {
    uint16_t word = 0;
    for (int k = 0; k < kDataLines; ++k)
        if (captured[kDataCell[k].input] == 1)
            word = static_cast<uint16_t>(word | (1u << k));
    return word;
}

void BsrSetI2c(BsrImage& image, int scl, int sda) {
    image[kCellSclEnable] = 1;
    image[kCellScl] = scl ? 1 : 0;
    // Open drain: a 1 is the released line, pulled up by the bus; a 0 is driven low.
    image[kCellSdaEnable] = sda ? 0 : 1;
    image[kCellSda] = sda ? 1 : 0;
}

void BsrReleaseSda(BsrImage& image, int scl) {
    BsrSetI2c(image, scl, 1);
}

int BsrGetSda(const BsrImage& captured) {
    return captured[kCellSdaInput] == 1 ? 1 : 0;
}

} // namespace velmora
