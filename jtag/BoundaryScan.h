#pragma once
// The box CPU's boundary-scan register as a scan sees it: 255 cells, one byte per cell (0 or 1)
// in an image, and the set of cells whose captures a data scan brings back. What each cell
// drives on the board (the cell map) is the target code's business (board/Bsr.h).
//
// Cell 0 is the cell next to TDO. Byte i of an image goes into tdiBits[i] of a 255-bit data scan
// and ends in cell i; tdoBits[i] is what cell i captured.

#include "driver/Cable.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmora {

constexpr int kBsrLength = 255;
using BsrImage = std::array<uint8_t, kBsrLength>;

// The driver's marker in a captured image for a cell that was not sampled.
constexpr uint8_t kNotSampled = 8;

// The cells of the register a data scan samples; becomes the scan request's sampleMask. The
// board code names its groups of cells (the data bus, SDA) as constants of this type.
class CaptureSelect {
public:
    constexpr CaptureSelect() = default;

    // This set and `cell` (0 .. kBsrLength-1; others are ignored).
    [[nodiscard]] constexpr CaptureSelect With(int cell) const {
        CaptureSelect s = *this;
        if (cell >= 0 && cell < kBsrLength)
            s.words_[static_cast<size_t>(cell) / 64] |= uint64_t{1} << (static_cast<unsigned>(cell) % 64);
        return s;
    }
    [[nodiscard]] constexpr bool Has(int cell) const {
        return cell >= 0 && cell < kBsrLength &&
               ((words_[static_cast<size_t>(cell) / 64] >> (static_cast<unsigned>(cell) % 64)) & 1u) != 0;
    }
    [[nodiscard]] constexpr bool Empty() const { return *this == CaptureSelect{}; }

    friend constexpr CaptureSelect operator|(CaptureSelect a, const CaptureSelect& b) {
        for (size_t i = 0; i < a.words_.size(); ++i)
            a.words_[i] |= b.words_[i];
        return a;
    }
    friend constexpr bool operator==(const CaptureSelect&, const CaptureSelect&) = default;

private:
    std::array<uint64_t, (kBsrLength + 63) / 64> words_{};
};

// Nothing sampled.
inline constexpr CaptureSelect CaptureNone{};

// True when `set` samples any cell of `part`.
constexpr bool HasCapture(const CaptureSelect& set, const CaptureSelect& part) {
    for (int cell = 0; cell < kBsrLength; ++cell)
        if (set.Has(cell) && part.Has(cell))
            return true;
    return false;
}

// Marks in request.sampleMask the cells `select` names. The first bitCount entries are cleared;
// a scan shorter than the register (the instruction scans) samples nothing.
void BuildSampleMask(ScanBuffer& request, const CaptureSelect& select);

} // namespace velmora
