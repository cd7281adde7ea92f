// The whole job run through the ppdev back end, its system calls served by the fake kernel and
// its port registers wired to a simulated box, must leave the same files as the same run through
// the simulated-box back end: same image files written, same chip contents, and the same record
// of the box's session (port accesses, bus cycles, erases, violations).

#include "driver/SimBackend.h"
#include "driver/linux/PpdevBackend.h"

#include "FakeLinuxKernel.h"
#include "platform/TickCounter.h"
#include "run/JobRun.h"
#include "sim/SimBox.h"
#include "support/RecordingWindow.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The box behind the fake port: every register access the kernel makes reaches the box.
class SimBoxHardware : public test::IPortHardware {
public:
    explicit SimBoxHardware(sim::Box& box) : box_(box) {}
    void Write(uint32_t address, uint8_t value) override { box_.WritePort(address, value); }
    uint8_t Read(uint32_t address) override { return box_.ReadPort(address); }

private:
    sim::Box& box_;
};

class NoJobWindow : public IJobWindow {
public:
    void EnableControl(int, bool) override {}
    int JobListSelectionMark() const override { return -1; }
    bool EditJob(Job&, const std::string&) override { return false; }
    bool GetFileName(const dlg::FileDialogRequest&, std::string&) override { return false; }
};

struct JobSpec {
    uint8_t dir;
    uint8_t ic;
    uint32_t start;
    uint32_t len;
    const char* file;
};

std::vector<char> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of a folder (names and contents), with the folder's own path left out.
std::map<std::string, std::vector<char>> FolderFiles(const fs::path& folder) {
    std::map<std::string, std::vector<char>> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = ReadAll(entry.path());
    return files;
}

// The names of the files that differ between two folders (or exist in one only).
std::string DifferingFiles(const fs::path& a, const fs::path& b) {
    const auto left = FolderFiles(a);
    const auto right = FolderFiles(b);
    std::string names;
    for (const auto& [name, bytes] : left)
        if (!right.count(name) || right.at(name) != bytes)
            names += name + " ";
    for (const auto& [name, bytes] : right)
        if (!left.count(name))
            names += name + " ";
    return names;
}

class PpdevSimRun : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("velmora_ppdev_run_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(getpid()));
        fs::remove_all(root);
        std::string error;
        ASSERT_TRUE(sim::Box::Create((root / "box").string(), error)) << error;
        for (const char* side : {"sim", "ppdev"}) {
            fs::create_directories(root / side);
            fs::copy(root / "box", root / side / "box");
        }
        // A file to write: the box's own U203 image with one word changed near the top of the
        // bootloader section, so the compare finds one sector to erase and program.
        std::vector<char> image = ReadAll(root / "box" / "U203.bin");
        image.resize(0x20000);
        image[0x1F000] = static_cast<char>(image[0x1F000] ^ 0x5A);
        std::vector<char> eeprom(0x40);
        for (size_t i = 0; i < eeprom.size(); ++i)
            eeprom[i] = static_cast<char>(i * 37 + 11);
        for (const char* side : {"sim", "ppdev"}) {
            std::ofstream(root / side / "boot.bin", std::ios::binary)
                .write(image.data(), static_cast<std::streamsize>(image.size()));
            std::ofstream(root / side / "eeprom_in.bin", std::ios::binary)
                .write(eeprom.data(), static_cast<std::streamsize>(eeprom.size()));
        }
    }
    void TearDown() override {
        if (!std::getenv("VELMORA_KEEP_RUN")) // set it to look at the two runs' folders
            fs::remove_all(root);
    }

    // Runs `jobs` with "Execute Joblist" in the folder of one side, on the back end `make` gives.
    std::vector<uint8_t> Run(const std::string& side, const std::vector<JobSpec>& jobs,
                             const std::function<std::unique_ptr<ICable>(const AppState&)>& make) {
        AppState state;
        state.PortAddress = 0x378;
        state.ModelCode = "9F04";
        test::RecordingWindow window;
        CPortDriver driver(window);
        driver.SetBackend(make(state));
        ManualTickCounter ticks;
        ticks.SetStepPerReading(1);
        TargetContext target{state, driver, window, window, window, window, ticks};
        JtagCable cable(state, driver, window);
        NoJobWindow jobWindow;
        JobRunContext ctx{target, cable, jobWindow};
        for (const JobSpec& entry : jobs) {
            Job& job = state.jobList.Jobs[state.jobList.Count++];
            job.Dir = entry.dir;
            job.Ic = entry.ic;
            job.Start = entry.start;
            job.Len = entry.len;
            job.RemBytes = entry.len;
            std::strncpy(job.Filename, (root / side / entry.file).string().c_str(), sizeof job.Filename - 1);
        }
        ExecuteJobList(ctx);
        driver.Close();
        std::vector<uint8_t> statuses;
        for (int i = 0; i < state.jobList.Count; ++i)
            statuses.push_back(state.jobList.Jobs[i].JobStatus);
        boxTexts[side] = window.BoxTexts();
        return statuses;
    }

    void RunBothAndCompare(const std::vector<JobSpec>& jobs) {
        const auto simStatuses = Run("sim", jobs, [&](const AppState&) {
            return std::make_unique<SimBackend>((root / "sim" / "box").string());
        });

        std::string error;
        std::unique_ptr<sim::Box> box = sim::Box::Open((root / "ppdev" / "box").string(), error);
        ASSERT_NE(box, nullptr) << error;
        SimBoxHardware hardware(*box);
        auto kernel = std::make_shared<test::FakeLinuxKernel>();
        kernel->logCalls = false;
        kernel->AddPort(0, 0x3BC);
        kernel->AddPort(1, 0x378, 0x778).hardware = &hardware;
        const auto ppdevStatuses = Run("ppdev", jobs, [&](const AppState& state) {
            return std::make_unique<PpdevBackend>(kernel, state);
        });
        EXPECT_EQ(box->ViolationCount(), 0u) << box->Report();
        box->Close();
        EXPECT_EQ(kernel->OpenDescriptors(), 0u) << "the run's end released the port";

        EXPECT_EQ(ppdevStatuses, std::vector<uint8_t>(jobs.size(), StatusFinished));
        EXPECT_EQ(ppdevStatuses, simStatuses);
        EXPECT_EQ(boxTexts["ppdev"], boxTexts["sim"]);
        // The image files the jobs wrote and the box folder (chip images, session record).
        EXPECT_EQ(DifferingFiles(root / "ppdev", root / "sim"), "");
        EXPECT_EQ(DifferingFiles(root / "ppdev" / "box", root / "sim" / "box"), "");
        const auto before = FolderFiles(root / "box");
        EXPECT_FALSE(FolderFiles(root / "ppdev" / "box") == before) << "the write jobs changed the chips";
    }

    fs::path root;
    std::map<std::string, std::vector<std::string>> boxTexts;
};

TEST_F(PpdevSimRun, ReadsAndAnEepromWriteGiveTheSameFilesAsTheSimulatedBackEnd) {
    RunBothAndCompare({
        {DirRead, IcFlashU202, 0x1000, 0x800, "u202.bin"},
        {DirWrite, IcEeprom, 0x70, 0x40, "eeprom_in.bin"}, // across a page boundary
        {DirRead, IcEeprom, 0x40, 0x100, "eeprom.bin"},
    });
}

TEST_F(PpdevSimRun, LongFlashWriteGivesTheSameFilesAsTheSimulatedBackEnd) {
    RunBothAndCompare({
        {DirWrite, IcFlashU203, 0, 0x20000, "boot.bin"},
        {DirRead, IcFlashU203, 0x1E000, 0x2000, "u203.bin"},
    });
}

} // namespace
} // namespace velmora
