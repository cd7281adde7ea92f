#pragma once
// The board's bus cycles, each a few exchanges (jtag/Exchange.h) with images built on the cell
// map: a write or read of one flash word, the board latch write, and the queued flash word reads.

#include "board/Bsr.h"
#include "board/TargetContext.h"
#include "jtag/Exchange.h"

#include <cstddef>
#include <cstdint>

namespace velmora {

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

// Flash words are read through the capture pipeline: an exchange captures the data bus of the
// address the previous exchange presented. StartFlashWordReads queues the two exchanges that
// present `start` and fill the pipeline; QueueFlashWordReads then queues one exchange for each
// word of [from, stop) (from continuing the addresses already presented), each presenting the
// next word's address, and returns the batch number of the exchange that holds the word at `from`.
void StartFlashWordReads(ExchangeBatch& batch, BsrImage& image, uint32_t start);
size_t QueueFlashWordReads(ExchangeBatch& batch, BsrImage& image, uint32_t from, uint32_t stop);

} // namespace velmora
