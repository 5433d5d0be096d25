// Recording scenarios through WriteEvent with the fake clock, checked by
// reading the finished recording back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "shell/MyException.h"
#include "tests/storage/ConvTestSupport.h"
#include "tests/storage/WrkFileFixture.h"

using namespace vxtest;

namespace {

const WAVEFORMATEX kMono16 = MakePcmFormat(8000, 16, 1);
const WAVEFORMATEX kMono8 = MakePcmFormat(8000, 8, 1);

// Joins the parts in the given order, so a test can state the expected read-back as its blocks
// laid end to end.
std::vector<BYTE> Concat(std::initializer_list<std::vector<BYTE>> parts) {
    std::vector<BYTE> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Runs f and returns the text of a CMyException thrown from it, or "no error" when it returns
// normally; any other exception type passes through and fails the test.
std::string InternalErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const CMyException& e) {
        return e.Text();
    }
    return "no error";
}

class WrkFileIntake : public WrkFileFixture {};

}  // namespace

// A work file that has received no events already counts as finished: its length is 0, a seek to 0
// is accepted and a read returns no bytes instead of raising.
TEST_F(WrkFileIntake, EmptyRecordingIsFinishedWithLengthZero) {
    EXPECT_TRUE(m_wf->IsFinished());
    EXPECT_EQ(m_wf->GetDataLength(), 0u);
    EXPECT_EQ(m_wf->Seek64(0, CFile::begin), 0u);
    BYTE b[4];
    EXPECT_EQ(m_wf->ReadWithoutNormalization(b, 4), 0u);
}

// Five 1,600-byte blocks sent 100 ms apart from the start at 1000; each is 0.1 s of 16-bit mono at
// 8,000 Hz.
TEST_F(WrkFileIntake, SoundBoardBlocksFormOneFragmentAndReadBackInOrder) {
    std::vector<std::vector<BYTE>> blocks;
    ASSERT_TRUE(Send(BoardStart(1000, kMono16)));
    for (DWORD n = 1; n <= 5; ++n) {
        blocks.push_back(Ramp(1600, n));
        ASSERT_TRUE(Send(BoardBlock(1000 + 100 * n, kMono16, n, blocks.back())));
    }
    // While recording, the length is an estimate and reading is refused.
    EXPECT_FALSE(m_wf->IsFinished());
    // Before the finish, the length follows the clock: the fragment opened at 1000 and the clock
    // stands at 1500, so 0.5 s × 16,000 bytes/s = 8,000.
    EXPECT_EQ(m_wf->GetDataLength(), 8000u);  // 0.5 s from the fragment's start to now
    EXPECT_EQ(InternalErrorOf([&] { m_wf->Seek64(0, CFile::begin); }), "Internal error: WrkFile::Seek64-2");
    BYTE b[4];
    EXPECT_EQ(InternalErrorOf([&] { m_wf->ReadWithoutNormalization(b, 4); }),
              "Internal error: WrkFile::ReadWithoutNormalization-2");

    // Block 5 was not sent as the last one, so it named block 6 as its successor at 1500;
    // finishing at 1580 leaves that placeholder with 80 ms and no sound, and it adds nothing to
    // the length.
    Finish(1580);  // the placeholder of block 6 was open for 80 ms: dropped
    EXPECT_EQ(m_wf->GetDataLength(), 5u * 1600);
    EXPECT_EQ(ReadAll(), Concat({blocks[0], blocks[1], blocks[2], blocks[3], blocks[4]}));
    // The first fragment lasts 8,000 bytes / 16,000 bytes/s = 0.5 s.
    EXPECT_DOUBLE_EQ(m_wf->m_dDurations[0], 0.5);
    WAVEFORMATEX wf;
    m_wf->GetSrcFormat(&wf);
    EXPECT_TRUE(SameFormat(wf, kMono16));
}

// Blocks 5, 6 and 7 all carry LB 5 and Ls 3 and arrive before the start event; the fragment runs
// from block 5 to its end, and the read gives the pass a+b+c three times.
TEST_F(WrkFileIntake, LoopOfThreeBlocksPlaysItsPasses) {
    const auto a = Ramp(100, 5), b = Ramp(60, 6), c = Ramp(40, 7);
    ASSERT_TRUE(Send(MakeEvent(0x203, 900, kMono16, 7, 5, 0, 0, a, 5, 3)));
    ASSERT_TRUE(Send(MakeEvent(0x203, 900, kMono16, 7, 6, 0, 0, b, 5, 3)));
    ASSERT_TRUE(Send(MakeEvent(0x203, 900, kMono16, 7, 7, 0, 0, c, 5, 3)));
    ASSERT_TRUE(Send(MakeEvent(0x203, 1000, kMono16, 7, 0, 0, 5)));
    ASSERT_TRUE(Send(MakeEvent(0x203, 1100, kMono16, 7, 0, 5, 0)));
    Finish(1200);
    const auto pass = Concat({a, b, c});
    EXPECT_EQ(ReadAll(), Concat({pass, pass, pass}));
}

// Block 8 is a plain block sent after the loop group of block 5 and before block 9. Block 9 then
// claims loop 5, but it is not taken into the group. Block 8 is never named by a start or end
// event, so it does not appear in the read.
TEST_F(WrkFileIntake, LoopMemberWhoseGroupIsNotNewestIsStoredAsAPlainBlock) {
    const auto a = Ramp(100, 1), b = Ramp(100, 2), c = Ramp(100, 3);
    ASSERT_TRUE(Send(MakeEvent(0x203, 900, kMono16, 7, 5, 0, 0, a, 5, 2)));
    ASSERT_TRUE(Send(MakeEvent(0x203, 900, kMono16, 7, 8, 0, 0, b)));         // plain block after the group
    ASSERT_TRUE(Send(MakeEvent(0x203, 900, kMono16, 7, 9, 0, 0, c, 5, 2)));   // claims loop 5
    ASSERT_TRUE(Send(MakeEvent(0x203, 1000, kMono16, 7, 0, 0, 5)));
    ASSERT_TRUE(Send(MakeEvent(0x203, 1100, kMono16, 7, 0, 5, 9)));
    ASSERT_TRUE(Send(MakeEvent(0x203, 1200, kMono16, 7, 0, 9, 0)));
    Finish(1300);
    // The group keeps its own member only; block 9 plays once, on its own.
    EXPECT_EQ(ReadAll(), Concat({a, a, c}));
}

// Block 2 first arrives marked as last, then again at 1250 with other sound; only the second copy
// is read.
TEST_F(WrkFileIntake, BlockSentAgainReplacesTheOlderOne) {
    const auto first = Ramp(1600, 1), old2 = Ramp(1600, 2), new2 = Ramp(1600, 9);
    ASSERT_TRUE(Send(BoardStart(1000, kMono16)));
    ASSERT_TRUE(Send(BoardBlock(1100, kMono16, 1, first)));
    ASSERT_TRUE(Send(BoardBlock(1200, kMono16, 2, old2, true)));
    ASSERT_TRUE(Send(MakeEvent(0x103, 1250, kMono16, 1, 2, 0, 0, new2)));
    Finish(1300);
    EXPECT_EQ(ReadAll(), Concat({first, new2}));
}

TEST_F(WrkFileIntake, CutIsLimitedByTimeAndResumeContinuesWhereItStopped) {
    // A paced stream paused 50 ms after its fragment opened: 50 ms at
    // 22,050 Hz are 1,102.5 frames, cut to 1,102 = 2,204 bytes. After the
    // resume it either plays to the end of the block or is paused again
    // after another 50 ms.
    const WAVEFORMATEX wf = MakePcmFormat(22050, 16, 1);
    // 44,100 bytes are one second of this format, which is 22,050 frames × 2 bytes.
    const auto block = Ramp(44100, 3);
    for (const bool bSecondPause : {false, true}) {
        // ResetRecording runs at the start of each pass, so the second scenario begins with an
        // empty time line.
        m_wf->ResetRecording();
        ASSERT_TRUE(Send(MakeEvent(0x203, 900, wf, 2, 1, 0, 0, block)));
        ASSERT_TRUE(Send(MakeEvent(0x203, 1000, wf, 2, 0, 0, 1)));
        ASSERT_TRUE(Send(MakeEvent(0x204, 1050, wf, 2, 0, 0, 0)));
        ASSERT_TRUE(Send(MakeEvent(0x205, 2000, wf, 2, 0, 0, 0)));
        // Either end block 1 at 2100, or pause a second time at 2050, 50 ms after the resume at
        // 2000, which cuts another 2,204 bytes.
        ASSERT_TRUE(Send(bSecondPause ? MakeEvent(0x204, 2050, wf, 2, 0, 0, 0) : MakeEvent(0x203, 2100, wf, 2, 0, 1, 0)));
        Finish(2200);
        if (bSecondPause) {
            EXPECT_EQ(m_wf->GetDataLength(), 2u * 2204);
            EXPECT_EQ(ReadAll(), std::vector<BYTE>(block.begin(), block.begin() + 2 * 2204));
        } else {
            // No gap and nothing twice.
            EXPECT_EQ(m_wf->GetDataLength(), 44100u);
            EXPECT_EQ(ReadAll(), block);
            // With no second pause, all 44,100 bytes are read, and at 44,100 bytes/s the second
            // duration comes to 1.0 s.
            EXPECT_NEAR(m_wf->m_dDurations[1], 1.0, 1e-9);
        }
    }
}

TEST_F(WrkFileIntake, PausedEventsOpenNoFragment) {
    const WAVEFORMATEX wf = MakePcmFormat(8000, 16, 1);
    const auto block = Ramp(16000, 4);
    ASSERT_TRUE(Send(MakeEvent(0x203, 900, wf, 2, 1, 0, 0, block)));
    // The start event carries flag 0x40 as well as 0x203. No fragment opens, so the 16,000-byte
    // block never reaches the time line.
    ASSERT_TRUE(Send(MakeEvent(0x203 | 0x40, 1000, wf, 2, 0, 0, 1)));
    ASSERT_TRUE(Send(MakeEvent(0x203, 1500, wf, 2, 0, 1, 0)));
    Finish(1600);
    EXPECT_EQ(m_wf->GetDataLength(), 0u);
}

// There are three fragments, separated by pauses. The second holds only silent blocks 3 and 4 and
// is dropped whole. The silent block 6 stays because block 5 in the same fragment has sound.
TEST_F(WrkFileIntake, SilentFragmentIsDroppedButSilentBlocksOfASoundFragmentStay) {
    const auto b1 = Ramp(1600, 1), b2 = Ramp(1600, 2), b5 = Ramp(1600, 5);
    const std::vector<BYTE> silence(1600, 0);
    ASSERT_TRUE(Send(BoardStart(1000, kMono16)));
    ASSERT_TRUE(Send(BoardBlock(1100, kMono16, 1, b1)));
    ASSERT_TRUE(Send(BoardBlock(1200, kMono16, 2, b2, true)));  // pause
    ASSERT_TRUE(Send(MakeEvent(0x103, 2000, kMono16, 1, 0, 0, 3)));
    ASSERT_TRUE(Send(BoardBlock(2100, kMono16, 3, silence)));
    ASSERT_TRUE(Send(BoardBlock(2200, kMono16, 4, silence, true)));
    ASSERT_TRUE(Send(MakeEvent(0x103, 3000, kMono16, 1, 0, 0, 5)));
    ASSERT_TRUE(Send(BoardBlock(3100, kMono16, 5, b5)));
    ASSERT_TRUE(Send(BoardBlock(3200, kMono16, 6, silence, true)));
    Finish(3300);
    EXPECT_EQ(ReadAll(), Concat({b1, b2, b5, silence}));
}

// A second start without ResetRecording after the first finish adds its fragment after the first
// one; the reset afterwards brings the length back to 0.
TEST_F(WrkFileIntake, AppendWithoutResetAddsToTheTimeLine) {
    const auto a = Ramp(1600, 1), b = Ramp(1600, 2);
    ASSERT_TRUE(Send(BoardStart(1000, kMono16)));
    ASSERT_TRUE(Send(BoardBlock(1100, kMono16, 1, a, true)));
    Finish(1200);
    EXPECT_EQ(m_wf->GetDataLength(), 1600u);
    ASSERT_TRUE(Send(MakeEvent(0x103, 5000, kMono16, 2, 0, 0, 1)));
    ASSERT_TRUE(Send(MakeEvent(0x103, 5100, kMono16, 2, 1, 1, 0, b)));
    Finish(5200);
    EXPECT_EQ(ReadAll(), Concat({a, b}));
    m_wf->ResetRecording();
    EXPECT_EQ(m_wf->GetDataLength(), 0u);
}

TEST_F(WrkFileIntake, UnpacedBlocksArePiecesOfTheirOwn) {
    const auto a = Ramp(1000, 1), b = Ramp(600, 2);
    // Events of kind 0x223 all carry the same time, 1000, and the clock never moves, so a and b
    // are laid out by their order and length alone.
    ASSERT_TRUE(Send(MakeEvent(0x223, 1000, kMono16, 4, 1, 0, 0, a)));
    ASSERT_TRUE(Send(MakeEvent(0x223, 1000, kMono16, 4, 2, 0, 0, b)));
    ASSERT_TRUE(Send(MakeEvent(0x222, 1000, kMono16, 4, 0, 0, 0)));
    Finish(1000);
    EXPECT_EQ(ReadAll(), Concat({a, b}));
    EXPECT_NEAR(m_wf->m_dDurations[1], 0.1, 1e-9);
}

// Input from the sound board (1 s of 8-bit mono from T0) and output (1 s
// from T1), laid out together.
class WrkFileOverlap : public WrkFileFixture {
protected:
    // The output block is queued at 900 with S 3. Input starts at 1000 and its block ends it at
    // 2000. Output starts at dwOutputStart and ends 1,000 ms later. Each side is 1 s, which is
    // 8,000 bytes of 8-bit mono.
    void Record(DWORD dwOutputStart) {
        ASSERT_TRUE(Send(MakeEvent(0x203, 900, kMono8, 3, 1, 0, 0, m_out)));
        ASSERT_TRUE(Send(MakeEvent(0x103, 1000, kMono8, 1, 0, 0, 1)));
        ASSERT_TRUE(Send(MakeEvent(0x203, dwOutputStart, kMono8, 3, 0, 0, 1)));
        ASSERT_TRUE(Send(MakeEvent(0x103, 2000, kMono8, 1, 1, 1, 0, m_in)));
        ASSERT_TRUE(Send(MakeEvent(0x203, dwOutputStart + 1000, kMono8, 3, 0, 1, 0)));
        Finish(3500);
    }
    const std::vector<BYTE> m_in = Ramp(8000, 1);
    const std::vector<BYTE> m_out = Ramp(8000, 77);
};

// With the output 10 ms later, 80 bytes (10 ms × 8,000 bytes/s) of input lead alone. Then 7,920
// bytes hold the mean of both sides, and the last 80 bytes hold output alone: 8,080 in all, with
// the three durations adding up to 1.01 s.
TEST_F(WrkFileOverlap, TenMillisecondsApartGiveALeadSliceThenAMixedOne) {
    Record(1010);
    EXPECT_EQ(m_wf->GetDataLength(), 8080u);
    const auto all = ReadAll();
    ASSERT_EQ(all.size(), 8080u);
    for (int i = 0; i < 80; ++i) ASSERT_EQ(all[i], m_in[i]) << i;
    for (int i = 0; i < 7920; ++i) ASSERT_EQ(all[80 + i], (m_in[80 + i] + m_out[i]) >> 1) << i;
    for (int i = 0; i < 80; ++i) ASSERT_EQ(all[8000 + i], m_out[7920 + i]) << i;
    EXPECT_NEAR(m_wf->m_dDurations[0], 0.01, 1e-9);
    EXPECT_NEAR(m_wf->m_dDurations[1], 0.01, 1e-9);
    EXPECT_NEAR(m_wf->m_dDurations[2], 0.99, 1e-9);
}

// In stereo each of the 8,080 frames takes 2 bytes, so the length is 16,160. The left channel is
// the input, followed by 80 frames of 0x80, the 8-bit PCM midpoint. The right channel is the
// output, after 80 frames of 0x80.
TEST_F(WrkFileOverlap, MakeStereoSplitsInputLeftAndOutputRight) {
    Record(1010);
    m_wf->SetMakeStereo(true);
    WAVEFORMATEX wf;
    m_wf->GetSrcFormat(&wf);
    EXPECT_EQ(wf.nChannels, 2);
    EXPECT_EQ(wf.nBlockAlign, 2);
    EXPECT_EQ(m_wf->GetDataLength(), 16160u);
    const auto all = ReadAll();
    ASSERT_EQ(all.size(), 16160u);
    for (int i = 0; i < 8080; ++i) {
        const BYTE left = i < 8000 ? m_in[i] : 0x80;
        const BYTE right = i < 80 ? 0x80 : m_out[i - 80];
        ASSERT_EQ(all[2 * i], left) << i;
        ASSERT_EQ(all[2 * i + 1], right) << i;
    }
    // Reading from an odd position inside a frame gives the same bytes.
    m_wf->Seek64(4001, CFile::begin);
    BYTE part[7];
    ASSERT_EQ(m_wf->ReadWithoutNormalization(part, 7), 7u);
    EXPECT_TRUE(std::equal(part, part + 7, all.begin() + 4001));
    m_wf->SetMakeStereo(false);
    EXPECT_EQ(m_wf->GetDataLength(), 8080u);
}

// Output that starts on the same tick as the input is mixed from the first byte; the length stays
// at 8,000.
TEST_F(WrkFileOverlap, StartsWithinOneSampleAreMixedFromTheFirstByte) {
    Record(1000);
    const auto all = ReadAll();
    ASSERT_EQ(all.size(), 8000u);
    for (int i = 0; i < 8000; ++i) ASSERT_EQ(all[i], (m_in[i] + m_out[i]) >> 1) << i;
}

// The input runs from 1000 to 2000, so output starting at 1960 begins 40 ms before the input ends.
// It is placed after the input instead of being mixed, so there is no mixed slice and the third
// duration is 0.
TEST_F(WrkFileOverlap, OutputStartingWithin50msOfTheInputEndFollowsIt) {
    Record(1960);
    const auto all = ReadAll();
    EXPECT_EQ(all, Concat({m_in, m_out}));
    EXPECT_EQ(m_wf->m_dDurations[2], 0.0);
}

// With input only and no output, SetMakeStereo leaves the format at one channel and the length at
// 1,600.
TEST_F(WrkFileIntake, MakeStereoLeavesAOneKindRecordingMono) {
    ASSERT_TRUE(Send(BoardStart(1000, kMono16)));
    ASSERT_TRUE(Send(BoardBlock(1100, kMono16, 1, Ramp(1600, 1), true)));
    Finish(1200);
    m_wf->SetMakeStereo(true);
    WAVEFORMATEX wf;
    m_wf->GetSrcFormat(&wf);
    EXPECT_EQ(wf.nChannels, 1);
    EXPECT_EQ(m_wf->GetDataLength(), 1600u);
}

TEST_F(WrkFileIntake, SeekOutsideTheRecordingRaises) {
    ASSERT_TRUE(Send(BoardStart(1000, kMono16)));
    ASSERT_TRUE(Send(BoardBlock(1100, kMono16, 1, Ramp(1600, 1), true)));
    Finish(1200);
    // A seek to exactly the length (1,600) is allowed, and -600 from CFile::end lands at 1,000.
    EXPECT_EQ(m_wf->Seek64(1600, CFile::begin), 1600u);
    EXPECT_EQ(m_wf->Seek64(-600, CFile::end), 1000u);
    EXPECT_EQ(InternalErrorOf([&] { m_wf->Seek64(1601, CFile::begin); }), "Internal error: WrkFile::Seek64-4");
    // 3 is none of the MFC origins begin, current or end (0, 1 or 2).
    EXPECT_EQ(InternalErrorOf([&] { m_wf->Seek64(0, 3); }), "Internal error: WrkFile::Seek64-3");
}

TEST_F(WrkFileIntake, BlockSentAgainReleasesItsOldIntermediatePlace) {
    // In another format than the recording's, the block waits in the
    // intermediate file (it has no successor yet, so it is not converted).
    m_wf->SetRequestedFormat(kMono8);
    // The block is 16-bit while the requested format is 8-bit, so it waits in intermediate slot 0
    // with one reference.
    ASSERT_TRUE(Send(MakeEvent(0x203, 900, kMono16, 2, 1, 0, 0, Ramp(1600, 1))));
    EXPECT_EQ(m_wf->GetIntermRefCount(0), 1u);
    const auto again = Ramp(1600, 2);
    ASSERT_TRUE(Send(MakeEvent(0x203, 950, kMono16, 2, 1, 0, 0, again)));
    // After the resend the count is still 1, so the old copy's place was released when the new one
    // took it.
    EXPECT_EQ(m_wf->GetIntermRefCount(0), 1u);
    ASSERT_TRUE(Send(MakeEvent(0x203, 1000, kMono16, 2, 0, 0, 1)));
    ASSERT_TRUE(Send(MakeEvent(0x203, 1100, kMono16, 2, 0, 1, 0)));
    Finish(1200);
    // 1,600 bytes of 16-bit mono become 800 bytes of 8-bit mono, converted from the resent sound
    // only; after the finish the slot holds no reference.
    EXPECT_EQ(ReadAll(), ConvertRange(again, kMono16, kMono8, 0, 800));
    EXPECT_EQ(m_wf->GetIntermRefCount(0), 0u);
}

TEST_F(WrkFileIntake, LevelsGrowWithTheBlocksAndEndAtTheFinishedLength) {
    // 0.1 s blocks: loud, silent, quiet; the summary follows them as they
    // arrive, without reading any sound back.
    const auto square = [](std::int16_t nHalf) {
        // This is a square wave of ±nHalf, so its peak-to-peak swing is 2 × nHalf: 20,000 for
        // 10,000, and 1,000 for 500.
        std::vector<BYTE> v(1600);
        for (std::size_t i = 0; i < v.size() / 2; ++i) {
            const std::int16_t s = i % 2 == 0 ? nHalf : static_cast<std::int16_t>(-nHalf);
            std::memcpy(&v[2 * i], &s, 2);
        }
        return v;
    };
    ASSERT_TRUE(Send(BoardStart(1000, kMono16)));
    ASSERT_TRUE(Send(BoardBlock(1100, kMono16, 1, square(10000))));
    const CLevelSummary::Copy first = m_wf->Levels().Read(0, 0);
    EXPECT_DOUBLE_EQ(first.dEndSeconds, 0.1);
    // One 0.1 s block gives ten levels, which is one level per 10 ms.
    ASSERT_EQ(first.levels.size(), 10u);
    EXPECT_EQ(first.levels[9], 20000);
    ASSERT_TRUE(Send(BoardBlock(1200, kMono16, 2, square(0))));
    ASSERT_TRUE(Send(BoardBlock(1300, kMono16, 3, square(500))));
    Finish(1300);
    // Reading from the earlier generation gives back the same generation number, since nothing
    // reset the summary in between.
    const CLevelSummary::Copy all = m_wf->Levels().Read(first.nGeneration, 0);
    EXPECT_EQ(all.nGeneration, first.nGeneration);
    ASSERT_EQ(all.levels.size(), 30u);
    EXPECT_EQ(all.levels[0], 20000);
    // Level 15 falls in block 2, which is silent.
    EXPECT_EQ(all.levels[15], 0);
    EXPECT_EQ(all.levels[29], 1000);
    // The summary ends where the finished recording ends: 4,800 bytes / 16,000 bytes/s = 0.3 s.
    EXPECT_DOUBLE_EQ(all.dEndSeconds, static_cast<double>(m_wf->GetDataLength()) / kMono16.nAvgBytesPerSec);

    m_wf->ResetRecording();
    EXPECT_TRUE(m_wf->Levels().Read(0, 0).levels.empty());
}
