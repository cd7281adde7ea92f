#pragma once
// Exchanges with the box and the bus cycles built on them. One exchange is one fast-scan request:
// the whole 255-cell image is shifted in and applied at Update-DR, and the cells captured at
// Capture-DR come back. Capture happens before the new image is shifted in, so the captured
// cells always show the pins as the PREVIOUS exchange left them: every read is a pair of
// exchanges (one presents the address, the next captures the answer).
//
// A failed request is fatal: "JtagDrFast (Kernel) returned ERROR" (shown by the request step),
// then "JtagDrFast returned ERROR" or "JtagDrFast (IR) returned ERROR", then FatalExit(1). None of
// these functions returns after a failure.

#include "target/Bsr.h"
#include "target/TargetContext.h"

#include <cstddef>
#include <cstdint>
#include <deque>

namespace velmora {

// One exchange: `image` goes to the pins, `captured` (cleared first) receives the cells `select`
// names, 8 in every other cell. `image` is not changed. While a QueuedWrites lives, an exchange
// with CaptureNone is queued (its captured image is all 8 at once) and one that samples sends
// the queued ones first.
void JtagDrFast(TargetContext& ctx, const BsrImage& image, BsrImage& captured, CaptureSelect select);

// Exchanges whose captures are collected together. On a USB adapter the whole batch shares one
// round trip; on a port each Add is one request made at once, so the port traffic is that of the
// same JtagDrFast calls one after another. A failed exchange is fatal as in JtagDrFast, found at
// the Add or at the Flush that sends it. Loops queue only exchanges that they would make whatever
// the earlier captures say; an answer that decides what comes next (an acknowledge, a compare)
// is flushed and looked at before anything it decides is queued.
class ExchangeBatch {
public:
    explicit ExchangeBatch(TargetContext& ctx) : ctx_(ctx) {}
    ~ExchangeBatch(); // flushes what is still queued, so no capture lands in a freed record
    ExchangeBatch(const ExchangeBatch&) = delete;
    ExchangeBatch& operator=(const ExchangeBatch&) = delete;

    // Queues one exchange of `image` sampling `select`; returns its number in the batch.
    size_t Add(const BsrImage& image, CaptureSelect select);
    // Sends everything still queued and waits for every capture.
    void Flush();
    // After Flush: what exchange i captured (BsrGetData / BsrGetSda of its captured image).
    uint16_t Data(size_t i) const;
    int Sda(size_t i) const;
    size_t Size() const { return requests_.size(); }
    // Flushes if needed and forgets the exchanges; numbering starts again at 0.
    void Clear();

private:
    TargetContext& ctx_;
    std::deque<JtagScanRequest> requests_;
    bool pending_ = false;
};

// Flash words are read through the capture pipeline: an exchange captures the data bus of the
// address the previous exchange presented. StartFlashWordReads queues the two exchanges that
// present `start` and fill the pipeline; QueueFlashWordReads then queues one exchange for each
// word of [from, stop) (from continuing the addresses already presented), each presenting the
// next word's address, and returns the batch number of the exchange that holds the word at `from`.
void StartFlashWordReads(ExchangeBatch& batch, BsrImage& image, uint32_t start);
size_t QueueFlashWordReads(ExchangeBatch& batch, BsrImage& image, uint32_t from, uint32_t stop);

// While it lives, the exchanges that sample nothing are queued on the driver rather than waited
// for one by one (bus write cycles, programming): Flush at every point where the job shows its
// progress, so that what the rows show has been sent; the destructor flushes too.
class QueuedWrites {
public:
    explicit QueuedWrites(TargetContext& ctx);
    ~QueuedWrites();
    QueuedWrites(const QueuedWrites&) = delete;
    QueuedWrites& operator=(const QueuedWrites&) = delete;
    void Flush();

private:
    TargetContext& ctx_;
    bool outer_;
};

// From Select-DR-Scan after a TAP reset: SAMPLE/PRELOAD, preload `image`, EXTEST, and one more
// data scan with `image` and `select` whose captured cells land in `captured`. Four scans; the
// pins take the image's levels the moment EXTEST takes effect.
void JtagEnterExtest(TargetContext& ctx, const BsrImage& image, BsrImage& captured, CaptureSelect select);

// Writes `value` into the board's control latch (a bus write at byte address 0x180000 with the
// latch select low). Four exchanges with an image of its own; ends with the safe image applied.
void BoardLatchWrite(TargetContext& ctx, uint8_t value);

// One write cycle of `value` to word address `wordAddress` (byte address 2w on A0..A21): address
// and data on the bus, WE pulsed low for one exchange, OE high. The caller has set the chip
// select in `image`. Three exchanges; afterwards `image` still drives address and data.
void BusWriteWord(TargetContext& ctx, BsrImage& image, uint32_t wordAddress, uint16_t value);

// One read cycle at `wordAddress`: data released, OE low with the address, then a second capture
// of the same pins. Three exchanges; afterwards `image` keeps OE low and the data bus released.
uint16_t BusReadWord(TargetContext& ctx, BsrImage& image, uint32_t wordAddress);

} // namespace velmora
