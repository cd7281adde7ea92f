// The fast scan's exact port traffic, its validation and its sampling rule, on the recording
// cable (which walks the scan exactly as the drivers do).
#include "driver/PortDriver.h"
#include "driver/RecordingBackend.h"

#include "core/SystemCodes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

namespace velmora {
namespace {

constexpr uint32_t kPort = 0x378;

ScanBuffer MakeRequest(bool ir, uint32_t bits, uint32_t port = kPort) {
    ScanBuffer r;
    // Filler that a scan must not leave where it writes.
    std::memset(r.tdiBits, 0x5A, sizeof r.tdiBits);
    std::memset(r.tdoBits, 0x5A, sizeof r.tdoBits);
    std::memset(r.sampleMask, 0x5A, sizeof r.sampleMask);
    r.reg = ir ? ScanRegister::Instruction : ScanRegister::Data;
    r.bitCount = bits;
    r.port = port;
    return r;
}

// The traffic of one scan as bytes written, with -1 for each status read: the reads must sit
// between the falling edge that presents a bit and the rising edge that shifts it out.
std::vector<int> ExpectedTraffic(const ScanBuffer& r) {
    std::vector<int> t;
    auto pins = [&](bool tdi, bool tms, bool tck) {
        t.push_back(0x08 | (tdi ? 4 : 0) | (tms ? 1 : 0) | (tck ? 2 : 0));
    };
    const uint32_t n = r.bitCount;
    if (r.reg == ScanRegister::Instruction) {
        pins(1, 1, 0);
        pins(1, 1, 1);
    }
    pins(1, 0, 0);
    pins(1, 0, 1);
    for (uint32_t i = 0; i <= n; ++i) {
        const bool last = i == n;
        const bool tdi = i == 0 ? true : r.tdiBits[i - 1] != 0;
        pins(tdi, last, 0);
        if (i >= 1 && r.sampleMask[i - 1])
            t.push_back(-1);
        pins(tdi, last, 1);
        if (last)
            break;
    }
    for (int k = 0; k < 2; ++k) {
        pins(0, 1, 0);
        pins(0, 1, 1);
    }
    pins(0, 1, 0);
    return t;
}

std::vector<int> Traffic(const RecordingBackend& port) {
    std::vector<int> t;
    for (const PortAccess& a : port.accesses)
        t.push_back(a.kind == PortAccess::Kind::Write ? a.value : -1);
    return t;
}

struct ScanCase {
    const char* name;
    bool ir;
    uint32_t bits;
    std::vector<uint8_t> mask; // repeated over the bits
    size_t writes;
    std::vector<uint8_t> firstBytes;
};

// The case's name stands for it in test output (the default would dump its bytes).
void PrintTo(const ScanCase& c, std::ostream* out) {
    *out << c.name;
}

class ScanSequenceTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanSequenceTest, WritesReadsAndTdoEntries) {
    const ScanCase& c = GetParam();
    RecordingBackend port;
    ScanBuffer r = MakeRequest(c.ir, c.bits);
    for (uint32_t i = 0; i < VTKD_MAX_BITS; ++i) {
        r.tdiBits[i] = static_cast<uint8_t>(i % 3 == 0);
        r.sampleMask[i] = c.mask[i % c.mask.size()];
    }
    // TDO follows the bit index through the status register so sampled entries can be checked.
    int reads = 0;
    port.readValue = [&](uint32_t) { return static_cast<uint8_t>((reads++ % 2) ? 0x10 : 0xEF); };

    ASSERT_EQ(port.Scan(r.View()), 0u);

    const std::vector<uint8_t> bytes = port.WrittenBytes();
    ASSERT_EQ(bytes.size(), c.writes);
    EXPECT_EQ(Traffic(port), ExpectedTraffic(r));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + c.firstBytes.size()), c.firstBytes);
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 5, bytes.end()),
              (std::vector<uint8_t>{0x09, 0x0B, 0x09, 0x0B, 0x09}));
    size_t marked = 0;
    for (uint32_t i = 0; i < c.bits; ++i)
        marked += r.sampleMask[i] != 0;
    EXPECT_EQ(port.ReadCount(), marked);

    int sample = 0;
    for (const PortAccess& a : port.accesses) {
        if (a.kind == PortAccess::Kind::Write) {
            EXPECT_EQ(a.address, kPort);
            EXPECT_EQ(a.value & 0xF8, 0x08) << "nTRST always high, bits 4..7 clear";
        } else {
            EXPECT_EQ(a.address, kPort + 1);
        }
    }
    for (uint32_t i = 0; i < c.bits; ++i) {
        if (r.sampleMask[i])
            EXPECT_EQ(r.tdoBits[i], (sample++ % 2) ? 1 : 0) << "bit " << i;
        else
            EXPECT_EQ(r.tdoBits[i], 8) << "bit " << i;
    }
    for (uint32_t i = c.bits; i < VTKD_MAX_BITS; ++i)
        ASSERT_EQ(r.tdoBits[i], 0x5A) << "entries past bitCount are left alone";
}

INSTANTIATE_TEST_SUITE_P(
    Scans, ScanSequenceTest,
    ::testing::Values(
        // Capture-DR (0C 0E); bit 0 moves to Shift-DR with TDI 1 (0C 0E); then tdiBits[0] = 1 and
        // tdiBits[1] = 0; the last bit goes out with TMS high.
        ScanCase{"Dr255Unsampled", false, 255, {0}, 519, {0x0C, 0x0E, 0x0C, 0x0E, 0x0C, 0x0E, 0x08, 0x0A}},
        ScanCase{"Dr255AllSampled", false, 255, {1}, 519, {0x0C, 0x0E}},
        ScanCase{"Dr2Shortest", false, 2, {1}, 13, {0x0C, 0x0E, 0x0C, 0x0E, 0x0C, 0x0E, 0x09, 0x0B}},
        ScanCase{"Ir6AllSampled", true, 6, {1}, 23, {0x0D, 0x0F, 0x0C, 0x0E}},
        ScanCase{"Ir32Widest", true, 32, {0, 5}, 75, {0x0D, 0x0F, 0x0C, 0x0E}},
        ScanCase{"Dr100SparseMask", false, 100, {0, 0, 1}, 209, {0x0C, 0x0E}}),
    [](const testing::TestParamInfo<ScanCase>& p) { return std::string(p.param.name); });

TEST(ScanValidation, RefusedScansTouchNoPortAndLeaveTheRecord) {
    struct Refused {
        bool ir;
        uint32_t bits;
        uint32_t port;
    };
    for (const Refused& c :
         {Refused{false, 8, 0}, Refused{true, 6, 0}, Refused{false, 0, kPort}, Refused{false, 1, kPort},
          Refused{false, 256, kPort}, Refused{false, 0xFFFFFFFF, kPort}, Refused{true, 0, kPort},
          Refused{true, 1, kPort}, Refused{true, 33, kPort}}) {
        SCOPED_TRACE(testing::Message() << "ir " << c.ir << " bits " << c.bits << " port " << c.port);
        RecordingBackend port;
        ScanBuffer r = MakeRequest(c.ir, c.bits, c.port);
        const ScanBuffer before = r;
        EXPECT_EQ(port.Scan(r.View()), kSysInvalidParameter);
        EXPECT_TRUE(port.accesses.empty());
        EXPECT_EQ(std::memcmp(r.tdoBits, before.tdoBits, sizeof r.tdoBits), 0) << "no captured bit written";
    }
}

TEST(ScanValidation, BoundaryCountsAreAccepted) {
    for (auto [ir, bits] :
         {std::pair{false, 2u}, std::pair{false, 255u}, std::pair{true, 2u}, std::pair{true, 32u}}) {
        RecordingBackend port;
        ScanBuffer r = MakeRequest(ir, bits);
        EXPECT_EQ(port.Scan(r.View()), 0u) << bits;
    }
}

// The pin writes and TDO reads of the bit-banged operations, one port access each.
TEST(PortRequests, PinsAndTdoAreOneAccessEach) {
    RecordingBackend port;
    port.readValue = [](uint32_t) { return uint8_t{0x5C}; };

    EXPECT_EQ(port.SetPins(0x278, 0x3F), 0u);
    uint8_t status = 0;
    EXPECT_EQ(port.SampleTdo(0x279, status), 0u);
    EXPECT_EQ(status, 0x5C) << "the raw status byte";
    EXPECT_EQ(port.accesses, (std::vector<PortAccess>{{PortAccess::Kind::Write, 0x278, 0x3F},
                                                      {PortAccess::Kind::Read, 0x279, 0x5C}}));
}

} // namespace
} // namespace velmora
