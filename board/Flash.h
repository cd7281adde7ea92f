#pragma once
// What the program knows about the two 2 MB, 16-bit flash chips U202 and U203: choosing one
// (chip select plus the matching board latch value), the 40-sector map, the command sequences,
// and reading the identification codes and sector protection into a FlashInfo.

#include "board/Bsr.h"
#include "board/TargetContext.h"
#include "core/BoxGeometry.h"

#include <cstdint>

namespace velmora {

// A flash chip, numbered as the Job's Ic (U202 is 1).
enum class FlashIc : uint8_t { U202 = 1, U203 = 2 };

constexpr uint8_t kLatchU202 = 0x72;
constexpr uint8_t kLatchU203 = 0xB2;
constexpr uint8_t kLatchEeprom = 0x32;

// The sector holding `byteAddress` (below kFlashSize), or -1.
int SectorOf(uint32_t byteAddress);

struct FlashInfo {
    uint32_t BootWritable = 0;                  // 1 when no sector 0..9 reads as protected
    uint32_t FirmwareWritable = 0;              // 1 when no sector 10..39 reads as protected
    uint16_t ManufacturerId = 0;                // word 0 in identification mode
    uint16_t DeviceId = 0;                      // word 1 in identification mode
    uint8_t SectorProtected[kSectorCount] = {}; // low byte of each sector's protection word
    uint32_t SectorStart[kSectorCount] = {};
    uint32_t SectorEnd[kSectorCount] = {};
};

// Flags and codes 0, every sector protected until read, start and end from the sector map.
void FlashInitInfo(FlashInfo& info);

// Selects chip `n` in `image` (from the safe image, the other chip deselected), writes the board
// latch value that goes with it and applies the image: five exchanges. Any other n shows
// "Invalid FlashNr" and sends nothing; `image` is then the safe image with no chip selected.
void FlashWritePrepare(TargetContext& ctx, BsrImage& image, FlashIc n);

// Identification mode, both codes, the protection word of every sector, back to read mode, safe
// image applied: 149 exchanges. Stores whatever the bus returns; the caller judges it.
void FlashReadInfo(TargetContext& ctx, FlashInfo& info, FlashIc n);

// The chips' command words. A command is two unlock cycles (word addresses 0x5555 and 0xAAAA,
// both bytes of the data filled) and then its word; the reset to read mode needs no unlock.
constexpr uint32_t kFlashUnlockAddress1 = 0x5555;
constexpr uint16_t kFlashUnlockData1 = 0xAAAA;
constexpr uint32_t kFlashUnlockAddress2 = 0xAAAA;
constexpr uint16_t kFlashUnlockData2 = 0x5555;
constexpr uint32_t kFlashCommandAddress = kFlashUnlockAddress1;
constexpr uint16_t kFlashCmdWordIdentify = 0x0090;
constexpr uint16_t kFlashCmdWordReadMode = 0x00F0;
constexpr uint16_t kFlashCmdWordEraseSetup = 0x8080;
constexpr uint16_t kFlashCmdWordSectorErase = 0x0030;
constexpr uint16_t kFlashCmdWordProgram = 0x00A0;

// The two unlock cycles, then `command` to word address `wordAddress`: nine exchanges.
void FlashUnlockAndCommand(TargetContext& ctx, BsrImage& image, uint32_t wordAddress, uint16_t command);

// The chips' command sequences, as bus write cycles on the chip selected in `image`.
void FlashCmdIdentify(TargetContext& ctx, BsrImage& image);
void FlashCmdReadMode(TargetContext& ctx, BsrImage& image);
void FlashCmdSectorErase(TargetContext& ctx, BsrImage& image, uint32_t sectorStartByte);
void FlashCmdProgramWord(TargetContext& ctx, BsrImage& image, uint32_t byteAddress, uint16_t word);

} // namespace velmora
