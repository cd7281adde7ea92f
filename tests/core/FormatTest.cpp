#include "core/Format.h"

#include <gtest/gtest.h>

using velmora::StrPrintf;

TEST(StrPrintf, FormatsLikePrintfIncludingLongResults) {
    EXPECT_EQ(StrPrintf("Error: Alloc %X hex. bytes.", 0x200000u), "Error: Alloc 200000 hex. bytes.");
    std::string longText(1000, 'x');
    EXPECT_EQ(StrPrintf("%s!", longText.c_str()), longText + "!");
}
