// The simulated-box back end: opening and closing box folders, and the requests reaching the box.
#include "driver/SimBackend.h"
#include "sim/SimBox.h"

#include "support/RecordingWindow.h"

#include "core/SystemCodes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;

struct SimFolder : ::testing::Test {
    fs::path folder =
        fs::temp_directory_path() /
        (std::string("velmora-simbackend-") +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + std::to_string(getpid()));
    test::RecordingWindow window;
    SimFolder() { fs::remove_all(folder); }
    ~SimFolder() override { fs::remove_all(folder); }
};

TEST_F(SimFolder, OpenFailuresNameTheFolderAndGiveTheReason) {
    struct Case {
        const char* name;
        bool makeFolder;
        uint32_t code;
    };
    for (const Case& c :
         {Case{"missing", false, kSysFileNotFound}, Case{"not a box", true, kSysInvalidParameter}}) {
        SCOPED_TRACE(c.name);
        if (c.makeFolder)
            fs::create_directories(folder);
        window.boxes.clear();
        SimBackend backend(folder.string());
        uint32_t code = 0;
        EXPECT_FALSE(backend.Open(window, code));
        EXPECT_EQ(code, c.code);
        EXPECT_FALSE(backend.IsOpen());
        ASSERT_EQ(window.boxes.size(), 1u);
        EXPECT_NE(window.boxes[0].text.find(folder.string()), std::string::npos);
        EXPECT_EQ(window.boxes[0].caption, "Error");
        EXPECT_FALSE(window.boxes[0].ownedByMainWindow);
    }
}

TEST_F(SimFolder, RequestsReachTheBoxAndCloseWritesItBack) {
    std::string error;
    ASSERT_TRUE(sim::Box::Create(folder.string(), error)) << error;
    SimBackend backend(folder.string());
    EXPECT_NE(backend.SetPins(0x378, 0), 0u) << "closed: refused";

    uint32_t code = 0;
    ASSERT_TRUE(backend.Open(window, code));
    EXPECT_EQ(backend.SetPins(0x378, 0x0B), 0u);
    uint8_t status = 0;
    EXPECT_EQ(backend.SampleTdo(0x379, status), 0u);
    EXPECT_EQ(backend.Box()->GetCounters().portWrites, 1u);
    EXPECT_EQ(backend.Box()->GetCounters().portReads, 1u);

    backend.Close();
    EXPECT_FALSE(backend.IsOpen());
    std::ifstream ini(folder / "Box.ini");
    std::stringstream text;
    text << ini.rdbuf();
    EXPECT_NE(text.str().find("[Counters]"), std::string::npos) << "Close wrote the session back";
}

TEST_F(SimFolder, ASecondUserOfTheBoxIsRefusedNamingTheFirst) {
    std::string error;
    ASSERT_TRUE(sim::Box::Create(folder.string(), error)) << error;
    SimBackend first(folder.string());
    SimBackend second(folder.string());
    uint32_t code = 0;
    ASSERT_TRUE(first.Open(window, code));
    EXPECT_FALSE(second.Open(window, code));
    EXPECT_EQ(code, kSysBusy);
    EXPECT_FALSE(second.IsOpen());
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text,
              "The simulated box in " + folder.string() + " is in use by process " +
                  std::to_string(getpid()) +
                  ".\nA simulated box serves one run at a time: wait until that run has "
                  "ended, or end it, then try again.");
    EXPECT_EQ(window.boxes[0].caption, "Error");
    first.Close();
    EXPECT_TRUE(second.Open(window, code)) << "free again once the first has closed it";
}

#ifndef _WIN32
TEST_F(SimFolder, AnImageCutShortStopsEveryRequestWithAMessageUntilTheBoxIsOpenedAgain) {
    std::string error;
    ASSERT_TRUE(sim::Box::Create(folder.string(), error)) << error;
    const std::vector<char> u202(0x200000, '\x5A');
    SimBackend backend(folder.string());
    uint32_t code = 0;
    ASSERT_TRUE(backend.Open(window, code));
    ASSERT_EQ(backend.SetPins(0x378, 0x0B), 0u);
    EXPECT_FALSE(backend.DeviceLost());

    // The request that finds the image gone fails, and so does every one after it.
    ASSERT_EQ(::truncate((folder / "U202.bin").c_str(), 0), 0);
    (void)backend.Box()->FlashWord(sim::SimChip::U202, 0x8000);
    EXPECT_EQ(backend.SetPins(0x378, 0x0B), kSysIoError);
    EXPECT_TRUE(backend.DeviceLost());
    uint8_t status = 0;
    EXPECT_EQ(backend.SampleTdo(0x379, status), kSysIoError);
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(
        window.boxes[0].text,
        "The image U202.bin of the simulated box in " + folder.string() +
            " was cut short by another program while the box was in use (truncated, or copied over).\nThe "
            "run stops here: nothing more reaches the box. Restore the image (or create the box again), then "
            "start the job again.");
    EXPECT_EQ(window.boxes[0].caption, "Error");

    // Restored, the box opens again and serves requests.
    std::ofstream((folder / "U202.bin").string(), std::ios::binary).write(u202.data(), u202.size());
    ASSERT_TRUE(backend.Open(window, code));
    EXPECT_FALSE(backend.DeviceLost());
    EXPECT_EQ(backend.SetPins(0x378, 0x0B), 0u);
    EXPECT_EQ(backend.Box()->FlashWord(sim::SimChip::U202, 0x8000), 0x5A5A);
}
#endif

} // namespace
} // namespace velmora
