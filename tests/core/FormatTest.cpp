#include "core/Format.h"

#include <gtest/gtest.h>

using velmora::StrPrintf;

TEST(StrPrintf, FormatsLikePrintfIncludingLongResults) {
    EXPECT_EQ(StrPrintf("Error: Alloc %X hex. bytes.", 0x200000u), "Error: Alloc 200000 hex. bytes.");
    std::string longText(1000, 'x');
    EXPECT_EQ(StrPrintf("%s!", longText.c_str()), longText + "!");
}

// What a file name may hold when it reaches a terminal: controls come out as escapes, ordinary
// names (non-ASCII UTF-8 included) exactly as they are.
TEST(TerminalText, EscapesControlCharactersAndKeepsOrdinaryText) {
    using velmora::TerminalText;
    struct Case {
        const char* name;
        std::string text, shown;
    };
    const Case cases[] = {
        {"plain", "images/U202.bin", "images/U202.bin"},
        {"Windows path", "C:\\images\\U 202.bin", "C:\\images\\U 202.bin"},
        {"UTF-8",
         "B\xC3\xBC"
         "cher/\xE2\x82\xAC \xF0\x9F\x93\xA6.bin",
         "B\xC3\xBC"
         "cher/\xE2\x82\xAC \xF0\x9F\x93\xA6.bin"},
        {"escape sequence", "a\x1B[31mred\x1B]0;title\x07.bin", "a\\x1B[31mred\\x1B]0;title\\x07.bin"},
        {"tab, line feed, return", "a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {"DEL and NUL", std::string("x\x7Fy\0z", 5), "x\\x7Fy\\x00z"},
        {"C1 control in UTF-8",
         "a\xC2\x9B"
         "2Jb\xC2\xA0"
         "c",
         "a\\xC2\\x9B2Jb\xC2\xA0"
         "c"},
#ifndef _WIN32
        {"lone C1 byte",
         "a\x9B"
         "2J\xE9t\xE9",
         "a\\x9B2J\xE9t\xE9"},
        {"cut sequence at the end", "ab\xE2\x82", "ab\xE2\\x82"},
#else
        {"code page bytes", "a\x80\xE9\x9B", "a\x80\xE9\x9B"},
#endif
    };
    for (const Case& c : cases)
        EXPECT_EQ(TerminalText(c.text), c.shown) << c.name;
    EXPECT_EQ(TerminalText("line one\nline\x1B two", true), "line one\nline\\x1B two");
}
