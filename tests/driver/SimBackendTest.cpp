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

namespace velmora {
namespace {

namespace fs = std::filesystem;

struct SimFolder : ::testing::Test {
    fs::path folder = fs::temp_directory_path() /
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
    for (const Case& c : {Case{"missing", false, kSysFileNotFound}, Case{"not a box", true, kSysInvalidParameter}}) {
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
    PortIoRequest r{0x378, 0};
    EXPECT_NE(backend.Perform(IOCTL_VTKD_WRITE_PORT, &r, sizeof r), 0u) << "closed: refused";

    uint32_t code = 0;
    ASSERT_TRUE(backend.Open(window, code));
    uint32_t identify = 0;
    EXPECT_EQ(backend.Perform(IOCTL_VTKD_IDENTIFY, &identify, sizeof identify), 0u);
    EXPECT_EQ(identify, 2u);
    r.Value = 0x0B;
    EXPECT_EQ(backend.Perform(IOCTL_VTKD_WRITE_PORT, &r, sizeof r), 0u);
    r = {0x379, 0xABCDEF00u};
    EXPECT_EQ(backend.Perform(IOCTL_VTKD_READ_PORT, &r, sizeof r), 0u);
    EXPECT_EQ(r.Value & 0xFFFFFF00u, 0xABCDEF00u);
    EXPECT_EQ(backend.Box()->GetCounters().portWrites, 1u);
    EXPECT_EQ(backend.Box()->GetCounters().portReads, 1u);

    backend.Close();
    EXPECT_FALSE(backend.IsOpen());
    std::ifstream ini(folder / "Box.ini");
    std::stringstream text;
    text << ini.rdbuf();
    EXPECT_NE(text.str().find("[Counters]"), std::string::npos) << "Close wrote the session back";
}

} // namespace
} // namespace velmora
