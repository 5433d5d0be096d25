/*
 * Tests for the sample converter, which changes rate, width and channel count of PCM sound. Conv
 * maps a byte count to the same duration in whole target frames. SetFormats picks the filter taps
 * and the lead in source frames. SrcFirst and SrcEnd give the source byte range that a target
 * range needs, reaching before the sound where the lead demands. ConvRoundSample fixes how
 * computed values are rounded and clipped. The parameterized pairs compare the block-wise
 * converter, run through ConvertRange, with ReferenceConvert's frame-by-frame arithmetic, for the
 * whole sound and for pieces joined together.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "shell/MyException.h"
#include "storage/SampleConverter.h"
#include "tests/storage/ConvTestSupport.h"

namespace {

// Short name for a PCM format from rate, bits and channels.
WAVEFORMATEX Pcm(DWORD nRate, WORD wBits, WORD nChannels) { return MakePcmFormat(nRate, wBits, nChannels); }

// Reads the n-th 16-bit sample, counting samples rather than bytes.
std::int16_t Sample16(const std::vector<BYTE>& buf, std::size_t n) {
    std::int16_t s;
    std::memcpy(&s, &buf[2 * n], 2);
    return s;
}

}  // namespace

TEST(Conv, CoversTheSameDurationInWholeTargetFrames) {
    struct Row {
        ULONGLONG nCount;
        WAVEFORMATEX a, b;
        ULONGLONG nExpected;
    };
    // 44100 bytes at 44100 B/s is one second, so 176400 bytes at 176400 B/s. For 5 GiB: 5368709120
    // * 16000 / 176400 is about 486957743.3, rounded down to whole 2-byte frames. The product
    // needs 64 bits.
    const Row rows[] = {
        {44100, Pcm(22050, 16, 1), Pcm(44100, 16, 2), 176400},
        {176400, Pcm(44100, 16, 2), Pcm(22050, 8, 1), 22050},
        {7, Pcm(44100, 16, 2), Pcm(44100, 16, 2), 4},  // rounded down to whole frames
        {5ull << 30, Pcm(44100, 16, 2), Pcm(8000, 16, 1), 486957742},
        {1000, WAVEFORMATEX{}, Pcm(8000, 16, 1), 0},  // no byte rate: no time, no division
    };
    for (const Row& row : rows) EXPECT_EQ(Conv(row.nCount, row.a, row.b), row.nExpected) << row.nCount;
}

TEST(SampleConverter, FilterAndLeadFollowTheRateRatio) {
    struct Row {
        DWORD a, b;
        WORD nChA, nChB;
        int nTaps, nLead;
    };
    // The rows show taps of 0 for equal rates and for 48000 to 8000, but 20 for the integer ratio
    // 4. The lead is counted in source frames.
    const Row rows[] = {
        {44100, 22050, 2, 2, 10, 6},   // r = 2.0: second row, every second frame
        {22050, 44100, 2, 2, 10, 3},   // up: 5 half taps * 1/2 = 2, + 1
        {44100, 8000, 2, 1, 18, 11},   // r = 5.5125: 1 + 9 + 0 + 1
        {48000, 8000, 1, 1, 0, 1},     // r = 6: no filter, integer ratio
        {44100, 44100, 2, 1, 0, 1},    // channels only
        {8000, 44100, 1, 2, 18, 2},    // up 5.5125: 9 * 8000 / 44100 = 1, + 1
        {44100, 32000, 2, 2, 10, 7},   // r = 1.378: first row, fractional
        {44100, 11025, 1, 1, 20, 11},  // r = 4.0: 20 taps, every fourth frame
    };
    for (const Row& row : rows) {
        CSampleConverter conv;
        conv.SetFormats(Pcm(row.a, 16, row.nChA), Pcm(row.b, 16, row.nChB));
        EXPECT_EQ(conv.Taps(), row.nTaps) << row.a << "->" << row.b;
        EXPECT_EQ(conv.Lead(), row.nLead) << row.a << "->" << row.b;
    }
}

TEST(SampleConverter, SourceRangeOfATargetRange) {
    struct Row {
        WAVEFORMATEX src, dst;
        ULONGLONG nPos, nEnd;
        LONGLONG nFirst, nLast;
    };
    const WAVEFORMATEX cd = Pcm(44100, 16, 2);
    // Positions are in bytes and are counted from the frame that holds them. 6 and 8 both give
    // target frame 1 or 2 at 4 bytes a frame. First values below 0 reach into silence before the
    // sound. For 8000 Hz, 800 one-byte frames times 5.5125 give source frame 4410.
    const Row rows[] = {
        {cd, cd, 3, 1001, 3, 1001},                             // no conversion: the arguments
        {cd, Pcm(22050, 16, 2), 4000, 4000, 7976, 8032},        // (2000 - 6) * 4, (2000 + 6 + 2) * 4
        {cd, Pcm(22050, 16, 2), 0, 8, -24, 48},                 // lead-in before the sound
        {cd, Pcm(22050, 16, 2), 6, 11, -16, 48},                // a position inside a frame counts from its frame
        {Pcm(22050, 8, 1), cd, 400, 800, 47, 105},              // u = 100: 50 - 3; u = 200: 100 + 3 + 2
        {cd, Pcm(8000, 8, 1), 800, 1600, (4410 - 11) * 4, (8820 + 11 + 2) * 4},
    };
    for (const Row& row : rows) {
        CSampleConverter conv;
        conv.SetFormats(row.src, row.dst);
        EXPECT_EQ(conv.SrcFirst(row.nPos), row.nFirst) << row.nPos;
        EXPECT_EQ(conv.SrcEnd(row.nEnd), row.nLast) << row.nEnd;
    }
}

TEST(SampleConverter, WrittenValuesAreClippedAndRoundedAtPointFortyNine) {
    // A fraction of exactly .5 goes toward zero (100.5 to 100, -100.5 to -100), and anything
    // beyond goes away from it. Values outside the 16-bit range are held at its ends.
    const std::pair<float, int> rows[] = {
        {32767.6f, 32767}, {-40000.0f, -32768}, {100.5f, 100}, {100.51f, 101}, {-100.5f, -100},
        {-100.51f, -101},  {0.49f, 0},          {40000.0f, 32767}, {-32768.4f, -32768},
    };
    for (const auto& [fValue, nExpected] : rows) EXPECT_EQ(ConvRoundSample(fValue), nExpected) << fValue;
}

TEST(SampleConverter, SampleWidthAndChannelsAtTheSameRate) {
    // 16 to 8 bits: 0x1280 >> 8 = 0x12, + 0x80.
    std::vector<BYTE> sound = {0x80, 0x12, 0x00, 0x80, 0xFF, 0x7F};
    // Three 1-byte target frames: 0x8000 is -32768, >> 8 is -128, + 128 is 0x00. 0x7FFF gives 0x7F
    // + 0x80 = 0xFF.
    auto out = vxtest::ConvertRange(sound, Pcm(8000, 16, 1), Pcm(8000, 8, 1), 0, 3);
    EXPECT_EQ(out, (std::vector<BYTE>{0x92, 0x00, 0xFF}));
    // Stereo to mono averages: (1000 + 3001) / 2 = 2000.5 -> 2000.
    const std::int16_t st[] = {1000, 3001, -5, -6};
    sound.assign(reinterpret_cast<const BYTE*>(st), reinterpret_cast<const BYTE*>(st) + sizeof st);
    // Two mono frames, 4 bytes. The second averages -5 and -6 to -5.5, which rounds toward zero to
    // -5.
    out = vxtest::ConvertRange(sound, Pcm(8000, 16, 2), Pcm(8000, 16, 1), 0, 4);
    EXPECT_EQ(Sample16(out, 0), 2000);
    EXPECT_EQ(Sample16(out, 1), -5);
    // Mono 8-bit to stereo 16-bit copies the sample to both channels.
    sound = {0x90, 0x70};
    // Two 4-byte target frames. 0x90 is 0x10 above the 8-bit middle, giving 0x10 << 8 = 0x1000.
    // 0x70 gives -0x1000.
    out = vxtest::ConvertRange(sound, Pcm(8000, 8, 1), Pcm(8000, 16, 2), 0, 8);
    EXPECT_EQ(Sample16(out, 0), 0x1000);
    EXPECT_EQ(Sample16(out, 1), 0x1000);
    EXPECT_EQ(Sample16(out, 2), -0x1000);
    EXPECT_EQ(Sample16(out, 3), -0x1000);
}

TEST(SampleConverter, IntegerRatioWithoutFilterTakesEverySixthFrame) {
    const WAVEFORMATEX src = Pcm(48000, 16, 1);
    const auto sound = vxtest::MakeSignal(src, 600);
    // 600 source frames at ratio 6 make 100 target frames of 2 bytes. With no filter, each target
    // sample equals source sample 6i exactly.
    const auto out = vxtest::ConvertRange(sound, src, Pcm(8000, 16, 1), 0, 200);
    ASSERT_EQ(out.size(), 200u);
    for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(Sample16(out, i), Sample16(sound, 6 * i)) << i;
}

TEST(SampleConverter, EqualFormatsCopy) {
    const WAVEFORMATEX wf = Pcm(44100, 16, 2);
    const auto sound = vxtest::MakeSignal(wf, 100);
    CSampleConverter conv;
    conv.SetFormats(wf, wf);
    EXPECT_FALSE(conv.IsNeeded());
    // SrcFirst and SrcEnd are called before the buffer is sized with TargetBytes and converted.
    // The output must equal the source from byte 6.
    ASSERT_EQ(conv.SrcFirst(6), 6);
    ASSERT_EQ(conv.SrcEnd(107), 107);
    std::vector<BYTE> out(conv.TargetBytes());
    conv.Convert(sound.data() + 6, out.data());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), sound.begin() + 6));
}

TEST(SampleConverter, UnusableFormatIsAnInternalErrorNotACrash) {
    CSampleConverter conv;
    WAVEFORMATEX bad = Pcm(0, 16, 2);
    // A zero target rate and a 24-bit source are both refused with CMyException.
    EXPECT_THROW(conv.SetFormats(Pcm(44100, 16, 2), bad), CMyException);
    bad = Pcm(44100, 24, 2);
    EXPECT_THROW(conv.SetFormats(bad, Pcm(44100, 16, 2)), CMyException);
}

struct PairCase {
    WAVEFORMATEX src, dst;
};

// Readable test names: "44100/16/2 -> 22050/8/1".
void PrintTo(const PairCase& c, std::ostream* os) {
    *os << c.src.nSamplesPerSec << '/' << c.src.wBitsPerSample << '/' << c.src.nChannels << " -> "
        << c.dst.nSamplesPerSec << '/' << c.dst.wBitsPerSample << '/' << c.dst.nChannels;
}

class ConversionPairs : public ::testing::TestWithParam<PairCase> {};

// The block-wise converter gives exactly the frame-by-frame arithmetic, for
// the whole sound and for pieces converted separately and joined.
TEST_P(ConversionPairs, WholeAndPiecesEqualTheFrameByFrameArithmetic) {
    const auto& [src, dst] = GetParam();
    const std::size_t nFrames = 3001;
    const auto sound = vxtest::MakeSignal(src, nFrames);
    const ULONGLONG nLen = Conv(sound.size(), src, dst);
    // The reference covers target frames [0, nLen / nBlockAlign), which is the whole converted
    // length in frames.
    const auto expected = vxtest::ReferenceConvert(sound, src, dst, 0, static_cast<LONGLONG>(nLen / dst.nBlockAlign));
    const auto whole = vxtest::ConvertRange(sound, src, dst, 0, nLen);
    ASSERT_EQ(whole.size(), expected.size());
    EXPECT_TRUE(whole == expected) << "whole conversion differs";

    std::vector<BYTE> joined;
    // Piece lengths in target frames cycle through these six, so seams fall at varied offsets. The
    // last piece is cut at nLen.
    const ULONGLONG pieces[] = {1, 7, 64, 333, 1000, 4096};
    ULONGLONG nPos = 0;
    for (int i = 0; nPos < nLen; ++i) {
        const ULONGLONG nEnd = std::min(nLen, nPos + pieces[i % 6] * dst.nBlockAlign);
        const auto part = vxtest::ConvertRange(sound, src, dst, nPos, nEnd);
        joined.insert(joined.end(), part.begin(), part.end());
        nPos = nEnd;
    }
    EXPECT_TRUE(joined == whole) << "pieces do not join without seams";
}

// A long sound at full scale: the converter works through it in many
// blocks, and filtering the hard edges overshoots, so written values clip.
TEST_P(ConversionPairs, LongLoudSoundAcrossBlocksEqualsTheFrameByFrameArithmetic) {
    const auto& [src, dst] = GetParam();
    const std::size_t nFrames = 40000;
    std::vector<BYTE> sound(nFrames * src.nBlockAlign);
    for (std::size_t i = 0; i < nFrames * src.nChannels; ++i) {
        // High and low alternate every 7 samples counted across channels, so a frame's channels
        // can differ. Samples sit at the format's extremes.
        const bool bHigh = (i / 7) % 2 == 0;
        if (src.wBitsPerSample == 8) {
            sound[i] = bHigh ? 0xFF : 0x00;
        } else {
            const std::int16_t s = bHigh ? 32767 : -32768;
            std::memcpy(&sound[2 * i], &s, 2);
        }
    }
    const ULONGLONG nLen = Conv(sound.size(), src, dst);
    const auto expected = vxtest::ReferenceConvert(sound, src, dst, 0, static_cast<LONGLONG>(nLen / dst.nBlockAlign));
    const auto whole = vxtest::ConvertRange(sound, src, dst, 0, nLen);
    ASSERT_EQ(whole.size(), expected.size());
    EXPECT_TRUE(whole == expected);
    // A range that starts and ends inside the sound, away from block edges.
    const ULONGLONG nFirst = nLen / 3 / dst.nBlockAlign * dst.nBlockAlign;
    const ULONGLONG nEnd = nLen * 2 / 3 / dst.nBlockAlign * dst.nBlockAlign;
    const auto part = vxtest::ConvertRange(sound, src, dst, nFirst, nEnd);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), expected.begin() + static_cast<std::ptrdiff_t>(nFirst)));
}

// The pairs cover down and up sampling, integer and fractional ratios, width and channel changes,
// and a change of channels alone at 44100 Hz.
INSTANTIATE_TEST_SUITE_P(
    Formats, ConversionPairs,
    ::testing::Values(PairCase{Pcm(44100, 16, 2), Pcm(22050, 8, 1)}, PairCase{Pcm(44100, 16, 2), Pcm(8000, 16, 1)},
                      PairCase{Pcm(22050, 8, 1), Pcm(44100, 16, 2)}, PairCase{Pcm(44100, 16, 2), Pcm(22050, 16, 2)},
                      PairCase{Pcm(44100, 16, 1), Pcm(11025, 16, 1)}, PairCase{Pcm(48000, 16, 2), Pcm(8000, 8, 2)},
                      PairCase{Pcm(44100, 16, 2), Pcm(32000, 16, 2)}, PairCase{Pcm(8000, 8, 1), Pcm(48000, 16, 2)},
                      PairCase{Pcm(11025, 16, 2), Pcm(44100, 8, 2)}, PairCase{Pcm(44100, 16, 2), Pcm(7000, 16, 2)},
                      PairCase{Pcm(32000, 16, 2), Pcm(44100, 16, 1)}, PairCase{Pcm(44100, 8, 2), Pcm(44100, 16, 1)},
                      // Periods too long for a table of where target frames fall.
                      PairCase{Pcm(44100, 16, 2), Pcm(44083, 16, 1)}, PairCase{Pcm(8000, 8, 2), Pcm(44101, 16, 2)}));
