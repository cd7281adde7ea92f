#include "board/BusCycles.h"

namespace velmora {

namespace {

constexpr uint32_t kLatchByteAddress = 0x180000; // A19 and A20 high

} // namespace

void BoardLatchWrite(TargetContext& ctx, uint8_t value) {
    BsrImage image;
    BsrImage captured;
    BsrSafeImage(image);
    JtagDrFast(ctx, image, captured, CaptureNone);
    // The latch sits on the low data byte and takes it on the rising edge of WE at 0x180000;
    // OE and both flash selects stay high, so no chip sees the cycle.
    image[kCellLatchSelect] = 0;
    BsrSetAddress(image, kLatchByteAddress);
    image[kCellWe] = 0;
    BsrDriveDataLow(image, value);
    JtagDrFast(ctx, image, captured, CaptureNone);
    image[kCellWe] = 1;
    JtagDrFast(ctx, image, captured, CaptureNone);
    BsrSafeImage(image);
    JtagDrFast(ctx, image, captured, CaptureNone);
}

void BusWriteWord(TargetContext& ctx, BsrImage& image, uint32_t wordAddress, uint16_t value) {
    BsrImage captured;
    // Address and data settle with WE high; the chip latches on the WE edges that follow.
    BsrSetAddress(image, wordAddress * 2);
    BsrDriveData(image, value);
    image[kCellOe] = 1;
    JtagDrFast(ctx, image, captured, CaptureNone);
    image[kCellWe] = 0;
    JtagDrFast(ctx, image, captured, CaptureNone);
    image[kCellWe] = 1;
    JtagDrFast(ctx, image, captured, CaptureNone);
}

uint16_t BusReadWord(TargetContext& ctx, BsrImage& image, uint32_t wordAddress) {
    BsrImage captured;
    // Release the bus before OE goes low, so the CPU and the chip never drive it together.
    image[kCellWe] = 1;
    BsrReleaseData(image);
    JtagDrFast(ctx, image, captured, CaptureNone);
    image[kCellOe] = 0;
    BsrSetAddress(image, wordAddress * 2);
    JtagDrFast(ctx, image, captured, CaptureDataBus);
    // The capture of this exchange shows the pins as the previous one left them: the chip's word.
    JtagDrFast(ctx, image, captured, CaptureDataBus);
    return BsrGetData(captured);
}

void StartFlashWordReads(ExchangeBatch& batch, BsrImage& image, uint32_t start) {
    BsrSetAddress(image, start);
    batch.Add(image, CaptureDataBus);
    batch.Add(image, CaptureDataBus);
}

size_t QueueFlashWordReads(ExchangeBatch& batch, BsrImage& image, uint32_t from, uint32_t stop) {
    const size_t first = batch.Size();
    for (uint32_t b = from; b < stop; b += 2) {
        BsrSetAddress(image, b + 2);
        batch.Add(image, CaptureDataBus);
    }
    return first;
}

} // namespace velmora
