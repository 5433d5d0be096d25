/*
 * Tests that BlockLevel measures a PCM block as the widest peak-to-peak span over all its
 * channels, in 16-bit units. Each 8-bit step counts 256, and 16-bit samples count as they are.
 * Silence, a constant signal, a 24-bit format and an empty block all give 0.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "storage/BlockLevel.h"

TEST(BlockLevel, PeakToPeakOfTheWidestChannel) {
    const WAVEFORMATEX st16 = MakePcmFormat(44100, 16, 2);
    const std::int16_t s16[] = {100, -5, -200, 5, 50, 0};  // left 100..-200, right -5..5
    // Left spans 100 to -200, which is 300. Right spans -5 to 5, which is 10. The wider channel
    // decides.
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
    // The 36 bytes are three frames. Channel 5 reads -100, 250 and 7, a span of 350, while the
    // other channels stay at 7 and add nothing.
    EXPECT_EQ(BlockLevel(wf6, reinterpret_cast<const BYTE*>(s6.data()), 36), 350u);
    const BYTE st8[] = {0x80, 0x00, 0x81, 0xFF};
    // The left channel spans 1 step and the right spans 255, so the result is 255 × 256.
    EXPECT_EQ(BlockLevel(MakePcmFormat(8000, 8, 2), st8, 4), 255u * 256);
    const std::int16_t m16[] = {-32768, 32767};
    // The full 16-bit range gives 65535.
    EXPECT_EQ(BlockLevel(MakePcmFormat(8000, 16, 1), reinterpret_cast<const BYTE*>(m16), 4), 65535u);
}
