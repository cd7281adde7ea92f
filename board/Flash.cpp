#include "board/Flash.h"

#include "board/BusCycles.h"

namespace velmora {

int SectorOf(uint32_t byteAddress) {
    for (int i = 0; i < kSectorCount; ++i)
        if (byteAddress >= kSectorMap[static_cast<size_t>(i)].start &&
            byteAddress <= kSectorMap[static_cast<size_t>(i)].end)
            return i;
    return -1;
}

void FlashInitInfo(FlashInfo& info) {
    info.BootWritable = 0;
    info.FirmwareWritable = 0;
    info.ManufacturerId = 0;
    info.DeviceId = 0;
    for (int i = 0; i < kSectorCount; ++i) {
        info.SectorProtected[i] = 1; // until read: assume protected
        info.SectorStart[i] = kSectorMap[static_cast<size_t>(i)].start;
        info.SectorEnd[i] = kSectorMap[static_cast<size_t>(i)].end;
    }
}

void FlashWritePrepare(TargetContext& ctx, BsrImage& image, FlashIc n) {
    TraceLine(ctx, "FlashWritePrepare: %d", static_cast<int>(n));
    BsrSafeImage(image);
    image[kCellU202Select] = 1;
    image[kCellU203Select] = 1;
    uint8_t latch = 0;
    switch (n) {
    case FlashIc::U202:
        latch = kLatchU202;
        image[kCellU202Select] = 0;
        break;
    case FlashIc::U203:
        latch = kLatchU203;
        image[kCellU203Select] = 0;
        break;
    default:
        ctx.boxes.Show("Invalid FlashNr");
        return;
    }
    // The latch routes the board's flash control to the chip about to be addressed.
    BoardLatchWrite(ctx, latch);
    BsrImage captured;
    JtagDrFast(ctx, image, captured, CaptureNone);
}

void FlashUnlockAndCommand(TargetContext& ctx, BsrImage& image, uint32_t wordAddress, uint16_t command) {
    BusWriteWord(ctx, image, kFlashUnlockAddress1, kFlashUnlockData1);
    BusWriteWord(ctx, image, kFlashUnlockAddress2, kFlashUnlockData2);
    BusWriteWord(ctx, image, wordAddress, command);
}

void FlashCmdIdentify(TargetContext& ctx, BsrImage& image) {
    FlashUnlockAndCommand(ctx, image, kFlashCommandAddress, kFlashCmdWordIdentify);
}

void FlashCmdReadMode(TargetContext& ctx, BsrImage& image) {
    BusWriteWord(ctx, image, 0x0000, kFlashCmdWordReadMode);
}

void FlashCmdSectorErase(TargetContext& ctx, BsrImage& image, uint32_t sectorStartByte) {
    FlashUnlockAndCommand(ctx, image, kFlashCommandAddress, kFlashCmdWordEraseSetup);
    FlashUnlockAndCommand(ctx, image, sectorStartByte / 2, kFlashCmdWordSectorErase);
}

void FlashCmdProgramWord(TargetContext& ctx, BsrImage& image, uint32_t byteAddress, uint16_t word) {
    FlashUnlockAndCommand(ctx, image, kFlashCommandAddress, kFlashCmdWordProgram);
    BusWriteWord(ctx, image, byteAddress / 2, word);
}

void FlashReadInfo(TargetContext& ctx, FlashInfo& info, FlashIc n) {
    BsrImage image;
    FlashWritePrepare(ctx, image, n);
    FlashCmdIdentify(ctx, image);
    info.ManufacturerId = BusReadWord(ctx, image, 0);
    info.DeviceId = BusReadWord(ctx, image, 1);
    info.BootWritable = 1;
    info.FirmwareWritable = 1;
    // In identification mode word 2 of every sector holds its protection state in D7..D0.
    for (int i = 0; i < kSectorCount; ++i)
        info.SectorProtected[i] =
            static_cast<uint8_t>(BusReadWord(ctx, image, info.SectorStart[i] / 2 + 2) & 0xFF);
    for (int i = 0; i < kSectorCount; ++i) {
        if (info.SectorProtected[i] == 0)
            continue;
        if (i <= kLastBootSector)
            info.BootWritable = 0;
        else
            info.FirmwareWritable = 0;
    }
    FlashWritePrepare(ctx, image, n);
    FlashCmdReadMode(ctx, image);
    BsrSafeImage(image);
    BsrImage captured;
    JtagDrFast(ctx, image, captured, CaptureNone);
}

} // namespace velmora
