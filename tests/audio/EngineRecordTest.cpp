// Recording the sound board through the engine on the fake input device:
// the blocks the work file gets, the pause fragments, the two-step stop and
// the failures.
#include <gtest/gtest.h>

#include "tests/audio/EngineFixture.h"

namespace vxtest {
namespace {

// The store's format: 8 kHz 8-bit mono, 800-byte buffers.
constexpr DWORD kBuffer = 800;

class EngineRecordTest : public EngineTest {
protected:
    std::vector<StoredEvent> TakeEvents() { return std::exchange(m_store.events, {}); }
};

TEST_F(EngineRecordTest, NewRecording_ResetsBeforeTheStartEventAndStoresNumberedBlocks) {
    m_engine.Record();
    ASSERT_TRUE(m_state.m_bRecording);
    // The reset precedes the start event, so block 1 finds its fragment.
    ASSERT_EQ(m_store.calls, (std::vector<std::string>{"reset", "event"}));
    std::vector<StoredEvent> events = TakeEvents();
    const CBH& start = events[0].cbh;
    EXPECT_EQ(start.E, 0x103u);
    EXPECT_EQ(start.S, -2);
    EXPECT_EQ(start.B, 0u);
    EXPECT_EQ(start.DL, 0u);
    EXPECT_EQ(start.BS, 1u);
    EXPECT_EQ(start.F.nSamplesPerSec, 8000u);

    Advance(300);
    events = TakeEvents();
    ASSERT_EQ(events.size(), 3u);
    for (DWORD i = 0; i < 3; ++i) {
        const CBH& cbh = events[i].cbh;
        EXPECT_EQ(cbh.E, 0x103u);
        EXPECT_EQ(cbh.S, -2);
        EXPECT_EQ(cbh.B, i + 1);
        EXPECT_EQ(cbh.BE, i + 1);
        EXPECT_EQ(cbh.BS, i + 2);
        EXPECT_EQ(cbh.DL, kBuffer);
        EXPECT_EQ(cbh.F.nBlockAlign, 1);
        // The fake records bytes counting up from the stream's first frame.
        for (DWORD j = 0; j < kBuffer; j += 97) EXPECT_EQ(events[i].data[j], static_cast<BYTE>(i * kBuffer + j));
    }
}

TEST_F(EngineRecordTest, PauseEndsTheFragmentAndContinueSendsOneEmptyBlock) {
    m_engine.Record();
    Advance(200);
    TakeEvents();
    m_engine.PauseContinue();
    EXPECT_TRUE(m_state.m_bPaused);
    Advance(300);
    std::vector<StoredEvent> events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].cbh.B, 3u);
    EXPECT_EQ(events[0].cbh.DL, kBuffer);
    EXPECT_EQ(events[0].cbh.BS, 0u);
    m_engine.PauseContinue();
    EXPECT_FALSE(m_state.m_bPaused);
    Advance(200);
    events = TakeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].cbh.B, 0u);
    EXPECT_EQ(events[0].cbh.DL, 0u);
    EXPECT_EQ(events[0].cbh.BE, 0u);
    EXPECT_EQ(events[0].cbh.BS, 5u);
    EXPECT_EQ(events[1].cbh.B, 5u);
    EXPECT_EQ(events[1].cbh.DL, kBuffer);
}

TEST_F(EngineRecordTest, Stop_LeavesTheDeviceOpenUntilTheLastBufferIsBack) {
    m_engine.Record();
    Advance(250);
    m_engine.Stop();
    EXPECT_FALSE(m_state.m_bRecording);
    // First step: reset; the buffers are on their way back.
    EXPECT_EQ(m_fake.OpenStreams(), 1);
    EXPECT_FALSE(m_engine.IsIdle());
    EXPECT_EQ(std::count(m_store.calls.begin(), m_store.calls.end(), "finish"), 0);
    Pump();
    // Second step: the last buffer closed the device and freed the buffers.
    EXPECT_EQ(m_fake.OpenStreams(), 0);
    EXPECT_TRUE(m_engine.IsIdle());
    EXPECT_EQ(m_store.calls.back(), "finish");
    EXPECT_EQ(std::count(m_store.calls.begin(), m_store.calls.end(), "finish"), 1);
    EXPECT_EQ(m_host.nEndJob, 1);
    // The half-filled buffer is kept; nothing more after it.
    const std::vector<StoredEvent> events = TakeEvents();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[3].cbh.DL, kBuffer / 2);
    EXPECT_EQ(events.size(), 4u);

    // The next recording is the next stream.
    m_engine.Record();
    EXPECT_EQ(m_engine.Stream(), -3);
    EXPECT_EQ(TakeEvents()[0].cbh.S, -3);
}

TEST_F(EngineRecordTest, Appending_KeepsTheRecordingAndStartsAtItsEnd) {
    m_host.bNewRecording = 0;
    m_state.m_llDataLength = 16000;
    m_state.m_dBytesPerSec = 8000;
    m_engine.Record();
    EXPECT_EQ(m_store.calls, std::vector<std::string>{"event"});
    EXPECT_DOUBLE_EQ(m_state.m_dPosition, 2.0);
}

TEST_F(EngineRecordTest, FailedStart_KeepsTheOldRecording) {
    struct Case {
        platform::FakeWaveFailure kind;
        MMRESULT nCode;
        const char* pszText;  // the box, or a part of it
    };
    const Case cases[] = {
        {platform::FakeWaveFailure::Open, MMSYSERR_ALLOCATED,
         "Audio driver is busy - another application is recording audio."},
        {platform::FakeWaveFailure::Start, MMSYSERR_ERROR, "waveInStart"},
    };
    for (const Case& c : cases) {
        m_boxes.Host().Clear();
        m_store.calls.clear();
        m_fake.ScriptFailure(c.kind, c.nCode);
        m_engine.Record();
        Pump();
        EXPECT_FALSE(m_state.m_bRecording);
        EXPECT_EQ(std::count(m_store.calls.begin(), m_store.calls.end(), "reset"), 0);
        EXPECT_TRUE(m_store.events.empty());
        ASSERT_EQ(BoxTexts().size(), 1u);
        EXPECT_NE(BoxTexts()[0].find(c.pszText), std::string::npos) << BoxTexts()[0];
        EXPECT_TRUE(m_engine.IsIdle());
    }
}

TEST_F(EngineRecordTest, StoreRefusingABlock_EndsTheRecordingAndTheJobAsFailed) {
    m_engine.Record();
    m_store.bRefuse = true;
    Advance(100);
    EXPECT_FALSE(m_state.m_bRecording);
    EXPECT_EQ(m_host.nJobFailed, 1);
    EXPECT_GE(m_host.nEndJob, 1);
    Pump();
    EXPECT_TRUE(m_engine.IsIdle());
}

TEST_F(EngineRecordTest, StoreRefusingTheLastBlockAfterAStop_StillClosesTheDevice) {
    m_engine.Record();
    Advance(150);
    m_store.bRefuse = true;
    m_engine.Stop();
    Pump();
    // The half-filled buffer was refused; it was still the last one back.
    EXPECT_EQ(m_store.calls.back(), "finish");
    EXPECT_TRUE(m_engine.IsIdle());
    EXPECT_EQ(m_fake.OpenStreams(), 0);
}

TEST_F(EngineRecordTest, DeviceFailingWhileRecording_IsReportedAndEndsTheJobAsFailed) {
    m_engine.Record();
    m_fake.ScriptFailure(platform::FakeWaveFailure::Read, MMSYSERR_ERROR);
    Advance(100);
    Pump();
    EXPECT_FALSE(m_state.m_bRecording);
    EXPECT_EQ(m_host.nJobFailed, 1);
    EXPECT_GE(m_host.nEndJob, 1);
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_NE(BoxTexts()[0].find("waveInAddBuffer"), std::string::npos);
    EXPECT_TRUE(m_engine.IsIdle());
}

}  // namespace
}  // namespace vxtest
