#include "driver/BackendChoice.h"

#include "platform/Ini.h"
#include "support/RecordingWindow.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(BackendChoice, ParsesTheThreeKindsAndRefusesEverythingElse) {
    const struct {
        const char* text;
        std::optional<BackendChoice> choice;
    } cases[] = {
        {"ppdev", BackendChoice{BackendKind::Ppdev, ""}},
        {"PPDEV", BackendChoice{BackendKind::Ppdev, ""}},
        {"Direct", BackendChoice{BackendKind::DirectIo, ""}},
        {"/dev/parport1", BackendChoice{BackendKind::PpdevDevice, "/dev/parport1"}},
        {"/dev/parports/0", BackendChoice{BackendKind::PpdevDevice, "/dev/parports/0"}},
        {"", std::nullopt},
        {"sim", std::nullopt},
        {"parport0", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"/dev/", std::nullopt},
        {"/dev/../etc/shadow", std::nullopt},
        {"/dev/parport0/..", std::nullopt},
        {"/dev/parport0\n[LPT]", std::nullopt},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(ParseBackendOption(c.text, error), c.choice) << c.text;
        EXPECT_EQ(error.empty(), c.choice.has_value()) << c.text;
    }
}

TEST(BackendChoice, TheOptionIsTakenOutOfTheArgumentsInBothSpellings) {
    std::vector<std::string> args = {"run", "--port-access", "direct", "list.jl",
                                     "--port-access=/dev/parport1"};
    std::optional<BackendChoice> choice;
    std::string error;
    ASSERT_TRUE(TakeBackendOption(args, choice, error)) << error;
    EXPECT_EQ(args, (std::vector<std::string>{"run", "list.jl"}));
    EXPECT_EQ(choice, (BackendChoice{BackendKind::PpdevDevice, "/dev/parport1"}));

    args = {"run"};
    choice.reset();
    ASSERT_TRUE(TakeBackendOption(args, choice, error));
    EXPECT_FALSE(choice.has_value());

    for (std::vector<std::string> bad :
         {std::vector<std::string>{"--port-access"}, std::vector<std::string>{"--port-access=lpt1"}}) {
        error.clear();
        EXPECT_FALSE(TakeBackendOption(bad, choice, error));
        EXPECT_NE(error.find("/dev/parport0"), std::string::npos) << error;
    }
}

class ChoiceFile : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("velmora_choice_" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                  std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        path = (folder / "VelmoraTool.ini").string();
        std::ofstream(path) << "[LPT]\r\nAddress=378\r\nCustomAddress=0\r\n[VELMORA]\r\nModelcode=9F04\r\n";
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string Text() const {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path folder;
    std::string path;
};

// A port back end whose Open succeeds or fails as the test says.
class OpenFake : public ICable {
public:
    explicit OpenFake(bool opens) : opens_(opens) {}
    bool Open(IMessageBoxes&, uint32_t& errorCode) override {
        errorCode = opens_ ? 0 : ENOENT;
        open_ = opens_;
        return opens_;
    }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    uint32_t SetPins(uint32_t, uint8_t) override { return 0; }
    uint32_t SampleTdo(uint32_t, uint8_t&) override { return 0; }
    uint32_t Scan(const JtagScan&) override { return 0; }
    std::string Describe() const override { return "fake"; }

private:
    bool opens_;
    bool open_ = false;
};

// Opens a back end made for a command-line choice as a run does; the result of Open.
bool OpenRemembering(const BackendChoice& choice, bool opens, const std::string& path,
                     test::RecordingWindow& window) {
    std::unique_ptr<ICable> backend = RememberOnOpen(std::make_unique<OpenFake>(opens), choice, path);
    uint32_t code = 0;
    return backend->Open(window, code);
}

TEST_F(ChoiceFile, ARequestedBackEndIsRememberedOnceItOpenedButASimulatedBoxNever) {
    std::string warning;
    EXPECT_EQ(ResolveBackendChoice(std::nullopt, path, warning), BackendChoice{});
    EXPECT_TRUE(warning.empty());

    // The choice holds for this start at once, and is written only once its port opened.
    const BackendChoice device{BackendKind::PpdevDevice, "/dev/parport1"};
    EXPECT_EQ(ResolveBackendChoice(device, path, warning), device);
    EXPECT_EQ(ResolveBackendChoice(std::nullopt, path, warning), BackendChoice{}) << "not opened yet";
    test::RecordingWindow window;
    EXPECT_TRUE(OpenRemembering(device, true, path, window));
    EXPECT_EQ(ResolveBackendChoice(std::nullopt, path, warning), device);
    EXPECT_EQ(ReadProfileString(kPortAccessSection, kPortAccessKey, "", 300, path), "/dev/parport1");

    const std::string before = Text();
    const BackendChoice sim = BackendChoice::SimulatedBox((folder / "box").string());
    EXPECT_EQ(ResolveBackendChoice(sim, path, warning), sim);
    EXPECT_TRUE(OpenRemembering(sim, true, path, window));
    EXPECT_EQ(Text(), before) << "a simulated box must leave the settings file alone";
    EXPECT_EQ(ResolveBackendChoice(std::nullopt, path, warning), device)
        << "a plain start reaches the real port";

    // A device that failed to open is never remembered: the next plain start keeps the last good one.
    for (const BackendChoice& failed : {BackendChoice{BackendKind::PpdevDevice, "/dev/parport7"},
                                        BackendChoice{BackendKind::DirectIo, ""}}) {
        EXPECT_FALSE(OpenRemembering(failed, false, path, window));
        EXPECT_EQ(Text(), before) << BackendChoiceText(failed);
    }

    EXPECT_TRUE(OpenRemembering(BackendChoice{BackendKind::DirectIo, ""}, true, path, window));
    EXPECT_EQ(ResolveBackendChoice(std::nullopt, path, warning).kind, BackendKind::DirectIo);
    EXPECT_TRUE(OpenRemembering(BackendChoice{}, true, path, window));
    EXPECT_EQ(ResolveBackendChoice(std::nullopt, path, warning).kind, BackendKind::Ppdev);
    EXPECT_TRUE(warning.empty());
    EXPECT_TRUE(window.boxes.empty());

    // The settings the port and model dialogs keep are untouched.
    EXPECT_EQ(ReadProfileString("LPT", "Address", "", 20, path), "378");
    EXPECT_EQ(ReadProfileString("LPT", "CustomAddress", "", 20, path), "0");
    EXPECT_EQ(ReadProfileString("VELMORA", "Modelcode", "", 20, path), "9F04");
}

TEST_F(ChoiceFile, AnInvalidRememberedValueFallsBackToPpdevWithAWarning) {
    WritePrivateProfileString(kPortAccessSection, kPortAccessKey, "/etc/passwd", path);
    std::string warning;
    EXPECT_EQ(ResolveBackendChoice(std::nullopt, path, warning), BackendChoice{});
    EXPECT_NE(warning.find("PortAccess=/etc/passwd"), std::string::npos) << warning;
}

TEST_F(ChoiceFile, AChoiceThatCannotBeWrittenIsStillUsedForThisStart) {
    const std::string unwritable = (folder / "missing" / "VelmoraTool.ini").string();
    test::RecordingWindow window;
    EXPECT_TRUE(OpenRemembering(BackendChoice{BackendKind::DirectIo, ""}, true, unwritable, window));
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text, "The port access could not be remembered in " + unwritable +
                                        "; it is used for this start only.");
    EXPECT_EQ(window.boxes[0].icon, MsgIcon::Warning);
}

TEST(BackendChoice, MakesTheBackEndForEachKindWithoutOpeningIt) {
    AppState state;
    state.PortAddress = 0x378;
    EXPECT_EQ(MakeBackend(BackendChoice{}, state)->Describe(), "ppdev");
    EXPECT_EQ(MakeBackend(BackendChoice{BackendKind::PpdevDevice, "/dev/parport2"}, state)->Describe(),
              "/dev/parport2");
    EXPECT_EQ(MakeBackend(BackendChoice{BackendKind::DirectIo, ""}, state)->Describe(), "direct I/O");
#if defined(VELMORA_HAVE_SIM_BACKEND)
    auto sim = MakeBackend(BackendChoice::SimulatedBox("/tmp/box"), state);
    ASSERT_NE(sim, nullptr);
    EXPECT_FALSE(sim->IsOpen());
#endif
}

} // namespace
} // namespace velmora
