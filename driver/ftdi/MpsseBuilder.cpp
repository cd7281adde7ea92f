/*
 * Encodes JTAG clocks, pin settings and clock setup as MPSSE commands, appended to one byte
 * buffer, while a running count tracks the answer bytes those commands will bring. A command that
 * answers returns the count as it stood before it, in bytes or in bits, and that position stays
 * valid for decoding once the answers are back. Clocks sits on top: it cuts a pin stream into data
 * shifts and TMS moves and collects the bit positions the caller wants. Commands must therefore be
 * sent in the order they were added, and the answer buffer must start with the builder's first
 * answer.
 */
#include "driver/ftdi/MpsseBuilder.h"

#include <algorithm>

namespace velmora {

namespace {

// The longest data shift one command takes: its length goes as n-1 in 16 bits.
constexpr size_t kShiftBytesMax = 0x10000;

// Clock k lands in bit k, so the first clock is the lowest bit, as LSB-first shifts need. `count`
// must be at most 8; bits above it stay 0.
uint8_t PackTdi(const MpsseClock* clocks, size_t count) {
    uint8_t v = 0;
    for (size_t k = 0; k < count; ++k)
        v = static_cast<uint8_t>(v | (clocks[k].tdi ? 1u << k : 0u));
    return v;
}

} // namespace

// Buffer and count go together: positions handed out before this no longer mean anything.
void MpsseBuilder::Clear() {
    bytes_.clear();
    answerBytes_ = 0;
}

// Positions that `other` returned must be moved by the caller: byte positions by the result, bit
// positions by eight times it. With a result of 5, bit 21 becomes 61. `other` must be a different
// builder, because vector::insert may not take a range of the vector itself.
uint32_t MpsseBuilder::Append(const MpsseBuilder& other) {
    const uint32_t at = answerBytes_;
    bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
    answerBytes_ += other.answerBytes_;
    return at;
}

// Low byte first. `count` must be 1 to 65536: 300 goes as 299, bytes 2B 01, and 65536 as FF FF.
// Zero would wrap to FF FF and announce 65536 bytes.
void MpsseBuilder::Length16(size_t count) {
    bytes_.push_back(static_cast<uint8_t>((count - 1) & 0xFFu));
    bytes_.push_back(static_cast<uint8_t>(((count - 1) >> 8) & 0xFFu));
}

void MpsseBuilder::SetLow(uint8_t levels, uint8_t outputs) {
    bytes_.insert(bytes_.end(), {mpsse::kSetLow, levels, outputs});
}

void MpsseBuilder::SetHigh(uint8_t levels, uint8_t outputs) {
    bytes_.insert(bytes_.end(), {mpsse::kSetHigh, levels, outputs});
}

uint32_t MpsseBuilder::GetLow() {
    bytes_.push_back(mpsse::kGetLow);
    return answerBytes_++;
}

uint32_t MpsseBuilder::GetHigh() {
    bytes_.push_back(mpsse::kGetHigh);
    return answerBytes_++;
}

void MpsseBuilder::SetClock(bool highSpeed, uint16_t divisor) {
    // These opcodes must stay behind the test: a chip without them would answer each with
    // kBadCommand and shift the later answer positions.
    if (highSpeed)
        bytes_.insert(bytes_.end(), {mpsse::kDiv5Off, mpsse::kAdaptiveOff, mpsse::kThreePhaseOff});
    bytes_.insert(bytes_.end(), {mpsse::kLoopbackOff, mpsse::kDivisor, static_cast<uint8_t>(divisor & 0xFFu),
                                 static_cast<uint8_t>(divisor >> 8)});
}

uint16_t MpsseBuilder::DivisorFor(uint32_t khz, bool highSpeed) {
    if (khz == 0)
        return 0xFFFF;
    // TCK = base / ((1 + divisor) * 2), never faster than asked.
    const uint64_t base = highSpeed ? 60000000u : 12000000u;
    const uint64_t hz = static_cast<uint64_t>(khz) * 1000u;
    // Rounded up, because a quotient rounded down would give a TCK above the request. For 7000 kHz
    // on the 60 MHz base, 60000000 / 14000000 is 4.28, which becomes 5, so the divisor is 4 and
    // TCK is 6 MHz; rounding down would give 7.5 MHz.
    uint64_t divisor = (base + 2 * hz - 1) / (2 * hz);
    divisor = divisor == 0 ? 0 : divisor - 1;
    return static_cast<uint16_t>(std::min<uint64_t>(divisor, 0xFFFF));
}

uint32_t MpsseBuilder::TckHz(uint16_t divisor, bool highSpeed) {
    const uint32_t base = highSpeed ? 60000000u : 12000000u;
    return base / ((1u + divisor) * 2u);
}

// Longer data is cut into commands of at most 65536 bytes; 70000 bytes go as 65536 and 4464. A
// count of 0 adds nothing, which keeps Length16 within its range.
void MpsseBuilder::BytesOut(const uint8_t* data, size_t count) {
    while (count > 0) {
        const size_t n = std::min(count, kShiftBytesMax);
        bytes_.push_back(mpsse::kBytesOut);
        Length16(n);
        bytes_.insert(bytes_.end(), data, data + n);
        data += n;
        count -= n;
    }
}

// The answers of the separate commands follow each other without a gap, so data byte q is answered
// at the returned position plus q, even across a cut.
uint32_t MpsseBuilder::BytesInOut(const uint8_t* data, size_t count) {
    const uint32_t at = answerBytes_;
    while (count > 0) {
        const size_t n = std::min(count, kShiftBytesMax);
        bytes_.push_back(mpsse::kBytesInOut);
        Length16(n);
        bytes_.insert(bytes_.end(), data, data + n);
        answerBytes_ += static_cast<uint32_t>(n);
        data += n;
        count -= n;
    }
    return at;
}

void MpsseBuilder::BitsOut(uint8_t bits, size_t count) {
    bytes_.insert(bytes_.end(), {mpsse::kBitsOut, static_cast<uint8_t>(count - 1), bits});
}

uint32_t MpsseBuilder::BitsInOut(uint8_t bits, size_t count) {
    bytes_.insert(bytes_.end(), {mpsse::kBitsInOut, static_cast<uint8_t>(count - 1), bits});
    // A single answer byte is counted whatever `count` is. With 3 bits in answer byte 2 the result
    // is 2 * 8 + 5 = 21, and the bits read are 21, 22 and 23.
    return static_cast<uint32_t>(size_t{answerBytes_++} * 8 + (8 - count));
}

// `count` goes out as n-1 and isn't checked, so 0 would be sent as 255. Three clocks with TMS 1,
// 1, 0 and TDI high give length 2 and data byte 0x83.
void MpsseBuilder::TmsOut(uint8_t tms, size_t count, bool tdi) {
    bytes_.insert(bytes_.end(), {mpsse::kTmsOut, static_cast<uint8_t>(count - 1),
                                 static_cast<uint8_t>((tms & 0x7Fu) | (tdi ? 0x80u : 0u))});
}

uint32_t MpsseBuilder::TmsInOut(uint8_t tms, size_t count, bool tdi) {
    bytes_.insert(bytes_.end(), {mpsse::kTmsInOut, static_cast<uint8_t>(count - 1),
                                 static_cast<uint8_t>((tms & 0x7Fu) | (tdi ? 0x80u : 0u))});
    return static_cast<uint32_t>(size_t{answerBytes_++} * 8 + (8 - count));
}

bool MpsseBuilder::Clocks(const std::vector<MpsseClock>& clocks, bool tmsLevel,
                          std::vector<uint32_t>& readBits) {
    const MpsseClock* c = clocks.data();
    // Takes the clocks from a up to but not including b: whole bytes first, then the 1 to 7 left
    // over as a bit command. An empty range adds nothing, so callers need not test for one.
    auto dataOut = [&](size_t a, size_t b) {
        const size_t bytes = (b - a) / 8;
        if (bytes > 0) {
            std::vector<uint8_t> data(bytes);
            for (size_t q = 0; q < bytes; ++q)
                data[q] = PackTdi(c + a + q * 8, 8);
            BytesOut(data.data(), bytes);
        }
        if (const size_t rem = (b - a) % 8)
            BitsOut(PackTdi(c + a + bytes * 8, rem), rem);
    };
    auto dataInOut = [&](size_t a, size_t b) {
        const size_t bytes = (b - a) / 8;
        if (bytes > 0) {
            std::vector<uint8_t> data(bytes);
            for (size_t q = 0; q < bytes; ++q)
                data[q] = PackTdi(c + a + q * 8, 8);
            const uint32_t at = BytesInOut(data.data(), bytes);
            // Each clock in the range gets an answer bit, wanted or not; the positions of the
            // wanted ones are recorded in clock order.
            for (size_t k = 0; k < bytes * 8; ++k)
                if (c[a + k].read)
                    readBits.push_back(static_cast<uint32_t>(size_t{at} * 8 + k));
        }
        if (const size_t rem = (b - a) % 8) {
            const uint32_t first = BitsInOut(PackTdi(c + a + bytes * 8, rem), rem);
            for (size_t k = 0; k < rem; ++k)
                if (c[a + bytes * 8 + k].read)
                    readBits.push_back(static_cast<uint32_t>(first + k));
        }
    };

    size_t i = 0;
    while (i < clocks.size()) {
        if (!c[i].tms && !tmsLevel) {
            // TMS already low: a run of shift clocks goes out as data commands, reading only the
            // stretch from the first to the last bit someone wants.
            size_t j = i;
            while (j < clocks.size() && !c[j].tms)
                ++j;
            // `j` stands for "no read found", since no index in the run can equal it.
            size_t first = j, last = j;
            for (size_t k = i; k < j; ++k)
                if (c[k].read) {
                    if (first == j)
                        first = k;
                    last = k;
                }
            if (first == j) {
                dataOut(i, j);
            } else {
                // Example: in a run of 20 clocks with reads at 3 and 12, clocks 0 to 2 and 13 to
                // 19 go out unread and 3 to 12 are read. From an empty builder, clock 3 is then
                // answer bit 0, and clocks 11 and 12 are bits 14 and 15.
                dataOut(i, first);
                dataInOut(first, last + 1);
                dataOut(last + 1, j);
            }
            i = j;
            continue;
        }
        // TMS moves: up to six clocks with one TDI level (bit 7 holds TDI for all of them).
        const bool tdi = c[i].tdi;
        size_t j = i;
        bool read = false;
        // Clock i passes each test, so at least one clock is taken and the outer loop moves on.
        // That also covers TMS still high from before with a low clock next: the move brings TMS
        // down for the data commands.
        while (j < clocks.size() && j - i < mpsse::kTmsBitsMax && c[j].tdi == tdi) {
            read = read || c[j].read;
            ++j;
            // Two low clocks in a row end the move, but a single low one between high ones stays
            // in it. TMS 1, 1, 0, 0, 0 with equal TDI gives a move of three clocks and leaves two
            // for a data shift.
            if (!c[j - 1].tms && j < clocks.size() && !c[j].tms)
                break; // TMS is low now: the shift clocks that follow go as data
        }
        const size_t n = j - i;
        uint8_t tms = 0;
        for (size_t k = 0; k < n; ++k)
            tms = static_cast<uint8_t>(tms | (c[i + k].tms ? 1u << k : 0u));
        if (read) {
            const uint32_t first = TmsInOut(tms, n, tdi);
            for (size_t k = 0; k < n; ++k)
                if (c[i + k].read)
                    readBits.push_back(static_cast<uint32_t>(first + k));
        } else {
            TmsOut(tms, n, tdi);
        }
        // The pin keeps the last bit of the move, and this level decides whether the next clocks
        // may go as data.
        tmsLevel = c[j - 1].tms;
        i = j;
    }
    return tmsLevel;
}

void MpsseBuilder::SendImmediate() {
    bytes_.push_back(mpsse::kSendImmediate);
}

uint32_t MpsseBuilder::Marker(uint8_t opcode) {
    // The two bytes counted below are the chip's complaint and the echoed opcode; without them
    // later positions would be off by two.
    bytes_.push_back(opcode);
    const uint32_t at = answerBytes_;
    answerBytes_ += 2;
    return at;
}

// No range check: `bit / 8` must lie inside `answer`. Bit 21 is bit 5 of byte 2.
bool MpsseBuilder::AnswerBit(const std::vector<uint8_t>& answer, uint32_t bit) {
    return ((answer[bit / 8] >> (bit % 8)) & 1u) != 0;
}

bool MpsseBuilder::MarkerAt(const std::vector<uint8_t>& answer, uint32_t at, uint8_t opcode) {
    // The size test comes first, so an answer cut short gives false instead of a read past the
    // end.
    return answer.size() >= static_cast<size_t>(at) + 2 && answer[at] == mpsse::kBadCommand &&
           answer[at + 1] == opcode;
}

} // namespace velmora
