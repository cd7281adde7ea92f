// Saving and loading a full job list (100 jobs), and loading a list file of the largest size
// read (1 MB: 100 jobs behind a mass of other sections). A load reads and indexes the file once;
// the 1 MB load is meant to stay under 0.2 s.

#include "jobs/JobListFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

using namespace velmora;

namespace {

class NullWindow : public IMessageBoxes, public IJobListView {
public:
    MsgResult ShowMessage(const MessageBoxRequest&) override { return MsgResult::Ok; }
    int RowCount() const override { return rows; }
    void InsertRow(int, const std::string&) override { ++rows; }
    void SetCell(int, int, const std::string&) override {}
    void DeleteAllRows() override { rows = 0; }
    int rows = 0;
};

std::unique_ptr<JobList> FullList() {
    auto list = std::make_unique<JobList>();
    for (int i = 0; i < kJobListCapacity; ++i) {
        Job& job = list->Jobs[i];
        job.Dir = DirRead;
        job.Ic = IcFlashU202;
        job.Len = 0x200000;
        std::snprintf(job.Filename, sizeof job.Filename, "/home/service/images/box %03d/u202.bin", i);
    }
    list->Count = kJobListCapacity;
    return list;
}

std::string BenchPath() {
    return (std::filesystem::temp_directory_path() / ("velmora_bench_" + std::to_string(::getpid()) + ".jl"))
        .string();
}

void BM_SaveFullJobList(benchmark::State& state) {
    auto list = FullList();
    const std::string path = BenchPath();
    for (auto _ : state) {
        std::remove(path.c_str());
        benchmark::DoNotOptimize(SaveJobListFile(*list, path));
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_SaveFullJobList)->Unit(benchmark::kMillisecond);

void BM_LoadFullJobList(benchmark::State& state) {
    auto list = FullList();
    const std::string path = BenchPath();
    SaveJobListFile(*list, path);
    NullWindow window;
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadJobListFile(*list, path, window, window));
    std::remove(path.c_str());
}
BENCHMARK(BM_LoadFullJobList)->Unit(benchmark::kMillisecond);

void BM_LoadOneMegabyteJobList(benchmark::State& state) {
    std::string text = "[JOBLIST]\r\nJobCount=100\r\n";
    for (int i = 0; text.size() < 1000 * 1000 - 20000; ++i)
        text += "[OTHER_" + std::to_string(i) + "]\r\nKey=value\r\n";
    for (int k = 1; k <= kJobListCapacity; ++k)
        text += "[JOB_" + std::to_string(k) +
                "]\r\nDir=1\r\nIC=1\r\nStartaddress=0\r\nLength=2097152\r\n"
                "Filename=/home/service/images/u202.bin\r\n";
    const std::string path = BenchPath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    auto list = std::make_unique<JobList>();
    NullWindow window;
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadJobListFile(*list, path, window, window));
    if (list->Count != kJobListCapacity)
        state.SkipWithError("the list did not load");
    state.counters["bytes"] = static_cast<double>(text.size());
    std::remove(path.c_str());
}
BENCHMARK(BM_LoadOneMegabyteJobList)->Unit(benchmark::kMillisecond);

} // namespace
