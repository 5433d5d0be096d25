/*
 * Table tests for the TextFormat helpers: number grouping, second and millisecond times, rounding
 * to steps, wave format descriptions and full paths.
 */
#include <gtest/gtest.h>

#include "shell/TextFormat.h"

TEST(TextFormat, FormatGrouped) {
    const struct {
        std::uint64_t nValue;
        const char* pszText;
    } cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1 000"},
        {1234567, "1 234 567"},
        {18446744073709551615ull, "18 446 744 073 709 551 615"},
    };
    // Digits are grouped by three with a blank, across the full uint64 range.
    for (const auto& c : cases) EXPECT_EQ(FormatGrouped(c.nValue), c.pszText) << c.nValue;
}

TEST(TextFormat, FormatSeconds) {
    const struct {
        double dSeconds;
        const char* pszText;
    } cases[] = {
        {0, "0.0"},          {35.4, "35.4"},           {59.96, "1:00.0"},        {125.3, "2:05.3"},
        {3755.4, "1:02:35.4"}, {360000, "100:00:00.0"}, {600, "10:00.0"},          {3599.96, "1:00:00.0"},
        {0.04, "0.0"},       {0.05, "0.1"},
    };
    // Rounding to tenths happens before the split into parts, so 59.96 gives "1:00.0" and 3599.96
    // gives "1:00:00.0". Hours have no upper bound.
    for (const auto& c : cases) EXPECT_EQ(FormatSeconds(c.dSeconds), c.pszText) << c.dSeconds;
}

TEST(TextFormat, FormatMs) {
    const struct {
        DWORD dwMs;
        const char* pszText;
    } cases[] = {
        {0, "0.000"},         {5, "0.005"},           {65000, "1:05.000"}, {600000, "10:00.000"},
        {3600000, "1:00:00.000"}, {10000, "10.000"}, {999ull * 3600000 + 1, "999:00:00.001"},
        {1000ull * 3600000, "0.000"},
    };
    // 999 hours plus 1 ms prints in full, while exactly 1000 hours, which still fits a DWORD,
    // gives "0.000".
    for (const auto& c : cases) EXPECT_EQ(FormatMs(c.dwMs), c.pszText) << c.dwMs;
}

TEST(TextFormat, RoundUp) {
    const struct {
        DWORD nValue, nStep, nExpected;
    } cases32[] = {{10, 4, 12}, {12, 4, 12}, {10, 1, 10}, {10, 0, 10}, {0, 4, 0}};
    for (const auto& c : cases32) {
        DWORD n = c.nValue;
        RoundUp32(n, c.nStep);
        EXPECT_EQ(n, c.nExpected) << c.nValue << " step " << c.nStep;
    }
    const struct {
        std::int64_t nValue, nStep, nExpected;
    } cases64[] = {{10, 4, 12}, {-5, 4, -4}, {5000000001, 2, 5000000002}, {7, 1, 7}, {7, -3, 7}};
    for (const auto& c : cases64) {
        std::int64_t n = c.nValue;
        RoundUp64(n, c.nStep);
        EXPECT_EQ(n, c.nExpected) << c.nValue << " step " << c.nStep;
    }
}

TEST(TextFormat, FormatDescription) {
    EXPECT_EQ(FormatDescription(MakePcmFormat(44100, 16, 2)), "PCM 44.100 kHz; 16 Bits; Stereo");
    EXPECT_EQ(FormatDescription(MakePcmFormat(8000, 8, 1)), "PCM 8.000 kHz; 8 Bits; Mono");
    WAVEFORMATEX other = MakePcmFormat(8000, 8, 1);
    other.wFormatTag = 2;
    // Any tag other than PCM's gives "? ?", whatever the rate and channels.
    EXPECT_EQ(FormatDescription(other), "? ?");
}

TEST(TextFormat, MakeFullPathKeepsThePathWhenTheResultIsTooLong) {
    std::string path = "/a/../b.wav";
    MakeFullPath(path);
    EXPECT_EQ(path, "/b.wav");
    std::string longPath = "/" + std::string(300, 'x');
    MakeFullPath(longPath);
    // The 301-character path is left exactly as it was given, while the short path has its ".."
    // resolved.
    EXPECT_EQ(longPath, "/" + std::string(300, 'x'));
}
