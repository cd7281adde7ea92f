#pragma once
// Exchanges with the box. One exchange is one fast-scan request: the whole 255-cell image is
// shifted in and applied at Update-DR, and the cells captured at Capture-DR come back. Capture
// happens before the new image is shifted in, so the captured cells always show the pins as the
// PREVIOUS exchange left them: every read is a pair of exchanges (one presents the address, the
// next captures the answer). The bus cycles built on them are the board's (board/BusCycles.h).
//
// A failed request is fatal (driver/ScanFailure.h): the driver's boxes, "JtagDrFast (Kernel)
// returned ERROR", then "JtagDrFast returned ERROR" or "JtagDrFast (IR) returned ERROR" with what
// the box is left with (JtagContext::WithWhatIsLeft), then FatalExit(1). None of these functions
// returns after a failure.

#include "core/AppState.h"
#include "core/WindowInterfaces.h"
#include "driver/PortDriver.h"
#include "jtag/BoundaryScan.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace velmora {

// What the exchanges reach: the program state (every request carries PortAddress), the driver
// that sends them and the main window's boxes. The target code's context (board/TargetContext.h)
// is one, and adds what the box is left with when an exchange fails.
struct JtagContext {
    JtagContext(AppState& programState, CPortDriver& portDriver, IMessageBoxes& mainBoxes)
        : state(programState), driver(portDriver), boxes(mainBoxes) {}
    virtual ~JtagContext() = default;

    AppState& state;
    CPortDriver& driver;
    IMessageBoxes& boxes;
    // Set while a QueuedWrites lives: exchanges that sample nothing are queued on the driver
    // instead of waited for.
    bool queueWrites = false;

    // The text of the last box before the program ends after a failed exchange: `message`, with
    // what the box is left with in a paragraph after it. Here `message` alone.
    virtual std::string WithWhatIsLeft(const std::string& message) const { return message; }
};

// One exchange: `image` goes to the pins, `captured` (cleared first) receives the cells `select`
// names, 8 in every other cell. `image` is not changed. While a QueuedWrites lives, an exchange
// with CaptureNone is queued (its captured image is all 8 at once) and one that samples sends
// the queued ones first.
void JtagDrFast(JtagContext& ctx, const BsrImage& image, BsrImage& captured, CaptureSelect select);

// Exchanges whose captures are collected together. On a USB adapter the whole batch shares one
// round trip; on a port each Add is one request made at once, so the port traffic is that of the
// same JtagDrFast calls one after another. A failed exchange is fatal as in JtagDrFast, found at
// the Add or at the Flush that sends it. Loops queue only exchanges that they would make whatever
// the earlier captures say; an answer that decides what comes next (an acknowledge, a compare)
// is flushed and looked at before anything it decides is queued.
class ExchangeBatch {
public:
    explicit ExchangeBatch(JtagContext& ctx) : ctx_(ctx) {}
    ~ExchangeBatch(); // flushes what is still queued, so no capture lands in a freed record
    ExchangeBatch(const ExchangeBatch&) = delete;
    ExchangeBatch& operator=(const ExchangeBatch&) = delete;

    // Queues one exchange of `image` sampling `select`; returns its number in the batch.
    size_t Add(const BsrImage& image, CaptureSelect select);
    // Sends everything still queued and waits for every capture.
    void Flush();
    // After Flush: what exchange i captured (kNotSampled in the cells it did not sample).
    BsrImage Captured(size_t i) const;
    size_t Size() const { return requests_.size(); }
    // Flushes if needed and forgets the exchanges; numbering starts again at 0.
    void Clear();

private:
    JtagContext& ctx_;
    std::deque<ScanBuffer> requests_;
    bool pending_ = false;
};

// While it lives, the exchanges that sample nothing are queued on the driver rather than waited
// for one by one (bus write cycles, programming): Flush at every point where the job shows its
// progress, so that what the rows show has been sent; the destructor flushes too.
class QueuedWrites {
public:
    explicit QueuedWrites(JtagContext& ctx);
    ~QueuedWrites();
    QueuedWrites(const QueuedWrites&) = delete;
    QueuedWrites& operator=(const QueuedWrites&) = delete;
    void Flush();

private:
    JtagContext& ctx_;
    bool outer_;
};

// From Select-DR-Scan after a TAP reset: SAMPLE/PRELOAD, preload `image`, EXTEST, and one more
// data scan with `image` and `select` whose captured cells land in `captured`. Four scans; the
// pins take the image's levels the moment EXTEST takes effect.
void JtagEnterExtest(JtagContext& ctx, const BsrImage& image, BsrImage& captured, CaptureSelect select);

} // namespace velmora
