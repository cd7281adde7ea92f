#pragma once
// What the program knows about the PACE2500N's memories, written once for every layer: the two
// 2 MB, 16-bit flash chips (their size, the three write ranges, the 40-sector map, the codes they
// must answer with), the 16 KB I2C EEPROM and its page size, and the one model code whose
// boundary-scan register the program knows. The simulated box keeps a copy of its own on purpose:
// it must not share the program's beliefs.

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmora {

// The model code printed underneath the box that lets a run start.
constexpr const char* kSupportedModelCode = "9F04";

// A flash chip, in bytes. Flash chips are 16 bits wide: addresses and lengths are even.
constexpr uint32_t kFlashSize = 0x200000;
// The bootloader section (sectors 0..9) and the firmware section (10..39) after it.
constexpr uint32_t kBootloaderStart = 0;
constexpr uint32_t kBootloaderLength = 0x20000;
constexpr uint32_t kFirmwareStart = 0x20000;
constexpr uint32_t kFirmwareLength = 0x1E0000;

// The ranges a flash write may cover: whole chip, bootloader, firmware.
struct FlashWriteRange {
    uint32_t start;
    uint32_t len;
};
inline constexpr FlashWriteRange kFlashWriteRanges[] = {
    {0, kFlashSize}, {kBootloaderStart, kBootloaderLength}, {kFirmwareStart, kFirmwareLength}};

constexpr int kSectorCount = 40;
constexpr int kLastBootSector = 9; // sectors 0..9: bootloader section 0x0..0x1FFFF; 10..39: firmware

// The identification codes of the one flash type the program writes.
constexpr uint16_t kAcceptedManufacturerId = 0x001F;
constexpr uint16_t kAcceptedDeviceId = 0x00C0;

struct SectorRange {
    uint32_t start; // first byte
    uint32_t end;   // last byte (inclusive)
};
// Sectors 0..7: 8 KB each; 8 and 9: 32 KB; 10..39: 64 KB.
constexpr std::array<SectorRange, kSectorCount> BuildSectorMap() {
    std::array<SectorRange, kSectorCount> map{};
    for (int i = 0; i < kSectorCount; ++i) {
        uint32_t start = 0, size = 0;
        if (i < 8) {
            start = static_cast<uint32_t>(i) * 0x2000;
            size = 0x2000;
        } else if (i < 10) {
            start = 0x10000 + static_cast<uint32_t>(i - 8) * 0x8000;
            size = 0x8000;
        } else {
            start = kFirmwareStart + static_cast<uint32_t>(i - 10) * 0x10000;
            size = 0x10000;
        }
        map[static_cast<std::size_t>(i)] = SectorRange{start, start + size - 1};
    }
    return map;
}
inline constexpr std::array<SectorRange, kSectorCount> kSectorMap = BuildSectorMap();

// The I2C EEPROM, in bytes, and its write page: a write must not run past a page end.
constexpr uint32_t kEepromSize = 0x4000;
constexpr uint32_t kEepromPageSize = 64;

} // namespace velmora
