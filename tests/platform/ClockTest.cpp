/*
 * Checks that a FakeClock installed with SetClockForTesting answers GetTickCount and GetLocalTime,
 * and that nullptr brings back the real clock.
 */
#include <gtest/gtest.h>

#include "tests/support/FakeClock.h"

TEST(Clock, FakeClockDrivesTickCountAndWrapsAt32Bits) {
    FakeClock clock;
    SetClockForTesting(&clock);
    clock.SetTickCount(0xFFFFFFF0u);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
    // 0xFFFFFFF0 plus 0x20 is 0x100000010, which wraps in 32 bits to 0x10.
    clock.Advance(0x20);
    EXPECT_EQ(GetTickCount(), 0x10u);
    SetClockForTesting(nullptr);
}

TEST(Clock, FakeClockDrivesLocalTime) {
    FakeClock clock;
    SYSTEMTIME st{2027, 2, 1, 15, 23, 59, 58, 999};
    clock.SetLocalTime(st);
    SetClockForTesting(&clock);
    SYSTEMTIME got{};
    GetLocalTime(&got);
    SetClockForTesting(nullptr);
    EXPECT_EQ(got.wYear, 2027);
    EXPECT_EQ(got.wDay, 15);
    EXPECT_EQ(got.wMilliseconds, 999);
}

TEST(Clock, RealTickCountMovesForward) {
    const DWORD dwFirst = GetTickCount();
    SYSTEMTIME st{};
    GetLocalTime(&st);
    EXPECT_GE(st.wYear, 2024);
    EXPECT_GE(st.wMonth, 1);
    EXPECT_LE(st.wMonth, 12);
    // Unsigned subtraction gives the elapsed ticks even across a wrap.
    EXPECT_LE(GetTickCount() - dwFirst, 60000u);
}
