// Port accesses per second through the simulated box in the pattern of a flash read: full
// 255-bit data scans (519 port writes) sampling the 16 data-input cells (16 port reads), with
// the CPU in EXTEST, a chip selected, OE low and the address moving on each scan.
#include "sim/SimBox.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using velmora::sim::Box;

constexpr uint32_t kPort = 0x378;

void Pins(Box& box, int tdi, int tms, int tck) {
    box.WritePort(kPort, static_cast<uint8_t>((tdi ? 4 : 0) | (tms ? 1 : 0) | (tck ? 2 : 0) | 8));
}

// One scan in the walk a fast-scan driver performs from Select-DR-Scan with TCK low.
void Scan(Box& box, const uint8_t* tdi, const uint8_t* sample, int n, bool ir, uint8_t* tdo) {
    if (ir) {
        Pins(box, 1, 1, 0);
        Pins(box, 1, 1, 1);
    }
    Pins(box, 1, 0, 0);
    Pins(box, 1, 0, 1);
    for (int i = 0; i < n; ++i) {
        const int t = i == 0 ? 1 : tdi[i - 1];
        Pins(box, t, 0, 0);
        if (i >= 1)
            tdo[i - 1] = sample[i - 1] ? (box.ReadPort(kPort + 1) >> 4) & 1 : 8;
        Pins(box, t, 0, 1);
    }
    Pins(box, tdi[n - 1], 1, 0);
    tdo[n - 1] = sample[n - 1] ? (box.ReadPort(kPort + 1) >> 4) & 1 : 8;
    Pins(box, tdi[n - 1], 1, 1);
    Pins(box, 0, 1, 0);
    Pins(box, 0, 1, 1);
    Pins(box, 0, 1, 0);
    Pins(box, 0, 1, 1);
    Pins(box, 0, 1, 0);
}

std::array<uint8_t, 255> ReadImage(uint32_t byteAddress) {
    std::array<uint8_t, 255> img{};
    for (int c :
         {25, 28, 29, 32, 33, 48, 49, 51, 52, 53, 54, 155, 156, 159, 160, 163, 191, 197, 245, 246, 249, 250})
        img[static_cast<size_t>(c)] = 1;
    for (int k = 0; k < 22; ++k) {
        img[static_cast<size_t>(97 - 2 * k)] = 1;
        img[static_cast<size_t>(98 - 2 * k)] = (byteAddress >> k) & 1;
    }
    for (int c = 147; c <= 154; ++c)
        img[static_cast<size_t>(c)] = 1;
    img[148] = 0; // OE low
    img[152] = 0; // U202 selected
    return img;
}

// A box in EXTEST with the read image applied, ready for bus-read scans.
std::unique_ptr<Box> ReadyBox(const std::string& folder, std::string& error) {
    std::filesystem::remove_all(folder);
    if (!Box::Create(folder, error))
        return nullptr;
    auto box = Box::Open(folder, error);
    if (!box)
        return nullptr;
    for (int i = 0; i < 5; ++i) {
        Pins(*box, 0, 1, 0);
        Pins(*box, 0, 1, 1);
    }
    Pins(*box, 0, 0, 0);
    Pins(*box, 0, 0, 1);
    Pins(*box, 0, 1, 0);
    Pins(*box, 0, 1, 1);
    Pins(*box, 0, 1, 0);
    uint8_t none[255] = {}, out[255];
    const uint8_t sample2[6] = {0, 1, 0, 0, 0, 0}, extest[6] = {}, noSample[6] = {};
    Scan(*box, sample2, noSample, 6, true, out);
    auto img = ReadImage(0);
    Scan(*box, img.data(), none, 255, false, out);
    Scan(*box, extest, noSample, 6, true, out);
    return box;
}

const uint8_t* DataSampleMask() {
    static uint8_t sample[255] = {};
    for (int k = 0; k < 8; ++k) {
        sample[99 + 6 * k] = 1;
        sample[102 + 6 * k] = 1;
    }
    return sample;
}

// The walk computed while it runs, as a fast-scan driver does: model plus scan generation.
void BM_FlashReadScans(benchmark::State& state) {
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("velmora_sim_bench_scan_" + std::to_string(getpid())))
            .string();
    std::string error;
    auto box = ReadyBox(folder, error);
    if (!box) {
        state.SkipWithError(error.c_str());
        return;
    }
    const uint8_t* sample = DataSampleMask();
    uint8_t out[255];
    uint32_t address = 0;
    uint64_t scans = 0;
    for (auto _ : state) {
        auto img = ReadImage(address);
        address = (address + 2) & 0x1FFFFF;
        Scan(*box, img.data(), sample, 255, false, out);
        benchmark::DoNotOptimize(out);
        ++scans;
    }
    state.counters["accesses/s"] =
        benchmark::Counter(static_cast<double>(scans * (519 + 16)), benchmark::Counter::kIsRate);
    box->Close();
    std::filesystem::remove_all(folder);
}

// The same port traffic recorded once and replayed: the model alone.
class Recorder final : public Box {
public:
    struct Access {
        bool read;
        uint8_t value;
    };
    std::vector<Access> accesses;
    void WritePort(uint32_t, uint8_t value) override { accesses.push_back({false, value}); }
    uint8_t ReadPort(uint32_t) override {
        accesses.push_back({true, 0});
        return 0;
    }
    void Close() override {}
    const char* LostImage() const override { return nullptr; }
    const velmora::sim::Config& GetConfig() const override { return config_; }
    void SetFaults(const velmora::sim::Faults&) override {}
    const velmora::sim::Counters& GetCounters() const override { return counters_; }
    const std::vector<velmora::sim::Violation>& Violations() const override { return violations_; }
    uint64_t ViolationCount() const override { return 0; }
    void ClearViolations() override {}
    const std::vector<velmora::sim::BusCycle>& CycleLog() const override { return log_; }
    uint64_t CyclesDropped() const override { return 0; }
    void ClearCycleLog() override {}
    uint64_t NowNs() const override { return 0; }
    void AdvanceTime(uint64_t) override {}
    velmora::sim::TapState GetTapState() const override { return {}; }
    uint8_t Instruction() const override { return 0; }
    uint8_t LatchValue() const override { return 0; }
    uint16_t FlashWord(velmora::sim::SimChip, uint32_t) const override { return 0; }
    uint8_t EepromByte(uint32_t) const override { return 0; }
    std::string Report() const override { return {}; }
    std::string FileRole(const std::string&) const override { return {}; }

private:
    velmora::sim::Config config_;
    velmora::sim::Counters counters_;
    std::vector<velmora::sim::Violation> violations_;
    std::vector<velmora::sim::BusCycle> log_;
};

void BM_ModelReplay(benchmark::State& state) {
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("velmora_sim_bench_replay_" + std::to_string(getpid())))
            .string();
    std::string error;
    auto box = ReadyBox(folder, error);
    if (!box) {
        state.SkipWithError(error.c_str());
        return;
    }
    Recorder rec;
    uint8_t out[255];
    for (uint32_t w = 0; w < 64; ++w) {
        auto img = ReadImage(w * 2);
        Scan(rec, img.data(), DataSampleMask(), 255, false, out);
    }
    Box& model = *box;
    uint8_t sink = 0;
    for (auto _ : state) {
        for (const Recorder::Access& a : rec.accesses) {
            if (a.read)
                sink = static_cast<uint8_t>(sink + model.ReadPort(kPort + 1));
            else
                model.WritePort(kPort, a.value);
        }
    }
    benchmark::DoNotOptimize(sink);
    state.counters["accesses/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * rec.accesses.size()), benchmark::Counter::kIsRate);
    box->Close();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ModelReplay)->MinTime(1.0);

BENCHMARK(BM_FlashReadScans)->MinTime(1.0);

} // namespace
