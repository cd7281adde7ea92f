// Target access through the simulated box: whole-chip flash read, a bootloader-section write in
// which every sector differs, whole EEPROM read and write, and the port accesses each flash word
// costs. Each job runs the real code path: CPortDriver, the simulated-box back end, the fast scan
// walking the box's TAP one port access per line change.

#include "board/Flash.h"
#include "board/JobRoutines.h"
#include "core/AppState.h"
#include "driver/PortDriver.h"
#include "driver/SimBackend.h"
#include "jtag/Exchange.h"
#include "jtag/JtagCable.h"
#include "platform/TickCounter.h"
#include "sim/SimBox.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Every box and file lives in one private folder per benchmark.
class BenchFolder {
public:
    BenchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) != nullptr)
            path_ = buffer.data();
    }
    ~BenchFolder() {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

class NoWindow : public IMessageBoxes, public IStatusLine, public IMessagePump, public IJobListView {
public:
    MsgResult ShowMessage(const MessageBoxRequest& r) override {
        messages.push_back(r.text);
        return MsgResult::Ok;
    }
    void SetStatusText(const std::string& text) override {
        if (onStatus)
            onStatus(text);
    }
    std::function<void(const std::string&)> onStatus;
    void DrainMessages() override {}
    int RowCount() const override { return rows; }
    void InsertRow(int, const std::string&) override { ++rows; }
    void SetCell(int, int, const std::string&) override {}
    void DeleteAllRows() override { rows = 0; }
    std::vector<std::string> messages;
    int rows = 0;
};

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A box with realistic timing, opened, TAP reset and the CPU in EXTEST.
struct BenchBox {
    BenchFolder folder;
    AppState state;
    NoWindow window;
    CPortDriver driver{window};
    SystemTickCounter ticks;
    SimBackend* backend = nullptr;
    TargetContext ctx{state, driver, window, window, window, window, ticks, nullptr, nullptr};

    explicit BenchBox(const std::vector<uint8_t>& u202 = {}) {
        std::string error;
        const std::string box = folder.File("box");
        sim::Box::Create(box, sim::Config(), error);
        if (!u202.empty())
            WriteFile(box + "/U202.bin", u202);
        backend = new SimBackend(box);
        driver.SetBackend(std::unique_ptr<ICable>(backend));
        state.PortAddress = 0x378;
        state.DriverLoaded = static_cast<uint8_t>(driver.Open());
        JtagCable cable(state, driver, window);
        cable.JtagReset();
        BsrImage safe, captured;
        BsrSafeImage(safe);
        JtagEnterExtest(ctx, safe, captured, CaptureNone);
    }
    const sim::Counters& Counters() const { return backend->Box()->GetCounters(); }

    Job& SetJob(uint8_t dir, uint8_t ic, uint32_t start, uint32_t len, const std::string& file) {
        Job& job = state.jobList.Jobs[0];
        job = Job();
        job.Dir = dir;
        job.Ic = ic;
        job.Start = start;
        job.Len = len;
        job.RemBytes = len;
        std::strncpy(job.Filename, file.c_str(), sizeof job.Filename - 1);
        state.jobList.Count = 1;
        return job;
    }
    bool Finished() const {
        return state.jobList.Jobs[0].JobStatus == StatusFinished && window.messages.empty();
    }
};

void BM_FlashReadWholeChip(benchmark::State& st) {
    BenchBox box;
    const std::string out = box.folder.File("read.bin");
    for (auto _ : st) {
        box.SetJob(DirRead, IcFlashU202, 0, 0x200000, out);
        FlashReadJob(box.ctx, 0);
    }
    if (!box.Finished())
        st.SkipWithError("the read job did not finish");
}
BENCHMARK(BM_FlashReadWholeChip)->Unit(benchmark::kMillisecond)->Iterations(1);

// Two images that differ in every word and hold no 0xFFFF word: each write erases all ten
// sectors of the bootloader section and programs all 0x10000 words.
std::vector<uint8_t> DenseImage(uint8_t salt) {
    std::vector<uint8_t> bytes(0x200000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(((i * 7 + salt) & 0x7F) | ((i & 1) ? 0x00 : 0x01));
    return bytes;
}

// The read-back after programming is part of the write; its share is counted from its first
// status text to the end of the job: the box's time and the port accesses per word read back.
void BM_BootSectionWriteEverySectorDiffers(benchmark::State& st) {
    const std::vector<uint8_t> a = DenseImage(0), b = DenseImage(0x33);
    BenchBox box(a);
    const std::string file = box.folder.File("boot.bin");
    WriteFile(file, std::vector<uint8_t>(b.begin(), b.begin() + 0x20000));
    const uint64_t before = box.Counters().chip[0].wordsProgrammed;
    sim::Counters atReadBack{};
    uint64_t readBackNs = 0, startNs = 0;
    bool readBackSeen = false;
    box.window.onStatus = [&](const std::string& text) {
        if (!readBackSeen && text.rfind("Verifying", 0) == 0) {
            readBackSeen = true;
            atReadBack = box.Counters();
            readBackNs = box.backend->Box()->NowNs();
        }
    };
    for (auto _ : st) {
        startNs = box.backend->Box()->NowNs();
        box.SetJob(DirWrite, IcFlashU202, 0, 0x20000, file);
        FlashWriteJob(box.ctx, 0);
    }
    const sim::Counters end = box.Counters();
    const uint64_t endNs = box.backend->Box()->NowNs();
    const double wordsReadBack = 0x20000 / 2;
    st.counters["words_programmed"] = static_cast<double>(end.chip[0].wordsProgrammed - before);
    st.counters["write_box_s"] = static_cast<double>(endNs - startNs) / 1e9;
    if (readBackSeen) {
        st.counters["readback_box_s"] = static_cast<double>(endNs - readBackNs) / 1e9;
        st.counters["readback_word_port_writes"] =
            static_cast<double>(end.portWrites - atReadBack.portWrites) / wordsReadBack;
        st.counters["readback_word_port_reads"] =
            static_cast<double>(end.portReads - atReadBack.portReads) / wordsReadBack;
    }
    if (!box.Finished())
        st.SkipWithError(box.window.messages.empty() ? "the write job did not finish"
                                                     : box.window.messages[0].c_str());
}
BENCHMARK(BM_BootSectionWriteEverySectorDiffers)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_EepromReadWhole(benchmark::State& st) {
    BenchBox box;
    const std::string out = box.folder.File("ee.bin");
    for (auto _ : st) {
        box.SetJob(DirRead, IcEeprom, 0, 0x4000, out);
        EepromReadJob(box.ctx, 0);
    }
    if (!box.Finished())
        st.SkipWithError("the EEPROM read did not finish");
}
BENCHMARK(BM_EepromReadWhole)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_EepromWriteWhole(benchmark::State& st) {
    BenchBox box;
    const std::string in = box.folder.File("ee.bin");
    std::vector<uint8_t> data(0x4000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 13);
    WriteFile(in, data);
    for (auto _ : st) {
        box.SetJob(DirWrite, IcEeprom, 0, 0x4000, in);
        EepromWriteJob(box.ctx, 0);
    }
    if (!box.Finished())
        st.SkipWithError("the EEPROM write did not finish");
}
BENCHMARK(BM_EepromWriteWhole)->Unit(benchmark::kMillisecond)->Iterations(1);

// Port accesses per word, counted by the box: a read job (minus its two priming exchanges) and
// a run of word programs on erased words.
void BM_PortAccessesPerFlashWord(benchmark::State& st) {
    BenchBox box;
    const uint32_t words = 0x8000;
    double readWrites = 0, readReads = 0, programWrites = 0, programReads = 0;
    for (auto _ : st) {
        const sim::Counters c0 = box.Counters();
        box.SetJob(DirRead, IcFlashU202, 0, words * 2, box.folder.File("r.bin"));
        FlashReadJob(box.ctx, 0);
        const sim::Counters c1 = box.Counters();
        readWrites = (static_cast<double>(c1.portWrites - c0.portWrites) - 2 * 519.0) / words;
        readReads = (static_cast<double>(c1.portReads - c0.portReads) - 2 * 16.0) / words;

        // Erased words at the top of the chip (the box's own image leaves them 0xFFFF or not:
        // programming only clears bits, and the cost does not depend on the data).
        BsrImage image;
        FlashWritePrepare(box.ctx, image, FlashIc::U202);
        const sim::Counters c2 = box.Counters();
        const uint32_t programs = 0x400;
        for (uint32_t w = 0; w < programs; ++w)
            FlashCmdProgramWord(box.ctx, image, 0x1F0000 + 2 * w, 0x0000);
        const sim::Counters c3 = box.Counters();
        programWrites = static_cast<double>(c3.portWrites - c2.portWrites) / programs;
        programReads = static_cast<double>(c3.portReads - c2.portReads) / programs;
    }
    st.counters["read_word_port_writes"] = readWrites;
    st.counters["read_word_port_reads"] = readReads;
    st.counters["programmed_word_port_writes"] = programWrites;
    st.counters["programmed_word_port_reads"] = programReads;
}
BENCHMARK(BM_PortAccessesPerFlashWord)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace velmora
