#include "target/Exchange.h"

#include "driver/FatalExit.h"
#include "target/JobRoutines.h"

#include <cstring>

namespace velmora {

namespace {

enum class ScanKind { Instruction, Data };

// Sends one prepared request; on failure shows the caller's box after the request step's own and
// ends the program: the box is somewhere inside a bus cycle and nothing can safely continue.
void SendScan(TargetContext& ctx, JtagScanRequest& request, ScanKind kind) {
    if (JtagDrFastKernel(ctx.driver, ctx.boxes, request) == 0)
        return;
    // The program ends here: the last box says what a flash write leaves erased on the box.
    ctx.boxes.Show(WithSectorsLeftErased(ctx, kind == ScanKind::Instruction ? "JtagDrFast (IR) returned ERROR"
                                                                            : "JtagDrFast returned ERROR"));
    FatalExit(1);
}

// Queues a prepared data scan, or sends what is queued; fatal on failure like SendScan.
void QueueScan(TargetContext& ctx, JtagScanRequest& request) {
    if (JtagDrFastKernelQueue(ctx.driver, ctx.boxes, request) == 0)
        return;
    ctx.boxes.Show(WithSectorsLeftErased(ctx, "JtagDrFast returned ERROR"));
    FatalExit(1);
}

void FlushScans(TargetContext& ctx) {
    if (JtagDrFastKernelFlush(ctx.driver, ctx.boxes) == 0)
        return;
    ctx.boxes.Show(WithSectorsLeftErased(ctx, "JtagDrFast returned ERROR"));
    FatalExit(1);
}

void FillDataScan(TargetContext& ctx, JtagScanRequest& request, const BsrImage& image, CaptureSelect select) {
    std::memset(&request, 0, sizeof request);
    request.IsIrScan = 0;
    request.BitCount = kBsrLength;
    request.Port = ctx.state.PortAddress;
    std::memcpy(request.TdiBits, image.data(), kBsrLength);
    BuildSampleMask(request, select);
}

// A 6-bit instruction, least significant bit shifted first; nothing sampled.
void SendInstruction(TargetContext& ctx, uint8_t instruction) {
    JtagScanRequest request;
    std::memset(&request, 0, sizeof request);
    request.IsIrScan = 1;
    request.BitCount = 6;
    request.Port = ctx.state.PortAddress;
    for (int i = 0; i < 6; ++i)
        request.TdiBits[i] = static_cast<uint8_t>((instruction >> i) & 1u);
    BuildSampleMask(request, CaptureNone);
    SendScan(ctx, request, ScanKind::Instruction);
}

constexpr uint8_t kInstrSamplePreload = 2;
constexpr uint8_t kInstrExtest = 0;
constexpr uint32_t kLatchByteAddress = 0x180000; // A19 and A20 high

} // namespace

void JtagDrFast(TargetContext& ctx, const BsrImage& image, BsrImage& captured, CaptureSelect select) {
    captured.fill(0);
    JtagScanRequest request;
    FillDataScan(ctx, request, image, select);
    if (ctx.queueWrites && select == CaptureNone)
        QueueScan(ctx, request); // samples nothing: its TdoBits are all 8 already
    else
        SendScan(ctx, request, ScanKind::Data);
    std::memcpy(captured.data(), request.TdoBits, kBsrLength);
}

ExchangeBatch::~ExchangeBatch() {
    if (pending_)
        Flush();
}

size_t ExchangeBatch::Add(const BsrImage& image, CaptureSelect select) {
    JtagScanRequest& request = requests_.emplace_back();
    FillDataScan(ctx_, request, image, select);
    pending_ = true;
    QueueScan(ctx_, request);
    return requests_.size() - 1;
}

void ExchangeBatch::Flush() {
    pending_ = false;
    FlushScans(ctx_);
}

uint16_t ExchangeBatch::Data(size_t i) const {
    BsrImage captured;
    std::memcpy(captured.data(), requests_[i].TdoBits, kBsrLength);
    return BsrGetData(captured);
}

int ExchangeBatch::Sda(size_t i) const {
    BsrImage captured;
    std::memcpy(captured.data(), requests_[i].TdoBits, kBsrLength);
    return BsrGetSda(captured);
}

void ExchangeBatch::Clear() {
    if (pending_)
        Flush();
    requests_.clear();
}

QueuedWrites::QueuedWrites(TargetContext& ctx) : ctx_(ctx), outer_(!ctx.queueWrites) {
    ctx_.queueWrites = true;
}

QueuedWrites::~QueuedWrites() {
    Flush();
    if (outer_)
        ctx_.queueWrites = false;
}

void QueuedWrites::Flush() {
    FlushScans(ctx_);
}

void JtagEnterExtest(TargetContext& ctx, const BsrImage& image, BsrImage& captured, CaptureSelect select) {
    captured.fill(0);
    // SAMPLE/PRELOAD first, so that the register already holds the image when EXTEST hands the
    // pins over to it: the pins never see whatever the register held before.
    SendInstruction(ctx, kInstrSamplePreload);
    JtagScanRequest request;
    FillDataScan(ctx, request, image, CaptureNone);
    SendScan(ctx, request, ScanKind::Data);
    SendInstruction(ctx, kInstrExtest);
    FillDataScan(ctx, request, image, select);
    SendScan(ctx, request, ScanKind::Data);
    std::memcpy(captured.data(), request.TdoBits, kBsrLength);
}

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
