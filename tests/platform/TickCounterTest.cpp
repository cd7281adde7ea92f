#include "platform/TickCounter.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(TickCounter, SystemCounterNeverGoesBackwardsAndManualWraps) {
    SystemTickCounter system;
    uint32_t a = system.GetTickCount();
    uint32_t b = system.GetTickCount();
    EXPECT_LE(static_cast<uint32_t>(b - a), 1000u);

    ManualTickCounter manual(0xFFFFFFF0u);
    manual.Advance(0x20);
    EXPECT_EQ(manual.GetTickCount(), 0x10u);
}
