// Port accesses per second through the simulated box in the pattern of a flash read: full
// 255-bit data scans (519 port writes) sampling the 16 data-input cells (16 port reads), with
// the CPU in EXTEST, a chip selected, OE low and the address moving on each scan.
#include "sim/SimBox.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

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
    for (int c : {25, 28, 29, 32, 33, 48, 49, 51, 52, 53, 54, 155, 156, 159, 160, 163, 191, 197, 245, 246, 249, 250})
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

void BM_FlashReadScans(benchmark::State& state) {
    const std::string folder = (std::filesystem::temp_directory_path() / "velmora_sim_bench").string();
    std::filesystem::remove_all(folder);
    std::string error;
    if (!Box::Create(folder, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto box = Box::Open(folder, error);
    if (!box) {
        state.SkipWithError(error.c_str());
        return;
    }
    // Reset, preload the safe image, enter EXTEST.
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

    uint8_t sample[255] = {};
    for (int k = 0; k < 8; ++k) {
        sample[99 + 6 * k] = 1;
        sample[102 + 6 * k] = 1;
    }
    uint32_t address = 0;
    uint64_t scans = 0;
    for (auto _ : state) {
        img = ReadImage(address);
        address = (address + 2) & 0x1FFFFF;
        Scan(*box, img.data(), sample, 255, false, out);
        benchmark::DoNotOptimize(out);
        ++scans;
    }
    state.SetItemsProcessed(static_cast<int64_t>(scans * (519 + 16)));
    state.counters["accesses/s"] =
        benchmark::Counter(static_cast<double>(scans * (519 + 16)), benchmark::Counter::kIsRate);
    box->Close();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_FlashReadScans)->MinTime(1.0);

} // namespace
