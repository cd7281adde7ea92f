#include "platform/Utf8.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <string>

using namespace velmora;

namespace {

// Names with letters from several scripts: é ü ß, 日本 and an emoji (outside the 16-bit range).
const std::string kMixedName = "Zo\xC3\xA9-\xC3\xBC\xC3\x9F-\xE6\x97\xA5\xE6\x9C\xAC-\xF0\x9F\x98\x80.bin";

struct TextCase {
    const char* name;
    std::string bytes;
    bool utf8;
    std::string windows1252; // the bytes read as Windows-1252 (when they are no UTF-8)
};

const TextCase kTextCases[] = {
    {"Ascii", "[JOBLIST]\r\nJobCount=1\r\n", true, ""},
    {"MixedScripts", kMixedName, true, ""},
    {"Latin1Letters", "Zo\xE9-\xFC\xDF", false, "Zo\xC3\xA9-\xC3\xBC\xC3\x9F"},
    {"EuroAndQuotes", "\x80 \x93x\x94", false, "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D"},
    {"UnassignedBytesAreC1Controls", "\x81\x8D\x8F\x90\x9D", false,
     "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
    // Forms that look like UTF-8 but are not: the file is then taken as Windows-1252 whole.
    {"OverlongSlash", "a\xC0\xAF", false, "a\xC3\x80\xC2\xAF"},
    {"Surrogate", "\xED\xA0\x80", false, "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
    {"AboveTheLastCodePoint", "\xF4\x90\x80\x80", false, "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},
    {"CutSequence", "\xE6\x97", false, "\xC3\xA6\xE2\x80\x94"},
    {"Utf8WithOneStrayByte", kMixedName + "\xE9", false, ""},
};

class TextFile : public testing::TestWithParam<TextCase> {};

TEST_P(TextFile, IsReadAsUtf8WhenItIsElseInTheCodePage) {
    const TextCase& c = GetParam();
    EXPECT_EQ(IsUtf8(c.bytes), c.utf8);
    if (c.utf8) {
        EXPECT_EQ(TextFileToUtf8(c.bytes), c.bytes);
        return;
    }
    if (!c.windows1252.empty()) {
        EXPECT_EQ(Windows1252ToUtf8(c.bytes), c.windows1252);
    }
    const std::string read = TextFileToUtf8(c.bytes);
    EXPECT_TRUE(IsUtf8(read)) << "every byte becomes a character";
#ifdef _WIN32
    // The ANSI code page of this system.
    const int n =
        ::MultiByteToWideChar(CP_ACP, 0, c.bytes.data(), static_cast<int>(c.bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, c.bytes.data(), static_cast<int>(c.bytes.size()), wide.data(), n);
    EXPECT_EQ(WideOf(read), wide);
#else
    EXPECT_EQ(read, Windows1252ToUtf8(c.bytes)) << "Linux reads such files as Windows-1252";
#endif
}

INSTANTIATE_TEST_SUITE_P(Cases, TextFile, testing::ValuesIn(kTextCases),
                         [](const testing::TestParamInfo<TextCase>& p) { return p.param.name; });

TEST(Utf8, CharactersAreCountedAndCutWhole) {
    EXPECT_EQ(Utf8Length(kMixedName), 15u);
    // "Zo\xC3\xA9": a cut after three characters keeps the é whole.
    EXPECT_EQ(Utf8Prefix(kMixedName, 3), "Zo\xC3\xA9");
    EXPECT_EQ(Utf8Prefix("\xE6\x97\xA5\xE6\x9C\xAC", 1), "\xE6\x97\xA5");
    EXPECT_EQ(Utf8Prefix("\xF0\x9F\x98\x80x", 1), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8Prefix(kMixedName, 100), kMixedName);
    // A byte that starts no character counts as one and is never joined to its neighbours.
    EXPECT_EQ(Utf8Length("a\xE9z"), 3u);
    EXPECT_EQ(Utf8Prefix("a\xE9z", 2), "a\xE9");
}

TEST(Utf8, PathsKeepTheNameTheyWereMadeOf) {
    const std::string name = "folder-\xC3\xA9/" + kMixedName;
    const std::filesystem::path path = PathOf(name);
    EXPECT_EQ(NameOf(path.filename()), kMixedName);
    EXPECT_EQ(NameOf(path.parent_path()), "folder-\xC3\xA9");
#ifdef _WIN32
    EXPECT_EQ(path.filename().wstring(), L"Zo\u00e9-\u00fc\u00df-\u65e5\u672c-\U0001F600.bin");
    EXPECT_EQ(Utf8Of(WideOf(name)), name);
#endif
}

} // namespace
