#include "platform/Ini.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace velmora;

namespace {
std::string TempFile(const char* name) {
    auto path = std::filesystem::temp_directory_path() / (std::string("velmora_ini_") + name);
    std::filesystem::remove(path);
    return path.string();
}
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

TEST(IniBasics, WriteThenReadRoundTripsAndKeepsOtherKeys) {
    std::string path = TempFile("roundtrip.ini");
    ASSERT_TRUE(WritePrivateProfileString("LPT", "Address", "378", path));
    ASSERT_TRUE(WritePrivateProfileString("VELMORA", "Modelcode", "9F04", path));
    ASSERT_TRUE(WritePrivateProfileString("LPT", "CustomAddress", "2F8", path));
    ASSERT_TRUE(WritePrivateProfileString("LPT", "Address", "0", path));
    EXPECT_EQ(Slurp(path), "[LPT]\r\nAddress=0\r\nCustomAddress=2F8\r\n[VELMORA]\r\nModelcode=9F04\r\n");
    EXPECT_EQ(ReadProfileString("lpt", "customaddress", "x", 20, path), "2F8");
    EXPECT_EQ(ReadProfileString("VELMORA", "Missing", "dflt  ", 20, path), "dflt");
    EXPECT_EQ(ReadProfileString("VELMORA", "Modelcode", "", 3, path), "9F");
}

TEST(IniBasics, MissingFileGivesDefault) {
    std::string path = TempFile("missing.ini");
    char buffer[8];
    EXPECT_EQ(GetPrivateProfileString("A", "B", "0", buffer, sizeof buffer, path), 1u);
    EXPECT_STREQ(buffer, "0");
}
