#ifdef _WIN32
#include <windows.h> // before Ini.h, which takes back the A/W names of the profile functions
#endif

#include "platform/Ini.h"
#include "platform/SafeFile.h"
#include "support/TempFolder.h"
#ifndef _WIN32
#include "support/FullDisk.h"

#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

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

#ifdef _WIN32
bool UnderWine() {
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#endif

size_t FilesIn(const TempDir& dir) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.Path()),
                                             std::filesystem::directory_iterator()));
}

std::string PortableRead(const char* section, const char* key, size_t bufferSize, const std::string& path) {
    std::string buffer(bufferSize, '\0');
    buffer.resize(PortableGetPrivateProfileString(section, key, "", buffer.data(), bufferSize, path));
    return buffer;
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
    {"BlanksAroundEverything", "  [  LPT  ]  \r\n \t Address  =  378 \t\r\n", "LPT", "Address", "0", 19,
     "378"},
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
    {"LaterDuplicateSectionNotSearched", "[S]\r\nA=1\r\n[T]\r\n[s]\r\nA=2\r\nB=3\r\n", "S", "B", "-", 19,
     "-"},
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
    size_t n = PortableGetPrivateProfileString(c.section, c.key, c.defaultValue, buffer, c.bufferSize, path);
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
    ASSERT_TRUE(PortableWritePrivateProfileString("LPT", "Address", "2F8", path));
    ASSERT_TRUE(PortableWritePrivateProfileString("LPT", "CustomAddress", "2F8", path));
    ASSERT_TRUE(PortableWritePrivateProfileString("VELMORA", "Modelcode", "9F04", path));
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
    EXPECT_EQ(PortableRead("other", "colour", 99, path), "blue ; not a comment");
}

TEST(IniFile, WritesCreateTheFileWithCrLfLines) {
    TempDir dir;
    const std::string path = dir.File("new.ini");
    ASSERT_TRUE(PortableWritePrivateProfileString("LPT", "CustomAddress", "2F8", path));
    ASSERT_TRUE(PortableWritePrivateProfileString("LPT", "Address", "2F8", path));
    ASSERT_TRUE(PortableWritePrivateProfileString("VELMORA", "Modelcode", "9F04", path));
    EXPECT_EQ(Slurp(path), "[LPT]\r\nCustomAddress=2F8\r\nAddress=2F8\r\n[VELMORA]\r\nModelcode=9F04\r\n");
    EXPECT_EQ(PortableRead("VELMORA", "Modelcode", 3, path), "9F");
}

TEST(IniFile, RefusedOrFailedWritesLeaveNoFile) {
    TempDir dir;
    const std::string path = dir.File("none.ini");
    EXPECT_FALSE(PortableWritePrivateProfileString("S", "A=B", "1", path));
    EXPECT_TRUE(PortableWritePrivateProfileString("S", "A", nullptr, path)); // nothing to delete
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(PortableWritePrivateProfileString("S", "A", "1", dir.File("no/such/folder.ini")));
}

TEST(IniFile, BareFileNameMeansTheWorkingFolder) {
    // Windows looks a bare name up in its own folder; the functions here take it as a file of
    // the working folder on every system.
    TempDir dir;
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    EXPECT_TRUE(WritePrivateProfileString("JOBLIST", "JobCount", "2", "bare.jl"));
    EXPECT_EQ(ReadProfileString("JOBLIST", "JobCount", "0", 20, "bare.jl"), "2");
    std::filesystem::current_path(saved);
    EXPECT_EQ(Slurp(dir.File("bare.jl")), "[JOBLIST]\r\nJobCount=2\r\n");
}

// A settings file an older program wrote in the code page: a save turns it into UTF-8 whole, so
// that its old values and the new one read back right together.
TEST(IniFile, ASaveIntoACodePageFileWritesItAllAsUtf8) {
    TempDir dir;
    const std::string path = dir.File("settings.ini");
    Spit(path, "[Paths]\r\nLast=C:\\Users\\Zo\xE9\r\n");
    if (ReadProfileString("Paths", "Last", "", 99, path) != "C:\\Users\\Zo\xC3\xA9")
        GTEST_SKIP() << "this system's code page is not Windows-1252";
    ASSERT_TRUE(SaveProfileKeys(path, [](const ProfileKeyWriter& write) {
        return write("Paths", "Next", "D:\\\xE6\x97\xA5\xE6\x9C\xAC");
    }));
    EXPECT_EQ(Slurp(path), "[Paths]\r\nLast=C:\\Users\\Zo\xC3\xA9\r\nNext=D:\\\xE6\x97\xA5\xE6\x9C\xAC\r\n");
    EXPECT_EQ(ReadProfileString("Paths", "Last", "", 99, path), "C:\\Users\\Zo\xC3\xA9");
}

// ---- Saves of several keys at once (the settings, a job list): one replacement of the file ----

const char* const kHandEdited = "; settings edited by hand\r\n"
                                "\r\n"
                                "[LPT]\r\n"
                                "  address = 378\r\n"
                                "; the custom port\r\n"
                                "\r\n"
                                "[Other]\r\n"
                                "Colour = blue\r\n";

bool SaveSettingsKeys(const ProfileKeyWriter& write) {
    return write("LPT", "Address", "2F8") && write("LPT", "CustomAddress", "2F8") &&
           write("VELMORA", "Modelcode", "9F04");
}

TEST(IniSave, AllKeysOfASaveLandAndEverythingElseStays) {
    TempDir dir;
    const std::string path = dir.File("settings.ini");
    Spit(path, kHandEdited);
    ASSERT_TRUE(SaveProfileKeys(path, SaveSettingsKeys));
    EXPECT_EQ(ReadProfileString("LPT", "Address", "", 20, path), "2F8");
    EXPECT_EQ(ReadProfileString("LPT", "CustomAddress", "", 20, path), "2F8");
    EXPECT_EQ(ReadProfileString("VELMORA", "Modelcode", "", 20, path), "9F04");
    EXPECT_EQ(ReadProfileString("Other", "Colour", "", 20, path), "blue");
    const std::string after = Slurp(path);
    EXPECT_NE(after.find("; settings edited by hand\r\n"), std::string::npos);
    EXPECT_NE(after.find("; the custom port\r\n"), std::string::npos);
    // Every byte outside the written keys as it was, as the portable writer keeps them. Wine's
    // own functions write the file anew from what they parsed (blank lines dropped, no blanks
    // around '='): there the keys and comments above are what stays.
    std::string expected = kHandEdited;
    ASSERT_TRUE(SaveSettingsKeys([&](const char* section, const char* key, const char* value) {
        return SetProfileValue(expected, section, key, value);
    }));
#ifdef _WIN32
    if (!UnderWine())
#endif
    {
        EXPECT_EQ(after, expected);
    }
    EXPECT_EQ(FilesIn(dir), 1u) << "no copy is left beside the file";
}

// Two saves of one file at once (`velmora port` and `velmora model` run together; here two
// threads, which the lock keeps apart as it does two processes): each reads the file, changes
// its key and replaces the file, and neither may replace the file with a text read before the
// other's save, which would drop the other's key.
TEST(IniSave, SavesOfOneFileAtOnceAllLand) {
    TempDir dir;
    const std::string path = dir.File("settings.ini");
    constexpr int kSaves = 60;
    auto saveAll = [&](const char* section) {
        for (int i = 0; i < kSaves; ++i) {
            const std::string key = "Key" + std::to_string(i);
            EXPECT_TRUE(SaveProfileKeys(
                path, [&](const ProfileKeyWriter& write) { return write(section, key.c_str(), "stored"); }));
        }
    };
    std::thread port(saveAll, "LPT");
    saveAll("VELMORA");
    port.join();
    std::string text;
    ASSERT_EQ(ReadProfileFile(path, text), ProfileFileRead::Ok);
    for (const char* section : {"LPT", "VELMORA"})
        for (int i = 0; i < kSaves; ++i)
            EXPECT_EQ(FindProfileValue(text, section, "Key" + std::to_string(i)), "stored")
                << section << " " << i;
    EXPECT_EQ(FilesIn(dir), 1u) << "the lock leaves no file beside the settings";
}

TEST(IniSave, ASaveGivenUpHalfWayChangesNothing) {
    TempDir dir;
    const std::string path = dir.File("settings.ini");
    Spit(path, kHandEdited);
    // The first key is written, the second one refused: the save fails as a whole.
    EXPECT_FALSE(SaveProfileKeys(path, [](const ProfileKeyWriter& write) {
        return write("LPT", "Address", "2F8") && write("LPT", "Custom=Address", "2F8");
    }));
    EXPECT_EQ(Slurp(path), kHandEdited);
    EXPECT_EQ(FilesIn(dir), 1u);
    // A save of a file that does not exist yet, given up: still no file.
    EXPECT_FALSE(SaveProfileKeys(dir.File("new.ini"), [](const ProfileKeyWriter& write) {
        return write("LPT", "Address", "2F8") && false;
    }));
    EXPECT_EQ(FilesIn(dir), 1u);
    EXPECT_FALSE(SaveProfileKeys(dir.File("no/such/folder.ini"), SaveSettingsKeys));
}

#ifdef _WIN32
// A file another program holds open, letting others read and write it but not replace it (an
// editor, a virus scanner), and a read-only file: the save fails at its last step or before its
// first, and the file is as it was. (A writer that changed the file in place would get through
// the first case and leave the file changed.)
TEST(IniSave, AFileThatCannotBeReplacedKeepsItsContent) {
    TempDir dir;
    const std::string path = dir.File("settings.ini");
    Spit(path, kHandEdited);
    {
        HANDLE held = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(SaveProfileKeys(path, SaveSettingsKeys));
        ::CloseHandle(held);
    }
    EXPECT_EQ(Slurp(path), kHandEdited);
    EXPECT_EQ(FilesIn(dir), 1u) << "the copy of the failed save is removed";

    ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(SaveProfileKeys(path, SaveSettingsKeys));
    ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(Slurp(path), kHandEdited);
    EXPECT_EQ(FilesIn(dir), 1u);

    // Once the file is free again the same save goes through.
    ASSERT_TRUE(SaveProfileKeys(path, SaveSettingsKeys));
    EXPECT_EQ(ReadProfileString("VELMORA", "Modelcode", "", 20, path), "9F04");
}
#endif

#ifdef _WIN32
// ---- The system's own profile functions against the portable ones, on the same files ----
// Each case uses a new file: the system caches profile files it has read.

// Where Wine's functions are known to give other results than Windows', the test expects
// Wine's result under Wine (so that a change in Wine shows up) and the portable one elsewhere.
struct WineReadDeviation {
    const char* caseName;
    const char* wineResult;
};
const WineReadDeviation kWineReadDeviations[] = {
    // Wine takes a line without '=' as a key with an empty value. Windows skips such a line: it
    // does not list it among the section's keys either.
    {"LineWithoutEqualsIsNoKey", ""},
};

const char* WineReadResult(const char* caseName) {
    for (const WineReadDeviation& d : kWineReadDeviations) {
        if (std::strcmp(d.caseName, caseName) == 0)
            return d.wineResult;
    }
    return nullptr;
}

// More awkward files for the comparison, beyond the cases of the portable reader above.
const ReadCase kSystemOnlyReadCases[] = {
    {"LongValueInShortBuffer", "[S]\r\nK=" + std::string(1000, 'v') + "\r\n", "S", "K", "", 19,
     "vvvvvvvvvvvvvvvvvv"},
    {"ValueWithTabsAndInnerBlanks", "[S]\r\nK=\ta  b\t\r\n", "S", "K", "", 99, "a  b"},
    {"KeyWithInnerBlank", "[S]\r\nStart address = 1\r\n", "S", "start address", "", 19, "1"},
    {"SectionWithInnerBlank", "[Job one]\r\nK=1\r\n", "job one", "K", "", 19, "1"},
    {"EmptyFile", "", "S", "K", "d", 19, "d"},
    {"QuotedEmptyValue", "[S]\r\nK=\"\"\r\n", "S", "K", "d", 19, ""},
    {"FilenameWithSpaces", "[JOB_1]\r\nFilename=C:\\my images\\u202 backup.bin\r\n", "JOB_1", "Filename", "",
     299, "C:\\my images\\u202 backup.bin"},
};

class IniSystemRead : public testing::TestWithParam<ReadCase> {};

TEST_P(IniSystemRead, SameAsThePortableReader) {
    const ReadCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("case.ini");
    if (c.file)
        Spit(path, *c.file);
    char system[1100], portable[1100];
    std::memset(system, 'X', sizeof system);
    std::memset(portable, 'X', sizeof portable);
    const size_t n = ::GetPrivateProfileStringA(c.section, c.key, c.defaultValue, system,
                                                static_cast<DWORD>(c.bufferSize), path.c_str());
    const size_t m =
        PortableGetPrivateProfileString(c.section, c.key, c.defaultValue, portable, c.bufferSize, path);
    EXPECT_STREQ(portable, c.expected);
    const char* wine = UnderWine() ? WineReadResult(c.name) : nullptr;
    if (wine != nullptr) {
        EXPECT_STREQ(system, wine) << "Wine's known deviation has changed";
        EXPECT_EQ(n, std::strlen(wine));
    } else {
        EXPECT_STREQ(system, portable);
        EXPECT_EQ(n, m);
    }
    EXPECT_EQ(system[c.bufferSize], 'X') << "wrote past the buffer";
}

std::vector<ReadCase> AllReadCases() {
    std::vector<ReadCase> all(std::begin(kReadCases), std::end(kReadCases));
    all.insert(all.end(), std::begin(kSystemOnlyReadCases), std::end(kSystemOnlyReadCases));
    return all;
}

INSTANTIATE_TEST_SUITE_P(Cases, IniSystemRead, testing::ValuesIn(AllReadCases()),
                         [](const testing::TestParamInfo<ReadCase>& p) { return p.param.name; });

// Every (section, key) that a file's text names, for reading a file back key by key.
std::set<std::pair<std::string, std::string>> NamedKeys(const std::string& text) {
    std::set<std::pair<std::string, std::string>> keys;
    std::istringstream in(text);
    std::string line, section;
    auto trim = [](std::string t) {
        t.erase(0, t.find_first_not_of(" \t\r"));
        t.erase(t.find_last_not_of(" \t\r") + 1);
        return t;
    };
    while (std::getline(in, line)) {
        for (std::string part; !line.empty();) { // a lone CR ends a line too
            const size_t cr = line.find('\r');
            part = trim(line.substr(0, cr));
            line = cr == std::string::npos ? "" : line.substr(cr + 1);
            if (part.size() > 1 && part.front() == '[' && part.find(']') != std::string::npos)
                section = trim(part.substr(1, part.find(']') - 1));
            else if (part.find('=') != std::string::npos && part.front() != ';')
                keys.insert({section, trim(part.substr(0, part.find('=')))});
        }
    }
    return keys;
}

// What a reader sees in the file: every named key with its value (or "<missing>").
std::string ReadBack(const std::string& path, const std::set<std::pair<std::string, std::string>>& keys) {
    std::string seen;
    for (const auto& [section, key] : keys)
        seen += "[" + section + "] " + key + " = " + ReadProfileString(section, key, "<missing>", 300, path) +
                "\n";
    return seen;
}

class IniSystemWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(IniSystemWrite, ReadsBackAsThePortableWriter) {
    const WriteCase& c = GetParam();
    TempDir dir;
    const std::string systemPath = dir.File("system.ini"), portablePath = dir.File("portable.ini");
    Spit(systemPath, c.before);
    Spit(portablePath, c.before);
    // The refusals and the cut at a line break are the portable writer's own: the system function
    // is given only what it accepts, and only the value's first line.
    const std::string firstLine =
        c.value != nullptr ? std::string(c.value).substr(0, std::strcspn(c.value, "\r\n")) : "";
    if (c.accepted) {
        EXPECT_TRUE(::WritePrivateProfileStringA(
            c.section, c.key, c.value != nullptr ? firstLine.c_str() : nullptr, systemPath.c_str()));
    }
    EXPECT_EQ(PortableWritePrivateProfileString(c.section, c.key, c.value, portablePath), c.accepted);
    EXPECT_EQ(Slurp(portablePath), c.after);
    if (!c.accepted) {
        EXPECT_EQ(Slurp(systemPath), c.before) << "a refused write changed the file";
        return;
    }
    auto keys = NamedKeys(c.before);
    for (const auto& k : NamedKeys(c.after))
        keys.insert(k);
    if (c.key != nullptr)
        keys.insert({c.section, c.key});
    EXPECT_EQ(ReadBack(systemPath, keys), ReadBack(portablePath, keys));
    // Wine writes the whole file anew from what it parsed (every line ending CR LF, blank lines
    // dropped, no blanks around '='); Windows changes only the line written, as the portable
    // writer does.
    if (!UnderWine()) {
        EXPECT_EQ(Slurp(systemPath), c.after);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, IniSystemWrite, testing::ValuesIn(kWriteCases),
                         [](const testing::TestParamInfo<WriteCase>& p) { return p.param.name; });
#endif

#ifndef _WIN32
// Linux only: FIFOs, device nodes and a file size limit stand in for a full disk.
TEST(IniFile, AWriteReplacesTheFileWholeKeepingItsModeAndALink) {
    TempDir dir;
    const std::string real = dir.File("real.ini");
    Spit(real, "; kept\r\n[S]\r\nA=1\r\n");
    std::filesystem::permissions(real, std::filesystem::perms(0640));
    std::filesystem::create_symlink(real, dir.File("link.ini"));

    ASSERT_TRUE(WritePrivateProfileString("S", "B", "2", dir.File("link.ini")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.ini")));
    EXPECT_EQ(Slurp(real), "; kept\r\n[S]\r\nA=1\r\nB=2\r\n");
    EXPECT_EQ(std::filesystem::status(real).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640));
    // No temporary file is left beside it.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()),
        2);

    // A write that cannot be completed leaves every byte as it was.
    {
        velmora::test::FullDisk full(8);
        EXPECT_FALSE(WritePrivateProfileString("S", "C", std::string(64, 'x').c_str(), real));
    }
    EXPECT_EQ(Slurp(real), "; kept\r\n[S]\r\nA=1\r\nB=2\r\n");
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()),
        2);
}

// A name that is no regular file, or a file above 1 MB, is neither read nor written: a FIFO
// would hang the reader, /dev/zero would fill its memory.
TEST(IniFile, ANameThatIsNoSmallRegularFileIsNeitherReadNorWritten) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.File("fifo.ini").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir.File("zero.ini"));
    std::filesystem::create_directory(dir.File("folder.ini"));
    const std::string large = "[S]\r\nA=1\r\n" + std::string(kProfileFileLimit, ';');
    Spit(dir.File("large.ini"), large);
    Spit(dir.File("limit.ini"), "[S]\r\nA=1\r\n" + std::string(kProfileFileLimit - 10, ';'));

    struct Case {
        const char* name;
        ProfileFileRead read;
    };
    for (const Case& c :
         {Case{"fifo.ini", ProfileFileRead::NotRegular}, Case{"zero.ini", ProfileFileRead::NotRegular},
          Case{"folder.ini", ProfileFileRead::NotRegular}, Case{"large.ini", ProfileFileRead::TooLarge},
          Case{"limit.ini", ProfileFileRead::Ok}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        std::string text;
        EXPECT_EQ(ReadProfileFile(path, text), c.read);
        const bool usable = c.read == ProfileFileRead::Ok;
        EXPECT_EQ(ReadProfileString("S", "A", "none", 16, path), usable ? "1" : "none");
        EXPECT_EQ(WritePrivateProfileString("S", "B", "2", path), usable);
    }
    EXPECT_EQ(std::filesystem::status(dir.File("fifo.ini")).type(), std::filesystem::file_type::fifo);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("zero.ini")));
    EXPECT_EQ(Slurp(dir.File("large.ini")), large);
}

// A save that fails says why, in a sentence that names the real cause: a full disk, a file too
// large, a name that is no regular file, a missing folder, a file the user may not write.
TEST(IniSave, AFailedSaveNamesItsCause) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("folder.ini"));
    Spit(dir.File("large.ini"), std::string(kProfileFileLimit + 1, ';'));
    Spit(dir.File("small.ini"), "[S]\r\n");
    Spit(dir.File("readonly.ini"), "[S]\r\n");
    chmod(dir.File("readonly.ini").c_str(), 0444);
    struct Case {
        const char* name;
        std::string path;
        bool fullDisk;
        int error;
        const char* sentence;
    };
    const Case cases[] = {
        {"no regular file", dir.File("folder.ini"), false, EINVAL,
         "It is not a regular file (a folder, a device or a pipe): remove or rename it, then try again."},
        {"above 1 MB", dir.File("large.ini"), false, EFBIG,
         "The file is too large (a settings or job list file may hold at most 1 MB, and the disk or the file "
         "size "
         "limit may take less): remove or rename it, or make room, then try again."},
        {"a full disk", dir.File("small.ini"), true, EFBIG, nullptr},
        {"a missing folder", dir.File("no/such.ini"), false, ENOENT,
         "No such file or directory: check the file and its folder, then try again."},
        {"read-only", dir.File("readonly.ini"), false, EACCES,
         "Permission denied: you may not write the file or its folder. Change their rights, then try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.error == EACCES && geteuid() == 0)
            continue; // the superuser writes any file (the owner cases run as a second user elsewhere)
        int error = 0;
        {
            std::optional<velmora::test::FullDisk> full;
            if (c.fullDisk)
                full.emplace(4);
            EXPECT_FALSE(SaveProfileKeys(c.path, SaveSettingsKeys, &error));
        }
        EXPECT_EQ(error, c.error) << std::strerror(error);
        if (c.sentence != nullptr) {
            EXPECT_EQ(DescribeSaveError(error), c.sentence);
        }
    }
    EXPECT_EQ(DescribeSaveError(ENOSPC), "No space left on device: make room on the disk, then try again.");
    EXPECT_EQ(Slurp(dir.File("small.ini")), "[S]\r\n");
    EXPECT_EQ(FilesIn(dir), 4u) << "no copy is left beside the files";
}
#endif

} // namespace
