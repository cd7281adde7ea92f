#pragma once
// A target rig on a simulated box: a fresh box folder with the caller's configuration and chip
// images, opened through the simulated-box back end, the TAP reset and the CPU put into EXTEST
// with the safe image, as a run does before its first job. The clock follows the box's own.

#include "TargetRig.h"
#include "board/BusCycles.h"
#include "driver/SimBackend.h"
#include "jtag/JtagCable.h"
#include "sim/SimBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::test {

// A 2 MB flash image as words; written high byte first like the box's files.
using FlashImage = std::vector<uint16_t>;
inline FlashImage BlankFlash() {
    return FlashImage(0x100000, 0xFFFF);
}
// A different word at (nearly) every address, so that a shifted or swapped address shows.
inline FlashImage Pattern(uint32_t seed) {
    FlashImage image(0x100000);
    uint32_t x = seed;
    for (auto& w : image) {
        x = x * 1664525u + 1013904223u;
        w = static_cast<uint16_t>(x >> 16);
    }
    return image;
}

inline std::vector<uint8_t> FlashBytes(const FlashImage& image, uint32_t start, uint32_t len) {
    std::vector<uint8_t> bytes;
    bytes.reserve(len);
    for (uint32_t a = start; a < start + len; a += 2) {
        bytes.push_back(static_cast<uint8_t>(image[a / 2] >> 8));
        bytes.push_back(static_cast<uint8_t>(image[a / 2] & 0xFF));
    }
    return bytes;
}

struct SimRigOptions {
    sim::Config config = FastConfig();
    FlashImage u202, u203;       // empty = leave the box's own contents
    std::vector<uint8_t> eeprom; // empty = leave the box's own contents
    uint32_t clockStart = 0;     // the tick count at the box's time 0

    // Short busy times: the sector erase still takes several polls, but whole-chip cases stay
    // affordable on a small CI machine.
    static sim::Config FastConfig() {
        sim::Config c;
        c.timing.erase8kUs = 3000;
        c.timing.erase32kUs = 4000;
        c.timing.erase64kUs = 5000;
        return c;
    }
};

class SimRig {
public:
    explicit SimRig(const SimRigOptions& options = SimRigOptions()) {
        std::string error;
        const std::string folder = dir.File("box");
        created = sim::Box::Create(folder, options.config, error);
        EXPECT_TRUE(created) << error;
        if (!options.u202.empty())
            WriteFlashFile(folder + "/U202.bin", options.u202);
        if (!options.u203.empty())
            WriteFlashFile(folder + "/U203.bin", options.u203);
        if (!options.eeprom.empty())
            WriteBytes(folder + "/EEPROM.bin", options.eeprom);
        backend = new SimBackend(folder);
        rig = std::make_unique<TargetRig>(std::unique_ptr<ICable>(backend), options.config.portAddress);
        EXPECT_EQ(rig->state.DriverLoaded, 1);
        const uint32_t start = options.clockStart;
        rig->ticks.source = [this, start] { return start + static_cast<uint32_t>(Box().NowNs() / 1000000u); };
        JtagCable cable(rig->state, rig->driver, rig->window);
        cable.JtagReset();
        BsrImage safe, captured;
        BsrSafeImage(safe);
        JtagEnterExtest(rig->ctx, safe, captured, CaptureNone);
        EXPECT_EQ(Box().Instruction(), 0) << "EXTEST";
        EXPECT_EQ(Box().GetTapState(), sim::TapState::SelectDrScan);
        startCounters = Box().GetCounters();
        // A job's remaining bytes only ever fall while it runs (a flash write's read-back counts
        // afresh): checked at every write to its row.
        rig->window.onCellWrite = [this](int, int) { CheckRemainingBytesFall(); };
    }

    sim::Box& Box() const { return *backend->Box(); }
    TargetContext& Ctx() { return rig->ctx; }
    const sim::Counters& Now() const { return Box().GetCounters(); }
    uint64_t DrUpdatesSinceStart() const { return Now().drUpdates - startCounters.drUpdates; }

    FlashImage ChipImage(sim::SimChip chip) const {
        FlashImage image(0x100000);
        for (uint32_t w = 0; w < image.size(); ++w)
            image[w] = Box().FlashWord(chip, w);
        return image;
    }

    // Every hardware rule the box checks held so far.
    void ExpectNoViolations() const { EXPECT_EQ(Box().ViolationCount(), 0u) << Box().Report(); }

    TempFolder dir;
    bool created = false;
    SimBackend* backend = nullptr;
    std::unique_ptr<TargetRig> rig;
    sim::Counters startCounters;

private:
    void CheckRemainingBytesFall() {
        const bool readBack = rig->window.status.rfind("Verifying flash", 0) == 0;
        if (watchedJob_ != rig->jobsSet || readBack != watchingReadBack_) { // its count starts afresh
            watchedJob_ = rig->jobsSet;
            watchingReadBack_ = readBack;
            lowestRemBytes_ = UINT32_MAX;
        }
        const uint32_t now = rig->JobZero().RemBytes;
        if (now > lowestRemBytes_)
            ADD_FAILURE() << "the job's remaining bytes rose from " << std::hex << lowestRemBytes_ << " to "
                          << now;
        lowestRemBytes_ = std::min(lowestRemBytes_, now);
    }

    int watchedJob_ = 0;
    bool watchingReadBack_ = false;
    uint32_t lowestRemBytes_ = UINT32_MAX;

    static void WriteFlashFile(const std::string& path, const FlashImage& image) {
        WriteBytes(path, FlashBytes(image, 0, 0x200000));
    }
};

} // namespace velmora::test
