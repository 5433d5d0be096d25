// The recording-line search on the machine's real ALSA cards: whatever it
// finds, reading the selection and setting it back leaves the card as it
// was. Skips where there is no card (snd-dummy gives one where it loads).
#include <gtest/gtest.h>

#include <vector>

#include "audio/MixerLines.h"
#include "platform/audio/AlsaAudio.h"
#include "platform/audio/MixerBackend.h"
#include "tests/support/FakeMessageBoxHost.h"

namespace vxtest {
namespace {

TEST(MixerLinesAlsaTest, RealCards_ReadThenSetLeavesTheSelectionAsItWas) {
    platform::IMixerBackend* pAlsa = platform::GetAlsaMixer();
    if (pAlsa->Count() == 0) GTEST_SKIP() << "this machine has no ALSA sound card (try: modprobe snd-dummy)";
    ScopedFakeMessageBoxes boxes;
    platform::SetMixerBackend(pAlsa);
    CMixerLines lines;
    lines.FindRecordingLines();
    if (lines.nLines == 0) {
        platform::SetMixerBackend(nullptr);
        GTEST_SKIP() << "no card here offers a choice of recording lines";
    }
    MixerSelection before{}, after{};
    EXPECT_TRUE(lines.GetSelection(before));
    EXPECT_TRUE(lines.SetSelection(before));
    EXPECT_TRUE(lines.GetSelection(after));
    EXPECT_EQ(before, after);
    EXPECT_TRUE(boxes.Host().Boxes().empty());
    platform::SetMixerBackend(nullptr);
}

}  // namespace
}  // namespace vxtest
