#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "storage/BlockLevel.h"

TEST(BlockLevel, PeakToPeakOfTheWidestChannel) {
    const WAVEFORMATEX st16 = MakePcmFormat(44100, 16, 2);
    const std::int16_t s16[] = {100, -5, -200, 5, 50, 0};  // left 100..-200, right -5..5
    EXPECT_EQ(BlockLevel(st16, reinterpret_cast<const BYTE*>(s16), sizeof(s16)), 300u);
    const WAVEFORMATEX mono8 = MakePcmFormat(8000, 8, 1);
    const BYTE b8[] = {0x80, 0x90, 0x70};
    EXPECT_EQ(BlockLevel(mono8, b8, 3), 0x20u * 256);
    const BYTE silent[] = {0x80, 0x80, 0x80, 0x80};
    EXPECT_EQ(BlockLevel(mono8, silent, 4), 0u);
    // A constant non-zero signal is still digital silence.
    const std::int16_t dc[] = {1000, 1000};
    EXPECT_EQ(BlockLevel(MakePcmFormat(8000, 16, 1), reinterpret_cast<const BYTE*>(dc), 4), 0u);
    EXPECT_EQ(BlockLevel(MakePcmFormat(8000, 24, 1), b8, 3), 0u);
    EXPECT_EQ(BlockLevel(st16, nullptr, 0), 0u);
}

TEST(BlockLevel, ManyChannelsAndEveryWidth) {
    // Six channels, only the last one moves; then 8-bit stereo.
    std::vector<std::int16_t> s6(6 * 3, 7);
    s6[5] = -100;
    s6[11] = 250;
    const WAVEFORMATEX wf6 = MakePcmFormat(8000, 16, 6);
    EXPECT_EQ(BlockLevel(wf6, reinterpret_cast<const BYTE*>(s6.data()), 36), 350u);
    const BYTE st8[] = {0x80, 0x00, 0x81, 0xFF};
    EXPECT_EQ(BlockLevel(MakePcmFormat(8000, 8, 2), st8, 4), 255u * 256);
    const std::int16_t m16[] = {-32768, 32767};
    EXPECT_EQ(BlockLevel(MakePcmFormat(8000, 16, 1), reinterpret_cast<const BYTE*>(m16), 4), 65535u);
}

// Every channel count and a length that leaves a partial row at the end,
// against a plain per-channel minimum and maximum.
TEST(BlockLevel, MatchesPlainPeakToPeakForEveryLayout) {
    unsigned x = 12345;
    for (WORD wBits : {8, 16}) {
        for (WORD nChannels : {1, 2, 3, 4, 5, 8, 16, 32}) {
            for (DWORD nFrames : {1u, 7u, 33u, 1000u}) {
                const WAVEFORMATEX wf = MakePcmFormat(8000, wBits, nChannels);
                std::vector<BYTE> data(nFrames * wf.nBlockAlign);
                for (BYTE& b : data) {
                    x = x * 1103515245u + 12345u;
                    b = static_cast<BYTE>(x >> 16);
                }
                int nWant = 0;
                for (WORD c = 0; c < nChannels; ++c) {
                    int nMin = 1 << 20, nMax = -(1 << 20);
                    for (DWORD f = 0; f < nFrames; ++f) {
                        const BYTE* p = data.data() + f * wf.nBlockAlign + c * (wBits / 8);
                        const int s = wBits == 8 ? *p : static_cast<std::int16_t>(p[0] | p[1] << 8);
                        nMin = std::min(nMin, s);
                        nMax = std::max(nMax, s);
                    }
                    nWant = std::max(nWant, (nMax - nMin) * (wBits == 8 ? 256 : 1));
                }
                EXPECT_EQ(BlockLevel(wf, data.data(), static_cast<DWORD>(data.size())), static_cast<DWORD>(nWant))
                    << wBits << " bits, " << nChannels << " channels, " << nFrames << " frames";
            }
        }
    }
}
