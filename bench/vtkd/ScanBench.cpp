// Cost of one full 255-bit data scan (519 writes): through VtkdJtagScan on a port that does
// nothing, which is the program's own share of every boundary-scan exchange (a real port access
// costs about 1 us, so 519 of them take ~0.5 ms; the target is under 2 us), and through the
// simulated box, which is what every end-to-end test pays per exchange.
#include "driver/PortDriver.h"
#include "vtkd/kernel/vtkd_scan.h"

#if defined(VELMORA_BENCH_SIM)
#include "core/WindowInterfaces.h"
#include "driver/SimBackend.h"
#include "sim/SimBox.h"
#include "sim/Tables.h"

#include <filesystem>
#include <unistd.h>
#endif

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

uint8_t g_sink; // keeps the null port's writes from being optimised away

void NullWrite(void*, uint32_t, uint8_t value) {
    benchmark::DoNotOptimize(g_sink = value);
}
uint8_t NullRead(void*, uint32_t) {
    return 0;
}

// The cable's typed view of a request record, for the scans that go through a back end.
velmora::JtagScan ViewOf(JtagScanRequest& r) {
    return velmora::JtagScan{r.IsIrScan != 0 ? velmora::ScanRegister::Instruction
                                             : velmora::ScanRegister::Data,
                             r.BitCount,
                             r.Port,
                             r.TdiBits,
                             r.SampleMask,
                             r.TdoBits};
}

JtagScanRequest FullDataScan(uint8_t sample) {
    JtagScanRequest r;
    std::memset(&r, 0, sizeof r);
    r.BitCount = 255;
    r.Port = 0x378;
    for (int i = 0; i < 255; ++i) {
        r.TdiBits[i] = static_cast<uint8_t>(i & 1);
        r.SampleMask[i] = sample;
    }
    return r;
}

void BM_Scan255NullPort(benchmark::State& state) {
    const VtkdPortAccess io{&NullWrite, &NullRead, nullptr};
    JtagScanRequest r = FullDataScan(static_cast<uint8_t>(state.range(0)));
    for (auto _ : state) {
        VtkdJtagScan(&io, &r);
        benchmark::ClobberMemory();
    }
}
// Argument: 0 = no bit sampled (519 writes), 1 = every bit sampled (519 writes + 255 reads).
BENCHMARK(BM_Scan255NullPort)->Arg(0)->Arg(1);

#if defined(VELMORA_BENCH_SIM)
struct NoBoxes : velmora::IMessageBoxes {
    velmora::MsgResult ShowMessage(const velmora::MessageBoxRequest&) override {
        return velmora::MsgResult::Ok;
    }
};

void BM_Scan255SimBox(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("velmora-scan-bench-" + std::to_string(getpid()));
    std::string error;
    if (!velmora::sim::Box::Create(folder.string(), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    NoBoxes window;
    velmora::SimBackend box(folder.string());
    uint32_t code = 0;
    if (!box.Open(window, code)) {
        state.SkipWithError("cannot open the simulated box");
        return;
    }
    // Test-Logic-Reset, then Select-DR-Scan, then the instruction: the register is really there.
    for (int tms : {1, 1, 1, 1, 1, 0, 1}) {
        for (uint8_t tck : {0, 2})
            box.SetPins(0x378, static_cast<uint8_t>(0x08 | tms | tck));
    }
    const uint8_t instruction = static_cast<uint8_t>(state.range(1));
    JtagScanRequest ir{};
    ir.IsIrScan = 1;
    ir.BitCount = 6;
    ir.Port = 0x378;
    for (int i = 0; i < 6; ++i)
        ir.TdiBits[i] = static_cast<uint8_t>((instruction >> i) & 1);
    box.Scan(ViewOf(ir));

    JtagScanRequest r = FullDataScan(static_cast<uint8_t>(state.range(0)));
    if (instruction == 0) // EXTEST drives the pins: shift the core's resting pattern
        std::memcpy(r.TdiBits, velmora::sim::CoreImage(), 255);
    for (auto _ : state) {
        benchmark::DoNotOptimize(box.Scan(ViewOf(r)));
    }
    box.Close();
    fs::remove_all(folder);
}
// Arguments: sampled (0/1), instruction (2 SAMPLE/PRELOAD, 0 EXTEST with the resting pattern).
BENCHMARK(BM_Scan255SimBox)->Args({0, 2})->Args({1, 2})->Args({1, 0});
#endif

} // namespace
