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

#include <cstdint>

namespace velmora {

// One exchange: `image` goes to the pins, `captured` (cleared first) receives the cells `select`
// names, 8 in every other cell. `image` is not changed.
void JtagDrFast(TargetContext& ctx, const BsrImage& image, BsrImage& captured, CaptureSelect select);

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
