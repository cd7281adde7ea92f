#pragma once
// A port back end for target tests that works at the level of whole scans: it keeps a copy of
// every scan request (kind, bit count, port, the image shifted in, the sample mask) and answers
// each sampled cell from a script, 8 in every other one. It can fail a chosen request.

#include "board/Bsr.h"
#include "driver/Cable.h"
#include "vtkd/kernel/vtkd_requests.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace velmora::test {

struct RecordedScan {
    bool ir = false;
    uint32_t bits = 0;
    uint32_t port = 0;
    BsrImage tdi{};
    BsrImage mask{};
};

class ScanFake : public ICable {
public:
    bool Open(IMessageBoxes&, uint32_t& errorCode) override {
        errorCode = 0;
        open_ = true;
        return true;
    }
    void Close() override {
        if (open_ && announceClose)
            std::fprintf(stderr, "[backend closed]\n");
        open_ = false;
    }
    bool IsOpen() const override { return open_; }
    std::string Describe() const override { return "scan fake"; }

    uint32_t SetPins(uint32_t, uint8_t) override { return 0; }
    uint32_t SampleTdo(uint32_t, uint8_t&) override { return 0; }
    uint32_t Scan(const JtagScan& request) override {
        if (failAt >= 0 && static_cast<int>(scans.size()) >= failAt) {
            if (failed && announceClose)
                std::fprintf(stderr, "[request after failure]\n");
            failed = true;
            return EIO;
        }
        RecordedScan scan;
        scan.ir = request.reg == ScanRegister::Instruction;
        scan.bits = request.bitCount;
        scan.port = request.port;
        std::memcpy(scan.tdi.data(), request.tdiBits, request.bitCount);
        std::memcpy(scan.mask.data(), request.sampleMask, request.bitCount);
        for (uint32_t i = 0; i < request.bitCount; ++i)
            request.tdoBits[i] = request.sampleMask[i] ? (capture ? capture(static_cast<int>(i)) : 0) : 8;
        scans.push_back(scan);
        return 0;
    }

    std::vector<RecordedScan> scans;
    // The value a sampled cell captures; its argument is the cell. Default 0.
    std::function<uint8_t(int cell)> capture;
    int failAt = -1; // index of the first request that fails (EIO), -1 = none
    bool failed = false;
    bool announceClose = false; // for death tests: report on stderr what happens after a failure

private:
    bool open_ = false;
};

// The byte address an image presents on A0..A21.
inline uint32_t ImageAddress(const BsrImage& image) {
    uint32_t a = 0;
    for (int k = 0; k < kAddressLines; ++k)
        a |= static_cast<uint32_t>(image[kAddressCell[k]] & 1) << k;
    return a;
}

// Answers the data-bus cells as a selected chip would: with the word at the address that the
// previous exchange presented, when that exchange had OE low and a chip selected; a released
// bus reads 0xFFFF. Enough for identification and reads, not a command state machine.
inline void AttachFlashBus(ScanFake& fake, std::function<uint16_t(uint32_t wordAddress)> word) {
    fake.capture = [&fake, word](int cell) -> uint8_t {
        uint16_t w = 0xFFFF;
        if (!fake.scans.empty()) {
            const BsrImage& prev = fake.scans.back().tdi;
            if (prev[kCellOe] == 0 && (prev[kCellU202Select] == 0 || prev[kCellU203Select] == 0))
                w = word(ImageAddress(prev) / 2);
        }
        for (int k = 0; k < kDataLines; ++k)
            if (kDataCell[k].input == cell)
                return static_cast<uint8_t>((w >> k) & 1);
        return 1; // SDA: nobody pulls it low
    };
}

} // namespace velmora::test
