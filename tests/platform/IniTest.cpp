#include "platform/Ini.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

using namespace velmora;

namespace {

using TempDir = velmora::test::TempFolder;

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Spit(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

struct ReadCase {
    const char* name;
    std::optional<std::string> file; // nothing = no file at all
    const char* section;
    const char* key;
    const char* defaultValue;
    size_t bufferSize;
    const char* expected;
};

const ReadCase kReadCases[] = {
    {"SectionAndKeyIgnoreCase", "[LpT]\r\nAddress=378\r\n", "lpt", "ADDRESS", "0", 19, "378"},
    {"BlanksAroundEverything", "  [  LPT  ]  \r\n \t Address  =  378 \t\r\n", "LPT", "Address", "0", 19, "378"},
    {"BlanksAroundQueryNames", "[LPT]\r\nAddress=378\r\n", " LPT ", " Address ", "0", 19, "378"},
    {"DoubleQuotesRemoved", "[S]\r\nK=\"a b \"\r\n", "S", "K", "", 99, "a b "},
    {"SingleQuotesRemoved", "[S]\r\nK= ' x ' \r\n", "S", "K", "", 99, " x "},
    {"MismatchedQuotesKept", "[S]\r\nK=\"abc'\r\n", "S", "K", "", 99, "\"abc'"},
    {"LoneQuoteKept", "[S]\r\nK=\"\r\n", "S", "K", "", 99, "\""},
    {"InnerQuotesKept", "[S]\r\nK=a\"b\"\r\n", "S", "K", "", 99, "a\"b\""},
    {"LongValueCutToBufferMinusOne", "[S]\r\nK=123456\r\n", "S", "K", "", 4, "123"},
    {"BufferOfOneGivesEmpty", "[S]\r\nK=123456\r\n", "S", "K", "", 1, ""},
    {"DefaultCutToBuffer", std::nullopt, "S", "K", "abcdef", 3, "ab"},
    {"MissingFileGivesDefaultWithoutTrailingBlanks", std::nullopt, "S", "K", " dflt  ", 19, " dflt"},
    {"MissingSectionGivesDefault", "[T]\r\nK=1\r\n", "S", "K", "0", 19, "0"},
    {"MissingKeyGivesDefault", "[S]\r\nJ=1\r\n", "S", "K", "invalid", 19, "invalid"},
    {"EmptyValueIsNotMissing", "[S]\r\nK=\r\n", "S", "K", "0", 19, ""},
    {"FirstDuplicateKeyWins", "[S]\r\nK=1\r\nk=2\r\n", "S", "K", "", 19, "1"},
    {"FirstDuplicateSectionWins", "[S]\r\nA=1\r\n[T]\r\n[s]\r\nA=2\r\nB=3\r\n", "S", "A", "", 19, "1"},
    {"LaterDuplicateSectionNotSearched", "[S]\r\nA=1\r\n[T]\r\n[s]\r\nA=2\r\nB=3\r\n", "S", "B", "-", 19, "-"},
    {"CommentLineIsNoKey", "[S]\r\n;K=1\r\n  ; K=3\r\nK=2\r\n", "S", "K", "", 19, "2"},
    {"OnlyCommentGivesDefault", "[S]\r\n;K=1\r\n", "S", "K", "d", 19, "d"},
    {"NoCommentAfterValue", "[S]\r\nK=1 ; note\r\n", "S", "K", "", 19, "1 ; note"},
    {"LineWithoutEqualsIsNoKey", "[S]\r\nK\r\nK=5\r\n", "S", "K", "", 19, "5"},
    {"LoneLineWithoutEquals", "[S]\r\nK\r\n", "S", "K", "d", 19, "d"},
    {"EqualsInsideValue", "[S]\r\nK=a=b\r\n", "S", "K", "", 19, "a=b"},
    {"KeyBeforeAnySectionNotFound", "K=1\r\n[S]\r\n", "S", "K", "d", 19, "d"},
    {"LfAndLoneCrLineEnds", "[S]\nA=1\rB=2", "S", "B", "", 19, "2"},
    {"KeysOfNextSectionNotSeen", "[S]\r\nA=1\r\n[T]\r\nK=2\r\n", "S", "K", "d", 19, "d"},
    {"TextAfterSectionBracket", "[S] trailing\r\nK=1\r\n", "S", "K", "", 19, "1"},
    {"UnclosedBracketIsNoSection", "[S\r\nK=1\r\n", "S", "K", "d", 19, "d"},
};

class IniRead : public testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, ReturnsWhatWindowsReturns) {
    const ReadCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("case.ini");
    if (c.file)
        Spit(path, *c.file);
    char buffer[128];
    std::memset(buffer, 'X', sizeof buffer);
    size_t n = GetPrivateProfileString(c.section, c.key, c.defaultValue, buffer, c.bufferSize, path);
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(n, std::strlen(c.expected));
    EXPECT_EQ(buffer[c.bufferSize], 'X') << "wrote past the buffer";
}

INSTANTIATE_TEST_SUITE_P(Cases, IniRead, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<ReadCase>& p) { return p.param.name; });

struct WriteCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value; // null deletes
    bool accepted;
    std::string after;
};

const WriteCase kWriteCases[] = {
    {"EmptyFileGetsSectionAndKey", "", "S", "K", "V", true, "[S]\r\nK=V\r\n"},
    {"ReplacesExistingKeyOnly", "[S]\r\nA=1\r\nB=2\r\n", "S", "A", "9", true, "[S]\r\nA=9\r\nB=2\r\n"},
    {"ReplacesWhateverCaseAndBlanks", "[s]\n  a = 1 \nB=2", "S", "A", "9", true, "[s]\nA=9\nB=2"},
    {"ReplacesFirstDuplicate", "[S]\r\nA=1\r\nA=2\r\n", "S", "A", "9", true, "[S]\r\nA=9\r\nA=2\r\n"},
    {"NewKeyAfterLastKeyOfSection", "[S]\nA=1\n\n; next\n[T]\nX=1\n", "S", "B", "2", true,
     "[S]\nA=1\nB=2\r\n\n; next\n[T]\nX=1\n"},
    {"NewKeyAtEndWithoutFinalBreak", "[S]\nA=1", "S", "B", "2", true, "[S]\nA=1\r\nB=2\r\n"},
    {"NewKeyInEmptySection", "[S]\n[T]\n", "S", "B", "2", true, "[S]\nB=2\r\n[T]\n"},
    {"NewSectionAtEnd", "[S]\r\nA=1\r\n", "T", "K", "V", true, "[S]\r\nA=1\r\n[T]\r\nK=V\r\n"},
    {"NewSectionAfterMissingFinalBreak", "[S]\nA=1", "T", "K", "V", true, "[S]\nA=1\r\n[T]\r\nK=V\r\n"},
    {"NoQuotesAdded", "", "S", "K", " a b ", true, "[S]\r\nK= a b \r\n"},
    {"ValueCutAtLineBreak", "", "S", "K", "a\r\n[X]\r\nY=1", true, "[S]\r\nK=a\r\n"},
    {"ValueCutAtLoneCr", "[S]\r\nK=1\r\n", "S", "K", "b\rZ=2", true, "[S]\r\nK=b\r\n"},
    {"KeyWithEqualsRefused", "[S]\r\n", "S", "A=B", "1", false, "[S]\r\n"},
    {"KeyWithLineBreakRefused", "[S]\r\n", "S", "A\r\nB", "1", false, "[S]\r\n"},
    {"KeyLikeSectionRefused", "[S]\r\n", "S", "[T]", "1", false, "[S]\r\n"},
    {"KeyLikeCommentRefused", "[S]\r\n", "S", ";A", "1", false, "[S]\r\n"},
    {"EmptyKeyRefused", "[S]\r\n", "S", "  ", "1", false, "[S]\r\n"},
    {"SectionWithLineBreakRefused", "", "S]\r\n[T", "K", "1", false, ""},
    {"NullValueDeletesKey", "[S]\r\nA=1\r\nB=2\r\n", "S", "A", nullptr, true, "[S]\r\nB=2\r\n"},
    {"NullKeyDeletesSection", "[S]\r\nA=1\r\n[T]\r\nB=2\r\n", "S", nullptr, nullptr, true, "[T]\r\nB=2\r\n"},
    {"DeletingMissingKeyChangesNothing", "[S]\nA=1", "S", "B", nullptr, true, "[S]\nA=1"},
};

class IniWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(IniWrite, ChangesOnlyTheKeyWritten) {
    const WriteCase& c = GetParam();
    std::string text = c.before;
    EXPECT_EQ(SetProfileValue(text, c.section, c.key, c.value), c.accepted);
    EXPECT_EQ(text, c.after);
    if (c.accepted && c.key != nullptr && c.value != nullptr) {
        std::string expected(c.value);
        expected = expected.substr(0, expected.find_first_of("\r\n"));
        expected.erase(0, expected.find_first_not_of(' '));
        expected.erase(expected.find_last_not_of(' ') + 1);
        EXPECT_EQ(FindProfileValue(text, c.section, c.key).value_or("<missing>"), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, IniWrite, testing::ValuesIn(kWriteCases),
                         [](const testing::TestParamInfo<WriteCase>& p) { return p.param.name; });

TEST(IniFile, WriteIntoHandWrittenFileKeepsEveryOtherByte) {
    TempDir dir;
    const std::string path = dir.File("hand.ini");
    const std::string hand = "; settings edited by hand\n"
                             "\n"
                             "[Other]\n"
                             "Colour = blue ; not a comment\n"
                             "\n"
                             "[LPT]\n"
                             "  address = 378\n"
                             "; the custom port\n"
                             "\n"
                             "[Tail]\n"
                             "X=1";
    Spit(path, hand);
    ASSERT_TRUE(WritePrivateProfileString("LPT", "Address", "2F8", path));
    ASSERT_TRUE(WritePrivateProfileString("LPT", "CustomAddress", "2F8", path));
    ASSERT_TRUE(WritePrivateProfileString("VELMORA", "Modelcode", "9F04", path));
    EXPECT_EQ(Slurp(path), "; settings edited by hand\n"
                           "\n"
                           "[Other]\n"
                           "Colour = blue ; not a comment\n"
                           "\n"
                           "[LPT]\n"
                           "Address=2F8\n"
                           "CustomAddress=2F8\r\n"
                           "; the custom port\n"
                           "\n"
                           "[Tail]\n"
                           "X=1\r\n"
                           "[VELMORA]\r\n"
                           "Modelcode=9F04\r\n");
    EXPECT_EQ(ReadProfileString("other", "colour", "", 99, path), "blue ; not a comment");
}

TEST(IniFile, WritesCreateTheFileWithCrLfLines) {
    TempDir dir;
    const std::string path = dir.File("new.ini");
    ASSERT_TRUE(WritePrivateProfileString("LPT", "CustomAddress", "2F8", path));
    ASSERT_TRUE(WritePrivateProfileString("LPT", "Address", "2F8", path));
    ASSERT_TRUE(WritePrivateProfileString("VELMORA", "Modelcode", "9F04", path));
    EXPECT_EQ(Slurp(path), "[LPT]\r\nCustomAddress=2F8\r\nAddress=2F8\r\n[VELMORA]\r\nModelcode=9F04\r\n");
    EXPECT_EQ(ReadProfileString("VELMORA", "Modelcode", "", 3, path), "9F");
}

TEST(IniFile, RefusedOrFailedWritesLeaveNoFile) {
    TempDir dir;
    const std::string path = dir.File("none.ini");
    EXPECT_FALSE(WritePrivateProfileString("S", "A=B", "1", path));
    EXPECT_TRUE(WritePrivateProfileString("S", "A", nullptr, path)); // nothing to delete
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(WritePrivateProfileString("S", "A", "1", dir.File("no/such/folder.ini")));
}

} // namespace
