// A sound-board recording through the engine on the fake devices switches
// the recording's lines on at the start and puts the card's own selection
// back at the stop.
#include <gtest/gtest.h>

#include "audio/RecordingLines.h"
#include "platform/audio/testing/FakeMixer.h"
#include "tests/audio/EngineFixture.h"

namespace vxtest {
namespace {

constexpr DWORD kMic = 100, kLine = 101, kCD = 102;

class EngineMixerLinesTest : public EngineTest {
protected:
    EngineMixerLinesTest() {
        m_mixer.AddMixer(platform::CFakeMixer::MuteMixer("Card", {{"Mic", true}, {"Line", true}, {"CD", true}}));
        platform::SetMixerBackend(&m_mixer);
        m_lines.Mixer().FindRecordingLines();
        m_engine.SetRecordingLines(&m_lines);
        m_mixer.SetValuesForTest(0, kLine, {1});  // Mic and CD on, as the user left them
    }
    ~EngineMixerLinesTest() override {
        m_engine.Stop();
        Pump();
        m_engine.SetRecordingLines(nullptr);
        platform::SetMixerBackend(nullptr);
    }

    std::vector<DWORD> Mutes() const {
        return {m_mixer.Values(0, kMic)[0], m_mixer.Values(0, kLine)[0], m_mixer.Values(0, kCD)[0]};
    }

    platform::CFakeMixer m_mixer;
    CRecordingLines m_lines;
};

TEST_F(EngineMixerLinesTest, BoardRecording_ChosenLinesDuringTheRecording_TheCardsOwnAfterTheStop) {
    m_host.params.bCurrentMixer = 0;
    m_host.params.bLine[1] = 1;
    m_engine.Record();
    ASSERT_TRUE(m_state.m_bRecording);
    EXPECT_EQ(Mutes(), (std::vector<DWORD>{1, 0, 1}));
    Advance(300);
    EXPECT_EQ(Mutes(), (std::vector<DWORD>{1, 0, 1}));
    m_engine.Stop();
    EXPECT_EQ(Mutes(), (std::vector<DWORD>{0, 1, 0}));
    Pump();  // the last buffer closes the device: nothing is written again
    EXPECT_EQ(Mutes(), (std::vector<DWORD>{0, 1, 0}));
    EXPECT_EQ(m_mixer.Writes(), 6);
    EXPECT_GE(m_store.events.size(), 4u);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(EngineMixerLinesTest, CurrentMixerSettings_LeaveTheCardAlone) {
    m_host.params.bLine[1] = 1;  // ignored: bCurrentMixer is set
    m_engine.Record();
    Advance(200);
    m_engine.Stop();
    Pump();
    EXPECT_EQ(Mutes(), (std::vector<DWORD>{0, 1, 0}));
    EXPECT_EQ(m_mixer.Writes(), 0);
}

TEST_F(EngineMixerLinesTest, FailedStart_PutsTheSelectionBack) {
    m_host.params.bCurrentMixer = 0;
    m_host.params.bLine[2] = 1;
    platform::InjectFault("waveInStart", MMSYSERR_NODRIVER);
    m_engine.Record();
    Pump();
    EXPECT_FALSE(m_state.m_bRecording);
    EXPECT_EQ(Mutes(), (std::vector<DWORD>{0, 1, 0}));
    EXPECT_EQ(BoxTexts().size(), 1u);
}

}  // namespace
}  // namespace vxtest
