#pragma once
// The whole program on the headless back end over a simulated box in a temporary folder: the
// working directory (which holds VelmoraTool.ini) is that folder, the port back end is the
// simulated box behind a probe that counts opens and looks at the box as it is closed, and the
// tick counter follows the box's own clock.

#include "ui_dialogs/DialogRig.h"

#include "app/MainDlg.h"
#include "driver/SimBackend.h"
#include "jobs/JobList.h"
#include "resources/ResourceIds.h"
#include "sim/SimBox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

// What the probe saw of the box.
struct PortProbe {
    int opens = 0;
    int closes = 0;
    sim::Box* box = nullptr; // the open box, nullptr while closed
    sim::TapState tapAtClose = sim::TapState::TestLogicReset;
    uint8_t instructionAtClose = 0xFF;
    uint64_t violationsAtClose = 0;
    std::string violationReport;
};

class ProbeBackend : public ICable {
public:
    ProbeBackend(std::string folder, PortProbe& probe) : sim_(std::move(folder)), probe_(probe) {}
    bool Open(IMessageBoxes& boxes, uint32_t& errorCode) override {
        ++probe_.opens;
        bool ok = sim_.Open(boxes, errorCode);
        probe_.box = sim_.Box();
        return ok;
    }
    void Close() override {
        if (sim::Box* box = sim_.Box()) {
            ++probe_.closes;
            probe_.tapAtClose = box->GetTapState();
            probe_.instructionAtClose = box->Instruction();
            probe_.violationsAtClose = box->ViolationCount();
            for (const sim::Violation& v : box->Violations())
                probe_.violationReport += std::string(sim::ViolationName(v.kind)) + ": " + v.detail + "\n";
        }
        sim_.Close();
        probe_.box = nullptr;
    }
    bool IsOpen() const override { return sim_.IsOpen(); }
    uint32_t SetPins(uint32_t port, uint8_t pins) override { return sim_.SetPins(port, pins); }
    uint32_t SampleTdo(uint32_t port, uint8_t& status) override { return sim_.SampleTdo(port, status); }
    uint32_t Scan(const JtagScan& scan) override { return sim_.Scan(scan); }
    std::string Describe() const override { return sim_.Describe(); }
    std::string FileInUse(const std::string& path) const override { return sim_.FileInUse(path); }

private:
    SimBackend sim_;
    PortProbe& probe_;
};

// Milliseconds of the box's simulated time while it is open; tests may replace the source.
class TestClock : public ITickCounter {
public:
    explicit TestClock(PortProbe& probe) : probe_(probe) {}
    uint32_t GetTickCount() override {
        if (source)
            return source();
        if (probe_.box)
            last_ = static_cast<uint32_t>(probe_.box->NowNs() / 1000000u);
        return last_;
    }
    std::function<uint32_t()> source;

private:
    PortProbe& probe_;
    uint32_t last_ = 0;
};

inline Job MakeJob(uint8_t dir, uint8_t ic, uint32_t start, uint32_t len, const std::string& file) {
    Job job;
    job.Dir = dir;
    job.Ic = ic;
    job.Start = start;
    job.Len = len;
    job.RemBytes = len;
    std::strncpy(job.Filename, file.c_str(), sizeof job.Filename - 1);
    return job;
}

inline std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct MainRig : HeadlessUi {
    TempFolder dir;
    std::filesystem::path oldCwd = std::filesystem::current_path();
    PortProbe probe;
    TestClock clock{probe};
    AppState state;
    std::string boxFolder = dir.File("box");
    std::unique_ptr<CMainDlg> main;
    bool desktop = false; // the main window as the desktop programs open it (asks before losing jobs)

    MainRig() { std::filesystem::current_path(dir.Path()); }
    ~MainRig() {
        main.reset();
        std::filesystem::current_path(oldCwd);
    }

    // Short erase times: several polls per sector, yet whole-chip cases stay affordable.
    static sim::Config FastBox() {
        sim::Config c;
        c.timing.erase8kUs = 3000;
        c.timing.erase32kUs = 4000;
        c.timing.erase64kUs = 5000;
        return c;
    }
    void CreateBox(const sim::Config& config = FastBox()) {
        std::string error;
        ASSERT_TRUE(sim::Box::Create(boxFolder, config, error)) << error;
    }
    void Settings(const std::string& address, const std::string& model) {
        dir.Write("VelmoraTool.ini", "[LPT]\nAddress=" + address + "\n[VELMORA]\nModelcode=" + model + "\n");
    }
    // A box and the settings of a configured program.
    void ReadyToRun(const sim::Config& config = FastBox()) {
        CreateBox(config);
        Settings("378", "9F04");
    }
    void OpenMain() {
        main = std::make_unique<CMainDlg>(ui, state, clock, [this](const AppState&) {
            return std::make_unique<ProbeBackend>(boxFolder, probe);
        });
        main->askBeforeLosingJobs = desktop;
        ui.Open(*main);
    }
    bool MainOpen() { return main && ui.Find(*main) != nullptr; }
    void SetJobs(const std::vector<Job>& jobs) {
        state.jobList.Count = static_cast<int32_t>(jobs.size());
        for (size_t i = 0; i < jobs.size(); ++i)
            state.jobList.Jobs[i] = jobs[i];
        main->DeleteAllRows();
        RefreshJobRows(state.jobList, *main, *main);
    }
    headless::HeadlessWindow& MainWindow() { return *ui.Find(*main); }
    headless::HeadlessControl& Control(int id) { return *MainWindow().Control(id); }
    std::vector<std::string> Row(int row) {
        std::vector<std::string> cells;
        for (int c = 0; c < 8; ++c)
            cells.push_back(MainWindow().GetCell(res::IDC_JOBLIST, row, c));
        return cells;
    }
    std::string Status() { return MainWindow().GetText(res::IDC_STATUSLINE); }
    const std::vector<std::string>& StatusHistory() { return Control(res::IDC_STATUSLINE).textHistory; }
    bool JobRunning(int index) { return state.jobList.Jobs[index].JobStatus == StatusRunning; }
    std::string BoxFile(const char* name) { return boxFolder + "/" + name; }
};

} // namespace velmora::test
