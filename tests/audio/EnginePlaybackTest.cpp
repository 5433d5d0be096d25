// Playback through the engine on the fake output device: what reaches the
// device, where the position ends, and when the job is told.
#include <gtest/gtest.h>

#include "tests/audio/EngineFixture.h"

namespace vxtest {
namespace {

// 8 kHz 8-bit mono: 800-byte buffers; 2.5 s of sound.
const WAVEFORMATEX kFormat = MakePcmFormat(8000, 8, 1);
// At this format a second is 8000 bytes, so 20000 bytes is 25 buffers of 800 bytes, more than the
// ten the engine has queued right after Play.
constexpr LONGLONG kBytes = 20000;

// One format, given as the arguments MakePcmFormat takes, with the buffer size
// CAudioEngine::BufferSize must return for it.
struct BufferCase {
    DWORD nRate;
    WORD nBits;
    WORD nChannels;
    DWORD dwExpected;
};

// The expected sizes trace as follows. 22050 Hz 24-bit mono is 66150 bytes a second; a tenth is
// 6615, up to a multiple of 8 is 6616, and up to the 3-byte block is 6618. 11025 Hz 8-bit mono
// gives a tenth of 1102, which becomes 1104. 8 Hz 8-bit mono has a tenth under one byte, so the
// size is one block, 1. 8 Hz 16-bit stereo has a tenth of 3, which becomes 8.
TEST(EngineBufferSize, ATenthOfASecondRoundedUpToEightBytesAndTheBlock) {
    const BufferCase cases[] = {
        {44100, 16, 2, 17640}, {22050, 8, 1, 2208}, {11025, 8, 1, 1104}, {48000, 16, 2, 19200},
        {44100, 8, 1, 4416},   {22050, 24, 1, 6618}, {48000, 24, 2, 28800}, {96000, 32, 2, 76800},
        {8000, 8, 1, 800},     {11025, 24, 2, 6618}, {8, 8, 1, 1},          {8, 16, 2, 8},
        {1, 24, 2, 6},  // less than a block a tenth: one block
    };
    // The streamed text names the format of a failing case, since one EXPECT covers all thirteen.
    for (const BufferCase& c : cases) {
        EXPECT_EQ(CAudioEngine::BufferSize(MakePcmFormat(c.nRate, c.nBits, c.nChannels)), c.dwExpected)
            << c.nRate << " Hz " << c.nBits << " bit " << c.nChannels << " ch";
    }
}

// The whole path: 25 buffers go out ten at a time, each returned buffer is refilled from the
// sound, and the last one back ends the job.
TEST_F(EngineTest, Play_ToTheEndSendsEverySoundByteOnceAndEndsTheJob) {
    SetSound(kFormat, kBytes);
    m_engine.Play();
    EXPECT_TRUE(m_state.m_bPlaying);
    EXPECT_EQ(m_engine.Queued(), 10);
    PlayOut();
    // The written bytes must equal the whole sound in order, so no buffer is sent twice or left
    // out.
    EXPECT_EQ(m_fake.TakeWritten(), SoundFrom(0));
    // 20000 bytes at 8000 bytes a second end at 2.5 s.
    EXPECT_NEAR(m_state.m_dPosition, 2.5, 1e-9);
    EXPECT_EQ(m_host.nEndJob, 1);
    EXPECT_EQ(m_host.nJobFailed, 0);
    EXPECT_TRUE(m_engine.IsIdle());
    // No stream is left open once the last buffer is back.
    EXPECT_EQ(m_fake.OpenStreams(), 0);
}

// A start position at the very end plays again from byte 0 rather than sending nothing.
TEST_F(EngineTest, Play_FromTheEndStartsAtZeroAndFromTheStopPlaysOnToTheEnd) {
    SetSound(kFormat, kBytes);
    m_state.m_dPosition = 2.5;
    m_engine.Play();
    PlayOut();
    EXPECT_EQ(m_fake.TakeWritten(), SoundFrom(0));

    // The stop at 1 s: from before it, playback stops there ...
    m_state.m_llPlayEnd = 8000;
    // 0.5 s is byte 4000, so the device gets bytes 4000 up to the stop at byte 8000.
    m_state.m_dPosition = 0.5;
    m_engine.Play();
    PlayOut();
    EXPECT_EQ(m_fake.TakeWritten(), std::vector<BYTE>(m_sound.data.begin() + 4000, m_sound.data.begin() + 8000));
    // ... and from exactly there it goes on to the end, a frame later.
    m_state.m_dPosition = 1.0;
    m_engine.Play();
    PlayOut();
    // At one byte a frame, a start at the stop (byte 8000) sends from byte 8001 to the end.
    EXPECT_EQ(m_fake.TakeWritten(), SoundFrom(8001));
}

// While paused, the clock moves 500 ms but neither the device's played frames nor the position
// change, and after continuing the device still gets every byte exactly once.
TEST_F(EngineTest, PauseHoldsTheDeviceAndContinueGoesOn) {
    SetSound(kFormat, kBytes);
    m_engine.Play();
    Advance(300);
    m_engine.PauseContinue();
    EXPECT_TRUE(m_state.m_bPaused);
    const double dPosition = m_state.m_dPosition;
    const ULONGLONG llPlayed = m_fake.PlayedFrames();
    Advance(500);
    EXPECT_EQ(m_fake.PlayedFrames(), llPlayed);
    EXPECT_EQ(m_state.m_dPosition, dPosition);
    m_engine.PauseContinue();
    EXPECT_FALSE(m_state.m_bPaused);
    PlayOut();
    EXPECT_EQ(m_fake.TakeWritten(), SoundFrom(0));
    EXPECT_NEAR(m_state.m_dPosition, 2.5, 1e-9);
}

// After 200 ms the position is set to 1.5 s, which is byte 12000. The buffers the reposition
// returns must not move the position, and a fresh ten are queued from byte 12000.
TEST_F(EngineTest, RepositionWhilePlaying_GoesOnFromThereAndDoesNotCountTheReturnedBuffers) {
    SetSound(kFormat, kBytes);
    m_engine.Play();
    Advance(200);
    m_state.m_dPosition = 1.5;
    m_engine.Reposition(12000);
    Pump();
    EXPECT_NEAR(m_state.m_dPosition, 1.5, 1e-9);
    EXPECT_EQ(m_engine.Queued(), 10);
    PlayOut();
    const std::vector<BYTE> written = m_fake.TakeWritten();
    ASSERT_GE(written.size(), 8000u);
    // Only the last 8000 bytes are checked, because bytes written before the reposition come
    // first.
    EXPECT_EQ(std::vector<BYTE>(written.end() - 8000, written.end()), SoundFrom(12000));
    EXPECT_NEAR(m_state.m_dPosition, 2.5, 1e-9);
    EXPECT_EQ(m_host.nEndJob, 1);
}

// Stop closes the device at once but calls EndJob only after the pump has delivered the returned
// buffers, and those buffers leave the position where the stop put it.
TEST_F(EngineTest, StopWhileBuffersAreOut_ClosesAtOnceAndEndsWhenTheyAreBack) {
    SetSound(kFormat, kBytes);
    m_engine.Play();
    Advance(100);
    const double dPosition = m_state.m_dPosition;
    m_engine.Stop();
    EXPECT_FALSE(m_state.m_bPlaying);
    EXPECT_FALSE(m_engine.IsOutputOpen());
    EXPECT_EQ(m_fake.OpenStreams(), 0);
    EXPECT_EQ(m_host.nEndJob, 0);
    Pump();
    EXPECT_EQ(m_state.m_dPosition, dPosition);
    EXPECT_EQ(m_host.nEndJob, 1);
    EXPECT_TRUE(m_engine.IsIdle());
}

// A second Play at 2.0 s (byte 16000) opens a new device. After the earlier writes are cleared,
// exactly bytes 16000 onward must arrive, with no failure.
TEST_F(EngineTest, PlayWhilePlaying_RestartsAndTheOldDevicesBuffersAreNotSentAgain) {
    SetSound(kFormat, kBytes);
    m_engine.Play();
    Advance(300);
    m_fake.TakeWritten();
    m_state.m_dPosition = 2.0;
    // The old device's buffers come back only now, while the new device
    // already holds them.
    m_engine.Play();
    PlayOut();
    // If the old device's late buffers were refilled, bytes from before 16000 would appear here.
    EXPECT_EQ(m_fake.TakeWritten(), SoundFrom(16000));
    EXPECT_EQ(m_host.nJobFailed, 0);
}

// RestartPlayback only stops, and the next pump starts again. The position the stop leaves is the
// byte the new playback starts from.
TEST_F(EngineTest, Replay_StartsAgainOnceFullyStopped) {
    SetSound(kFormat, kBytes);
    m_engine.Play();
    Advance(300);
    m_engine.RestartPlayback();
    EXPECT_FALSE(m_state.m_bPlaying);
    // The cut between the two devices: the old one is closed, the new one
    // not yet open.
    m_fake.TakeWritten();
    const double dPosition = m_state.m_dPosition;
    // This pump is what opens the new device and sets m_bPlaying again.
    Pump();
    EXPECT_TRUE(m_state.m_bPlaying);
    EXPECT_EQ(m_host.nEndJob, 0);
    // The new device has taken its first buffer by now; the buffers that
    // the stop returned moved nothing.
    m_fake.Settle();
    Pump();
    EXPECT_EQ(m_state.m_dPosition, dPosition);
    PlayOut();
    // The position is turned back into a byte by rounding to the nearest one: 0.3 s gives 0.3 ×
    // 8000 + 0.5 = 2400.5, which truncates to byte 2400.
    EXPECT_EQ(m_fake.TakeWritten(), SoundFrom(static_cast<LONGLONG>(dPosition * 8000 + 0.5)));
    EXPECT_NEAR(m_state.m_dPosition, 2.5, 1e-9);
    EXPECT_EQ(m_host.nEndJob, 1);
}

// The job ends inside Play itself, with no pump needed.
TEST_F(EngineTest, PlayThatQueuesNothing_EndsAtOnce) {
    // One frame, the right mark at 0 with the stop there: nothing to send.
    SetSound(kFormat, 1);
    m_state.m_llPlayEnd = 0;
    m_engine.Play();
    EXPECT_FALSE(m_state.m_bPlaying);
    EXPECT_EQ(m_host.nEndJob, 1);
    EXPECT_TRUE(m_engine.IsIdle());
}

// 8 Hz 8-bit mono is 8 bytes a second, so a buffer is one byte and the 16-byte sound is played as
// sixteen buffers.
TEST_F(EngineTest, SoundOfUnderTenBytesASecond_PlaysToItsEnd) {
    SetSound(MakePcmFormat(8, 8, 1), 16);
    m_engine.Play();
    EXPECT_EQ(m_engine.BufferSizeNow(), 1u);
    PlayOut();
    EXPECT_EQ(m_fake.TakeWritten(), SoundFrom(0));
    EXPECT_EQ(m_host.nEndJob, 1);
}

// A scripted open error and the exact box text it must give.
struct OpenFailure {
    MMRESULT nCode;
    const char* pszText;
};

// Each round scripts one failure and clears the boxes, so exactly one box, with that code's text,
// is expected per round.
TEST_F(EngineTest, OutputOpenFailure_IsReportedAndNothingPlays) {
    const OpenFailure cases[] = {
        {MMSYSERR_ALLOCATED, "Audio driver is busy - another application is playing audio."},
        {MMSYSERR_NODRIVER, "No audio device driver is present."},
        {WAVERR_BADFORMAT, "This waveform-audio format is unsupported by your audio driver."},
    };
    SetSound(kFormat, kBytes);
    for (const OpenFailure& c : cases) {
        m_boxes.Host().Clear();
        m_fake.ScriptFailure(platform::FakeWaveFailure::Open, c.nCode);
        m_engine.Play();
        EXPECT_FALSE(m_state.m_bPlaying);
        EXPECT_TRUE(m_engine.IsIdle());
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.pszText});
    }
}

// The engine must both report the failure and end the job as failed. EndJob may be called more
// than once, hence EXPECT_GE.
TEST_F(EngineTest, DeviceFailingWhilePlaying_IsReportedAndEndsTheJobAsFailed) {
    SetSound(kFormat, kBytes);
    m_fake.ScriptFailure(platform::FakeWaveFailure::Write, MMSYSERR_ERROR, 3);
    m_engine.Play();
    PlayOut();
    EXPECT_EQ(m_host.nJobFailed, 1);
    EXPECT_GE(m_host.nEndJob, 1);
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_NE(BoxTexts()[0].find("waveOutWrite"), std::string::npos);
    EXPECT_TRUE(m_engine.IsIdle());
}

// CMemorySound throws CFileException for any read that would reach past byte 12000, so at most
// 12000 bytes can reach the device.
TEST_F(EngineTest, ReadFailure_IsReportedAndEndsTheJobAsFailed) {
    SetSound(kFormat, kBytes);
    m_sound.llFailFrom = 12000;
    m_engine.Play();
    PlayOut();
    EXPECT_EQ(m_host.nJobFailed, 1);
    EXPECT_EQ(BoxTexts().size(), 1u);
    const std::vector<BYTE> written = m_fake.TakeWritten();
    EXPECT_LE(written.size(), 12000u);
    EXPECT_TRUE(m_engine.IsIdle());
}

// With llFailFrom at 0 the very first read throws. While a job is starting, the failure is counted
// but EndJob is not called, and this is checked straight after Play without a pump.
TEST_F(EngineTest, FailureWhileAJobStarts_DoesNotEndIt) {
    SetSound(kFormat, kBytes);
    m_sound.llFailFrom = 0;
    m_host.bJobStarting = 1;
    m_engine.Play();
    EXPECT_EQ(m_host.nJobFailed, 1);
    EXPECT_EQ(m_host.nEndJob, 0);
}

}  // namespace
}  // namespace vxtest
