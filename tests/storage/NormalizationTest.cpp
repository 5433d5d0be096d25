/*
 * Tests for peak normalization of 16-bit and 8-bit samples. ComputeNormFactors turns the lowest
 * and highest scanned samples and a percentage into an offset, a multiplier and a shift. The
 * Normalize functions then apply these to a buffer in place, clipping to the sample range.
 * TrackMinMax functions gather the extremes that feed the factors. 8-bit bytes are moved onto the
 * 16-bit scale, so one set of factors serves both widths.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "storage/Normalization.h"

namespace {

// Packs 16-bit values into bytes in the host's order, as the sample functions read them.
std::vector<BYTE> Samples16(std::initializer_list<std::int16_t> values) {
    std::vector<BYTE> buf(values.size() * 2);
    std::memcpy(buf.data(), std::data(values), buf.size());
    return buf;
}

// Reads the 16-bit sample at a byte offset, which may be odd.
std::int16_t At16(const std::vector<BYTE>& buf, std::size_t nOffset) {
    std::int16_t s;
    std::memcpy(&s, &buf[nOffset], 2);
    return s;
}

}  // namespace

TEST(Normalization, FactorsFromLowestAndHighestSample) {
    struct Row {
        std::int16_t nMin, nMax;
        int nPercent;
        int nOffset, nMultiplier, nShift;
    };
    // The offset centres the range: for -20000 and 10000 it is -(-10000) / 2 = 5000, and for -7168
    // and 5632 it is 768.
    const Row rows[] = {
        {-20000, 10000, 100, 5000, 17894, 13},   // g = 2.1844, doubled 13 times
        {-32768, 32767, 100, 0, 1, 0},           // full scale at 100 %: unchanged
        {-32768, 32767, 200, 0, 16383, 13},      // g = 16383 / 8192 after 13 doublings
        {-7168, 5632, 100, 768, 20970, 12},      // 8-bit bytes 100 ... 150
        {-30000, 30000, 50, 0, 17894, 15},       // quieter: g below 1 is doubled up
        {-1, 1, 100, 0, 32766, 0},               // g = 32766 needs no doubling
        {0, 1, 100000, 0, 32767, 0},             // gain held at 32767
    };
    for (const Row& row : rows) {
        NormFactors f;
        ASSERT_TRUE(ComputeNormFactors(row.nMin, row.nMax, row.nPercent, &f)) << row.nMin << " " << row.nMax;
        EXPECT_EQ(f.nOffset, row.nOffset) << row.nMin << " " << row.nMax;
        EXPECT_EQ(f.nMultiplier, row.nMultiplier) << row.nMin << " " << row.nMax << " " << row.nPercent;
        EXPECT_EQ(f.nShift, row.nShift) << row.nMin << " " << row.nMax << " " << row.nPercent;
    }
}

TEST(Normalization, ConstantSoundIsNeverScaled) {
    NormFactors f;
    EXPECT_FALSE(ComputeNormFactors(5, 5, 100, &f));
    // The starting extremes 32767 and -32768 mean nothing was scanned; as with a constant sound,
    // no factors are made.
    EXPECT_FALSE(ComputeNormFactors(32767, -32768, 100, &f)) << "nothing scanned";
}

TEST(Normalization, SixteenBitSamplesScaleAndClip) {
    NormFactors f;
    ASSERT_TRUE(ComputeNormFactors(-20000, 10000, 100, &f));
    auto buf = Samples16({10000, -20000, 0});
    NormalizeSamples16(buf.data(), buf.size(), 0, f);
    EXPECT_EQ(At16(buf, 0), 32764);
    // 10000 + 5000 = 15000, and 15000 * 17894 >> 13 = 32764. Also 5000 * 17894 >> 13 = 10921.
    EXPECT_EQ(At16(buf, 2), -32765);  // (-15000 * 17894) >> 13, rounded toward minus infinity
    EXPECT_EQ(At16(buf, 4), 10921);
    // At 200 % loud samples clip.
    ASSERT_TRUE(ComputeNormFactors(-32768, 32767, 200, &f));
    buf = Samples16({32767, -32768, 100});
    NormalizeSamples16(buf.data(), buf.size(), 0, f);
    EXPECT_EQ(At16(buf, 0), 32767);
    EXPECT_EQ(At16(buf, 2), -32768);
    // 32767 * 16383 >> 13 is about 65533, so it clips to 32767. 100 * 16383 >> 13 = 199.
    EXPECT_EQ(At16(buf, 4), 199);
}

TEST(Normalization, OddStartAndOddEndLeaveTheHalfSamplesAlone) {
    NormFactors f;
    ASSERT_TRUE(ComputeNormFactors(-20000, 10000, 100, &f));
    std::vector<BYTE> buf = {0xAB, 0x10, 0x27, 0xCD};  // half sample, 10000, half sample
    // The 7 is the stream position of buf[0]. Being odd, it makes buf[0] the second half of a
    // sample, so only bytes 1 and 2 form a whole sample (0x2710 = 10000).
    NormalizeSamples16(buf.data(), buf.size(), 7, f);
    EXPECT_EQ(buf[0], 0xAB);
    EXPECT_EQ(At16(buf, 1), 32764);
    EXPECT_EQ(buf[3], 0xCD);
}

TEST(Normalization, SampleOutsideTheScannedRangeClipsInsteadOfWrapping) {
    NormFactors f;
    ASSERT_TRUE(ComputeNormFactors(-20000, 10000, 100, &f));  // offset 5000
    auto buf = Samples16({30000});  // 35000 would wrap to a loud negative sample
    NormalizeSamples16(buf.data(), buf.size(), 0, f);
    // 35000 * 17894 >> 13 = 76452, above 32767, so the result is held at 32767.
    EXPECT_EQ(At16(buf, 0), 32767);
}

TEST(Normalization, EightBitBytesScaleOnTheSixteenBitScale) {
    NormFactors f;
    ASSERT_TRUE(ComputeNormFactors(-7168, 5632, 100, &f));
    // On the 16-bit scale the bytes are (b - 128) << 8: 5632, -7168 and -768, the range these
    // factors were made for.
    std::vector<BYTE> buf = {150, 100, 125};
    NormalizeSamples8(buf.data(), buf.size(), f);
    EXPECT_EQ(buf[0], 255);  // y = 32765
    EXPECT_EQ(buf[1], 0);    // y = -32765 >> 8 = -128
    EXPECT_EQ(buf[2], 128);  // s = -768 + 768 = 0
}

TEST(Normalization, MinMaxTracking) {
    std::int16_t nMin = 32767, nMax = -32768;
    const auto buf = Samples16({3, -7, 12, 0});
    // Seven bytes hold three whole samples, so the final 0 never takes part.
    TrackMinMax16(buf.data(), buf.size() - 1, &nMin, &nMax);  // the odd byte is not a sample
    EXPECT_EQ(nMin, -7);
    EXPECT_EQ(nMax, 12);
    BYTE bMin = 255, bMax = 0;
    const BYTE bytes[] = {100, 150, 128};
    TrackMinMax8(bytes, 3, &bMin, &bMax);
    EXPECT_EQ(bMin, 100);
    EXPECT_EQ(bMax, 150);
}
