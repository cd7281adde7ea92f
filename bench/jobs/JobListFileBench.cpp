// Saving and loading a full job list (100 jobs): both go key by key through the private-profile
// functions, so every key is one pass over the whole file.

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
    return (std::filesystem::temp_directory_path() / ("velmora_bench_" + std::to_string(::getpid()) + ".jl")).string();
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

} // namespace
