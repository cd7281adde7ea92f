// What the window layer costs: a whole EEPROM read run from the "Execute Joblist" click on the
// headless back end over the simulated box (compare board_bench's EEPROM read, which calls the
// job routine directly), the job editor from opening to OK, and a redraw of a full job list.

#include "app/MainDlg.h"
#include "driver/SimBackend.h"
#include "jobs/JobList.h"
#include "platform/TickCounter.h"
#include "platform/headless/Headless.h"
#include "resources/ResourceIds.h"
#include "sim/SimBox.h"
#include "ui/JobDlg.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace res;

struct Folder {
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "velmora_appbench_XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path = pattern;
        old = fs::current_path();
        fs::current_path(path);
    }
    ~Folder() {
        fs::current_path(old);
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string path;
    fs::path old;
};

void BM_ExecuteJobListWholeEepromRead(benchmark::State& st) {
    Folder dir;
    std::string error;
    const std::string box = dir.path + "/box";
    if (!sim::Box::Create(box, error)) {
        st.SkipWithError(error.c_str());
        return;
    }
    std::ofstream(dir.path + "/VelmoraTool.ini") << "[LPT]\nAddress=378\n[VELMORA]\nModelcode=9F04\n";
    headless::HeadlessBackend ui;
    headless::HeadlessDriver user(ui);
    AppState state;
    SystemTickCounter ticks;
    CMainDlg main(ui, state, ticks, [&](const AppState&) { return std::make_unique<SimBackend>(box); });
    ui.Open(main);
    Job job;
    job.Dir = DirRead;
    job.Ic = IcEeprom;
    job.Len = job.RemBytes = 0x4000;
    std::strcpy(job.Filename, (dir.path + "/ee.bin").c_str());
    AppendJob(state.jobList, job, main, main);
    for (auto _ : st)
        user.Click(IDC_EXECUTEJOBLIST);
    st.counters["drains_per_run"] = static_cast<double>(ui.Drains()) / static_cast<double>(st.iterations());
    if (state.jobList.Jobs[0].JobStatus != StatusFinished)
        st.SkipWithError("the job did not finish");
    user.PressEscape();
}
BENCHMARK(BM_ExecuteJobListWholeEepromRead)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_JobEditorCustomReadToOk(benchmark::State& st) {
    headless::HeadlessBackend ui;
    headless::HeadlessDriver user(ui);
    for (auto _ : st) {
        CJobDlg editor(ui, nullptr);
        editor.Title = "Add Job";
        ui.Open(editor);
        user.Click(IDC_RF_CUSTOM);
        user.Type(IDC_RF_START, "100");
        user.Type(IDC_RF_LENGTH, "2000");
        user.Type(IDC_RF_FILE, "part.bin");
        user.PressEnter();
        benchmark::DoNotOptimize(editor.job.Len);
    }
}
BENCHMARK(BM_JobEditorCustomReadToOk)->Unit(benchmark::kMicrosecond);

void BM_RefreshHundredRows(benchmark::State& st) {
    headless::HeadlessBackend ui;
    AppState state;
    SystemTickCounter ticks;
    Folder dir;
    CMainDlg main(ui, state, ticks, {});
    ui.Open(main);
    state.jobList.Count = kJobListCapacity;
    for (int i = 0; i < kJobListCapacity; ++i) {
        state.jobList.Jobs[i].Dir = DirRead;
        state.jobList.Jobs[i].Ic = IcFlashU202;
        state.jobList.Jobs[i].Len = 0x200000;
    }
    for (auto _ : st) {
        main.DeleteAllRows();
        RefreshJobRows(state.jobList, main, main);
    }
}
BENCHMARK(BM_RefreshHundredRows)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velmora
