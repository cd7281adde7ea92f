// USB traffic of the FTDI back end per flash word read and per programmed word, on the MPSSE
// engine model wired to a simulated box: MPSSE bytes each way, bulk OUT transfers, round trips
// (a batch the host waits for) and TCK clocks, and from them the time a whole 2 MB chip takes
// at 6 MHz and 30 MHz TCK, counting one millisecond per round trip (a full-speed frame; a
// high-speed adapter often answers in less). Targets: at most 0.01 round trips per word read,
// 0.001 per programmed word, and a 2 MB read under 60 s at 6 MHz.

#include "MpsseEngine.h"
#include "SimCablePins.h"
#include "board/Flash.h"
#include "board/JobRoutines.h"
#include "core/BoxGeometry.h"
#include "driver/PortDriver.h"
#include "driver/ftdi/FtdiBackend.h"
#include "jtag/Exchange.h"
#include "jtag/JtagCable.h"
#include "platform/TickCounter.h"
#include "sim/SimBox.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace velmora;

constexpr double kWordsIn2Mb = 1048578.0; // Len / 2 + 2 exchanges for the whole chip
constexpr double kRoundTripSeconds = 0.001;

class Silent : public IMessageBoxes, public IStatusLine, public IMessagePump, public IJobListView {
public:
    MsgResult ShowMessage(const MessageBoxRequest&) override { return MsgResult::Ok; }
    void SetStatusText(const std::string&) override {}
    void DrainMessages() override {}
    int RowCount() const override { return 0; }
    void InsertRow(int, const std::string&) override {}
    void SetCell(int, int, const std::string&) override {}
    void DeleteAllRows() override {}
};

struct Bench {
    std::string folder;
    std::unique_ptr<sim::Box> box;
    std::unique_ptr<test::SimCablePins> pins;
    test::MpsseEngine* engine = nullptr;
    FtdiBackend* backend = nullptr;
    AppState state;
    Silent window;
    CPortDriver driver{window};
    ManualTickCounter ticks;
    std::unique_ptr<TargetContext> ctx;

    bool Start(FtdiChip chip, const std::string& portAccess, std::string& error) {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!::mkdtemp(buffer.data()))
            return false;
        folder = buffer.data();
        sim::Config config;
        config.timing.erase8kUs = config.timing.erase32kUs = config.timing.erase64kUs = 1;
        config.timing.programUs = 1;
        config.cycleLogLimit = 0;
        if (!sim::Box::Create(folder + "/box", config, error))
            return false;
        box = sim::Box::Open(folder + "/box", error);
        if (!box)
            return false;
        auto options = ParseFtdiOptions(portAccess, error);
        if (!options)
            return false;
        pins = std::make_unique<test::SimCablePins>(*box, options->trstLine);
        auto usb = std::make_unique<test::MpsseEngine>(chip);
        engine = usb.get();
        engine->SetPins(pins.get());
        state.PortAddress = 0x378;
        auto made = std::make_unique<FtdiBackend>(std::move(usb), *options, state);
        backend = made.get();
        driver.SetBackend(std::move(made));
        LoadPortDriver(state, driver, window);
        if (!state.DriverLoaded)
            return false;
        ctx = std::make_unique<TargetContext>(
            TargetContext{state, driver, window, window, window, window, ticks});
        JtagCable cable(state, driver, window);
        cable.JtagReset();
        BsrImage image, captured;
        BsrSafeImage(image);
        JtagEnterExtest(*ctx, image, captured, CaptureNone);
        return true;
    }
    ~Bench() {
        driver.Close();
        if (box)
            box->Close();
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }
    Job& SetJob(uint8_t dir, uint32_t start, uint32_t len, const std::string& file) {
        state.jobList.Count = 1;
        Job& job = state.jobList.Jobs[0];
        job = Job{};
        job.Dir = dir;
        job.Ic = IcFlashU202;
        job.Start = start;
        job.Len = len;
        job.RemBytes = len;
        job.JobStatus = StatusTodo;
        std::strncpy(job.Filename, (folder + "/" + file).c_str(), sizeof job.Filename - 1);
        return job;
    }
};

// The traffic between two readings of the counters.
FtdiTraffic Since(const FtdiTraffic& now, const FtdiTraffic& before) {
    FtdiTraffic t;
    t.bytesOut = now.bytesOut - before.bytesOut;
    t.bytesIn = now.bytesIn - before.bytesIn;
    t.writeCalls = now.writeCalls - before.writeCalls;
    t.transfersOut = now.transfersOut - before.transfersOut;
    t.readCalls = now.readCalls - before.readCalls;
    t.roundTrips = now.roundTrips - before.roundTrips;
    t.tckClocks = now.tckClocks - before.tckClocks;
    return t;
}

void Report(benchmark::State& st, const FtdiTraffic& t, double words) {
    st.counters["round_trips_per_word"] = static_cast<double>(t.roundTrips) / words;
    st.counters["bytes_out_per_word"] = static_cast<double>(t.bytesOut) / words;
    st.counters["bytes_in_per_word"] = static_cast<double>(t.bytesIn) / words;
    st.counters["usb_out_transfers_per_word"] = static_cast<double>(t.transfersOut) / words;
    st.counters["usb_reads_per_word"] = static_cast<double>(t.readCalls) / words;
    st.counters["tck_per_word"] = static_cast<double>(t.tckClocks) / words;
}

// Seconds for `words` words at TCK `hz`: the clocks, plus one millisecond per round trip.
double Seconds(const FtdiTraffic& t, double measuredWords, double words, double hz) {
    return words * (static_cast<double>(t.tckClocks) / measuredWords / hz +
                    static_cast<double>(t.roundTrips) / measuredWords * kRoundTripSeconds);
}

void FlashRead(benchmark::State& st, FtdiChip chip) {
    constexpr uint32_t kLen = 0x40000; // 128 K words
    for (auto _ : st) {
        Bench b;
        std::string error;
        if (!b.Start(chip, "ftdi,khz=6000", error)) {
            st.SkipWithError(("set-up failed: " + error).c_str());
            return;
        }
        b.SetJob(DirRead, 0, kLen, "u202.bin");
        const FtdiTraffic before = b.backend->Traffic();
        FlashReadJob(*b.ctx, 0);
        const FtdiTraffic t = Since(b.backend->Traffic(), before);
        const double words = kLen / 2;
        Report(st, t, words);
        const double at6 = Seconds(t, words, kWordsIn2Mb, 6e6);
        st.counters["seconds_2MB_at_6MHz"] = at6;
        st.counters["seconds_2MB_at_30MHz"] = Seconds(t, words, kWordsIn2Mb, 30e6);
        if (b.state.jobList.Jobs[0].JobStatus != StatusFinished)
            st.SkipWithError("the read did not finish");
        else if (static_cast<double>(t.roundTrips) / words > 0.01)
            st.SkipWithError("more than 0.01 round trips per word read");
        else if (at6 > 60.0)
            st.SkipWithError("a 2 MB read takes more than 60 s at 6 MHz");
    }
}

// The program phase as the write job runs it: the word-program cycles queued, sent at every
// 0x100 bytes; the erase before it and the compare are not counted.
void FlashProgram(benchmark::State& st, FtdiChip chip) {
    const SectorRange& sector = kSectorMap[20];
    const uint32_t len = sector.end - sector.start + 1;
    for (auto _ : st) {
        Bench b;
        std::string error;
        if (!b.Start(chip, "ftdi,khz=6000", error)) {
            st.SkipWithError(("set-up failed: " + error).c_str());
            return;
        }
        BsrImage image;
        BsrSafeImage(image);
        const FtdiTraffic before = b.backend->Traffic();
        {
            QueuedWrites queued(*b.ctx);
            FlashWritePrepare(*b.ctx, image, FlashIc::U202);
            for (uint32_t a = sector.start; a <= sector.end; a += 2) {
                if ((a & 0xFF) == 0)
                    queued.Flush();
                FlashCmdProgramWord(*b.ctx, image, a, static_cast<uint16_t>(0x1234 ^ a));
            }
        }
        const FtdiTraffic t = Since(b.backend->Traffic(), before);
        const double words = len / 2.0;
        Report(st, t, words);
        st.counters["seconds_2MB_at_6MHz"] = Seconds(t, words, kWordsIn2Mb, 6e6);
        st.counters["seconds_2MB_at_30MHz"] = Seconds(t, words, kWordsIn2Mb, 30e6);
        if (b.box->GetCounters().chip[0].wordsProgrammed != len / 2)
            st.SkipWithError("not every word was programmed");
        else if (static_cast<double>(t.roundTrips) / words > 0.001)
            st.SkipWithError("more than 0.001 round trips per programmed word");
    }
}

void BM_FtdiFlashReadFt2232h(benchmark::State& st) {
    FlashRead(st, FtdiChip::Ft2232H);
}
void BM_FtdiFlashReadFt232h(benchmark::State& st) {
    FlashRead(st, FtdiChip::Ft232H);
}
void BM_FtdiFlashProgramFt2232h(benchmark::State& st) {
    FlashProgram(st, FtdiChip::Ft2232H);
}
void BM_FtdiFlashProgramFt232h(benchmark::State& st) {
    FlashProgram(st, FtdiChip::Ft232H);
}

BENCHMARK(BM_FtdiFlashReadFt2232h)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FtdiFlashReadFt232h)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FtdiFlashProgramFt2232h)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FtdiFlashProgramFt232h)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
