#include "jtag/Exchange.h"

#include "driver/ScanFailure.h"

#include <cstring>

namespace velmora {

namespace {

// Issues one step on the driver; a step that fails takes the one error path, which ends the
// program: the box is somewhere inside a bus cycle and nothing can safely continue. `request`
// is null for a flush.
void Issue(JtagContext& ctx, ScanStep step, ScanBuffer* request) {
    int done = 0;
    switch (step) {
    case ScanStep::Scan:
        done = ctx.driver.VtKdJtagDataReg(*request);
        break;
    case ScanStep::Queue:
        done = ctx.driver.VtKdJtagQueue(*request);
        break;
    case ScanStep::Flush:
        done = ctx.driver.VtKdJtagFlush();
        break;
    }
    if (done == 1)
        return;
    ScanFailure failure;
    failure.step = step;
    failure.instruction = request != nullptr && request->reg == ScanRegister::Instruction;
    failure.bitCount = request != nullptr ? request->bitCount : 0;
    failure.code = ctx.driver.LastErrorCode();
    ScanFailed(ctx.boxes, failure,
               [&ctx](const std::string& message) { return ctx.WithWhatIsLeft(message); });
}

void FillDataScan(const JtagContext& ctx, ScanBuffer& request, const BsrImage& image, CaptureSelect select) {
    request = ScanBuffer{};
    request.reg = ScanRegister::Data;
    request.bitCount = kBsrLength;
    request.port = ctx.state.PortAddress;
    std::memcpy(request.tdiBits, image.data(), kBsrLength);
    BuildSampleMask(request, select);
}

// A 6-bit instruction, least significant bit shifted first; nothing sampled.
void SendInstruction(JtagContext& ctx, uint8_t instruction) {
    ScanBuffer request;
    request = ScanBuffer{};
    request.reg = ScanRegister::Instruction;
    request.bitCount = 6;
    request.port = ctx.state.PortAddress;
    for (int i = 0; i < 6; ++i)
        request.tdiBits[i] = static_cast<uint8_t>((instruction >> i) & 1u);
    BuildSampleMask(request, CaptureNone);
    Issue(ctx, ScanStep::Scan, &request);
}

constexpr uint8_t kInstrSamplePreload = 2;
constexpr uint8_t kInstrExtest = 0;

} // namespace

void JtagDrFast(JtagContext& ctx, const BsrImage& image, BsrImage& captured, CaptureSelect select) {
    captured.fill(0);
    ScanBuffer request;
    FillDataScan(ctx, request, image, select);
    if (ctx.queueWrites && select.Empty())
        Issue(ctx, ScanStep::Queue, &request); // samples nothing: its tdoBits are all 8 already
    else
        Issue(ctx, ScanStep::Scan, &request);
    std::memcpy(captured.data(), request.tdoBits, kBsrLength);
}

ExchangeBatch::~ExchangeBatch() {
    if (pending_)
        Flush();
}

size_t ExchangeBatch::Add(const BsrImage& image, CaptureSelect select) {
    ScanBuffer& request = requests_.emplace_back();
    FillDataScan(ctx_, request, image, select);
    pending_ = true;
    Issue(ctx_, ScanStep::Queue, &request);
    return requests_.size() - 1;
}

void ExchangeBatch::Flush() {
    pending_ = false;
    Issue(ctx_, ScanStep::Flush, nullptr);
}

BsrImage ExchangeBatch::Captured(size_t i) const {
    BsrImage captured;
    std::memcpy(captured.data(), requests_[i].tdoBits, kBsrLength);
    return captured;
}

void ExchangeBatch::Clear() {
    if (pending_)
        Flush();
    requests_.clear();
}

QueuedWrites::QueuedWrites(JtagContext& ctx) : ctx_(ctx), outer_(!ctx.queueWrites) {
    ctx_.queueWrites = true;
}

QueuedWrites::~QueuedWrites() {
    Flush();
    if (outer_)
        ctx_.queueWrites = false;
}

void QueuedWrites::Flush() {
    Issue(ctx_, ScanStep::Flush, nullptr);
}

void JtagEnterExtest(JtagContext& ctx, const BsrImage& image, BsrImage& captured, CaptureSelect select) {
    captured.fill(0);
    // SAMPLE/PRELOAD first, so that the register already holds the image when EXTEST hands the
    // pins over to it: the pins never see whatever the register held before.
    SendInstruction(ctx, kInstrSamplePreload);
    ScanBuffer request;
    FillDataScan(ctx, request, image, CaptureNone);
    Issue(ctx, ScanStep::Scan, &request);
    SendInstruction(ctx, kInstrExtest);
    FillDataScan(ctx, request, image, select);
    Issue(ctx, ScanStep::Scan, &request);
    std::memcpy(captured.data(), request.tdoBits, kBsrLength);
}

} // namespace velmora
