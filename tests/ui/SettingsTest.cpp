#include "ui/Settings.h"

#include "platform/Ini.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

using namespace velmora;

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Spit(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

TEST(ParseHexField, ValidExactlyForOneToEightHexDigits) {
    const std::pair<const char*, std::optional<uint32_t>> cases[] = {
        {"0", 0u},
        {"00000000", 0u},
        {"1FFFFE", 0x1FFFFEu},
        {"1ffffe", 0x1FFFFEu},
        {"00001ffffe", std::nullopt}, // ten characters
        {"0378", 0x378u},
        {"FFFFFFFF", 0xFFFFFFFFu},
        {"000000000", std::nullopt},
        {"100000000", std::nullopt},
        {"", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"+1", std::nullopt},
        {"-1", std::nullopt},
        {"0x1", std::nullopt},
        {"12G", std::nullopt},
        {"G", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        HexField field = ParseHexField(text);
        EXPECT_EQ(field.valid, expected.has_value()) << '"' << text << '"';
        EXPECT_EQ(field.value, expected.value_or(0)) << '"' << text << '"';
    }
}

TEST(Settings, HexadecimalReadingRule) {
    const std::pair<const char*, uint32_t> cases[] = {
        {"378", 0x378},
        {"  2f8", 0x2F8},
        {"0x3BC", 0x3BC},
        {"0X3bc", 0x3BC},
        {"+10", 0x10},
        {"-1", 0xFFFFFFFF},
        {"12g4", 0x12},
        {"0x", 0},
        {"0xg", 0},
        {"FFFFFFFF", 0xFFFFFFFF},
        {"123456789", 0xFFFFFFFF},
        {"zz", 7},
        {"", 7},
        {"-", 7},
        {"0x 5", 0},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ReadHexNumber(text, 7), expected) << '"' << text << '"';
}

TEST(Settings, CustomAddressNormalisation) {
    const std::pair<const char*, const char*> cases[] = {
        {"0", ""},      {"0378", "378"}, {"00000000", ""}, {"000000001", ""}, {"123456789", ""},
        {"2F8", "2F8"}, {"", ""},        {"0a0", "a0"},    {"00G", "G"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(NormaliseCustomAddress(text), expected) << '"' << text << '"';
}

// Each test runs in a fresh working directory, as the program runs in the folder it starts in.
class SettingsFile : public testing::Test {
protected:
    void SetUp() override {
        saved = std::filesystem::current_path();
        dir = folder.Path();
        std::filesystem::current_path(dir);
#ifndef _WIN32
        const char* home = std::getenv("HOME");
        savedHome = home ? std::optional<std::string>(home) : std::nullopt;
#endif
    }
    void TearDown() override {
        std::filesystem::current_path(saved);
#ifndef _WIN32
        if (savedHome)
            setenv("HOME", savedHome->c_str(), 1);
        else
            unsetenv("HOME");
#endif
    }
    std::string Ini() const {
        return dir + sep + "VelmoraTool.ini";
    }

    const std::string sep = test::TempFolder::kSeparator;

    std::filesystem::path saved;
    std::optional<std::string> savedHome;
    test::TempFolder folder;
    std::string dir;
    AppState state;
};

TEST_F(SettingsFile, FirstStartWithoutFileUsesDefaultsAndCreatesNothing) {
    LoadSettings(state);
    EXPECT_EQ(state.StartDirectory, dir + sep);
    EXPECT_EQ(state.SettingsPath, dir + sep + "VelmoraTool.ini");
    EXPECT_EQ(state.PortAddress, 0u);
    EXPECT_EQ(state.ModelCode, "");
    PortSettings port = ReadPortSettings(state.SettingsPath);
    EXPECT_EQ(port.customText, "0");
    EXPECT_EQ(port.portChoice, 0u);
    EXPECT_FALSE(std::filesystem::exists(Ini()));
}

TEST_F(SettingsFile, HandEditedValuesAreReadAsTheyStand) {
    Spit(Ini(), "[lpt]\r\naddress = 2f8\r\nCustomAddress=300\r\n[Velmora]\r\nModelcode=9f04\r\n");
    LoadSettings(state);
    EXPECT_EQ(state.PortAddress, 0x2F8u);
    EXPECT_EQ(state.ModelCode, "9f04"); // not "9F04": a run will refuse it
    PortSettings port = ReadPortSettings(state.SettingsPath);
    EXPECT_EQ(port.customText, "300");
    EXPECT_EQ(port.portChoice, 0x2F8u);
}

TEST_F(SettingsFile, AddressWithoutDigitsLeavesNoPortAndValuesStopAt18Characters) {
    Spit(Ini(), "[LPT]\r\nAddress=none\r\nCustomAddress=0123456789ABCDEF0123\r\n"
                "[VELMORA]\r\nModelcode=9F04-and-a-long-tail\r\n");
    LoadSettings(state);
    EXPECT_EQ(state.PortAddress, 0u);
    EXPECT_EQ(state.ModelCode, "9F04-and-a-long-ta");
    EXPECT_EQ(ReadPortSettings(state.SettingsPath).customText, "0123456789ABCDEF01");
}

TEST_F(SettingsFile, DialogResultsAreWrittenKeyByKey) {
    LoadSettings(state);
    // "378 hex." on a first start: the custom field still holds "0", which normalises to empty.
    ASSERT_TRUE(StorePortSettings(state, "0", 0x378));
    EXPECT_EQ(state.PortAddress, 0x378u);
    EXPECT_EQ(Slurp(Ini()), "[LPT]\r\nCustomAddress=\r\nAddress=378\r\n");

    ASSERT_TRUE(StorePortSettings(state, "2F8", 0x2F8));
    ASSERT_TRUE(StoreModelCode(state, "9F04"));
    EXPECT_EQ(state.ModelCode, "9F04");
    EXPECT_EQ(Slurp(Ini()), "[LPT]\r\nCustomAddress=2F8\r\nAddress=2F8\r\n[VELMORA]\r\nModelcode=9F04\r\n");

    ASSERT_TRUE(StorePortSettings(state, "0378", 0x378));
    EXPECT_EQ(ReadPortSettings(state.SettingsPath).customText, "378");

    AppState next; // the next start of the program
    LoadSettings(next);
    EXPECT_EQ(next.PortAddress, 0x378u);
    EXPECT_EQ(next.ModelCode, "9F04");
}

TEST_F(SettingsFile, UnwritableFileStillChangesTheSettings) {
    state.SettingsPath = dir + sep + "missing" + sep + "VelmoraTool.ini";
    EXPECT_FALSE(StorePortSettings(state, "", 0x3BC));
    EXPECT_EQ(state.PortAddress, 0x3BCu);
    EXPECT_FALSE(StoreModelCode(state, ""));
    EXPECT_EQ(state.ModelCode, "");
}

#ifndef _WIN32
// Windows refuses to remove the working directory of a process, so this is a POSIX case.
TEST_F(SettingsFile, RemovedWorkingDirectoryFallsBackToHomeThenRoot) {
    std::filesystem::path gone = std::filesystem::path(dir) / "gone";
    std::filesystem::create_directory(gone);
    std::filesystem::current_path(gone);
    std::filesystem::remove(gone); // getcwd now fails
    setenv("HOME", dir.c_str(), 1);
    EXPECT_EQ(CurrentStartDirectory(), dir + "/");
    setenv("HOME", "relative/home", 1);
    EXPECT_EQ(CurrentStartDirectory(), "/");
    unsetenv("HOME");
    LoadSettings(state);
    EXPECT_EQ(state.StartDirectory, "/");
    EXPECT_EQ(state.SettingsPath, "/VelmoraTool.ini");
}
#endif

} // namespace
