// One 255-bit boundary-scan exchange through the ppdev back end on the fake kernel: the cost the
// back end adds around VtkdJtagScan, and the number of system calls it makes, which must be
// exactly one per port access (519 data writes, plus one status read per sampled bit).

#include "core/WindowInterfaces.h"
#include "driver/PortDriver.h"
#include "driver/linux/PpdevBackend.h"
#include "tests/driver_linux/FakeLinuxKernel.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using velmora::AppState;
using velmora::PpdevBackend;

class CountingHardware : public velmora::test::IPortHardware {
public:
    void Write(uint32_t, uint8_t) override { ++accesses; }
    uint8_t Read(uint32_t) override {
        ++accesses;
        return 0x10;
    }
    size_t accesses = 0;
};

class NullBoxes : public velmora::IMessageBoxes {
public:
    velmora::MsgResult ShowMessage(const velmora::MessageBoxRequest&) override {
        return velmora::MsgResult::Ok;
    }
};

void ScanThroughPpdev(benchmark::State& st, uint8_t sample) {
    auto kernel = std::make_shared<velmora::test::FakeLinuxKernel>();
    CountingHardware hardware;
    kernel->AddPort(0, 0x378).hardware = &hardware;
    kernel->logCalls = false;
    AppState state;
    state.PortAddress = 0x378;
    NullBoxes boxes;
    PpdevBackend backend(kernel, state);
    uint32_t error = 0;
    if (!backend.Open(boxes, error)) {
        st.SkipWithError("the fake port did not open");
        return;
    }
    velmora::ScanBuffer request{};
    request.bitCount = 255;
    request.port = 0x378;
    for (int i = 0; i < 255; ++i) {
        request.tdiBits[i] = static_cast<uint8_t>(i & 1);
        request.sampleMask[i] = sample;
    }
    const size_t callsBefore = kernel->callCount;
    hardware.accesses = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(backend.Scan(request.View()));
        benchmark::ClobberMemory();
    }
    const double scans = static_cast<double>(st.iterations());
    const double calls = static_cast<double>(kernel->callCount - callsBefore) / scans;
    const double accesses = static_cast<double>(hardware.accesses) / scans;
    st.counters["syscalls_per_scan"] = calls;
    st.counters["port_accesses_per_scan"] = accesses;
    st.counters["scans_per_s"] = benchmark::Counter(scans, benchmark::Counter::kIsRate);
    if (calls != accesses)
        st.SkipWithError("not exactly one system call per port access");
}

void BM_PpdevScan255AllSampled(benchmark::State& st) {
    ScanThroughPpdev(st, 1);
}
void BM_PpdevScan255NoneSampled(benchmark::State& st) {
    ScanThroughPpdev(st, 0);
}

BENCHMARK(BM_PpdevScan255AllSampled);
BENCHMARK(BM_PpdevScan255NoneSampled);

} // namespace
