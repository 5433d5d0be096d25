// Faults found in the work file, each pinned by the recording that showed it.
#include <gtest/gtest.h>

#include <cstdint>

#include "storage/SampleConverter.h"
#include "storage/WrkConvWorker.h"
#include "tests/platform/Watchdog.h"
#include "tests/storage/ConvTestSupport.h"
#include "tests/storage/WrkFileFixture.h"

using namespace vxtest;

namespace {

const WAVEFORMATEX kMono16 = MakePcmFormat(8000, 16, 1);

// 16-bit samples of a small amplitude, so that normalization scales them.
std::vector<BYTE> Quiet16(std::size_t nSamples) {
    std::vector<BYTE> v(2 * nSamples);
    for (std::size_t i = 0; i < nSamples; ++i) {
        const auto s = static_cast<std::int16_t>(static_cast<int>(i * 37 % 2000) - 1000);
        v[2 * i] = static_cast<BYTE>(s);
        v[2 * i + 1] = static_cast<BYTE>(s >> 8);
    }
    return v;
}

class WrkFileFault : public WrkFileFixture {};

}  // namespace

TEST_F(WrkFileFault, SaveFormatChoiceDoesNotChangeTheRecordingFormat) {
    const auto first = Ramp(1600, 1), second = Ramp(3200, 2);
    ASSERT_TRUE(Send(BoardStart(1000, kMono16)));
    ASSERT_TRUE(Send(BoardBlock(1100, kMono16, 1, first, true)));
    Finish(1200);
    // The save dialog tries another format and goes back.
    m_wf->SetDstFormat(MakePcmFormat(22050, 8, 1));
    m_wf->SetConvert(TRUE);
    m_wf->SetConvert(FALSE);
    // Appended without a requested format: stored as it comes.
    ASSERT_TRUE(Send(MakeEvent(0x103, 5000, kMono16, 2, 0, 0, 1)));
    ASSERT_TRUE(Send(MakeEvent(0x103, 5200, kMono16, 2, 1, 1, 0, second)));
    Finish(5300);
    WAVEFORMATEX wf;
    m_wf->GetSrcFormat(&wf);
    EXPECT_TRUE(SameFormat(wf, kMono16));
    auto expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(ReadAll(), expected);
}

TEST_F(WrkFileFault, NormalizingReadFromAnOddPositionScalesWholeSamples) {
    const auto raw = Quiet16(800);
    ASSERT_TRUE(Send(BoardStart(1000, kMono16)));
    ASSERT_TRUE(Send(BoardBlock(1100, kMono16, 1, raw, true)));
    Finish(1200);
    m_wf->SetNormalization(TRUE, 100);
    m_wf->ScanForNormalization();
    ASSERT_TRUE(m_wf->IsNormalizationReady());
    std::vector<BYTE> aligned(raw.size());
    m_wf->Seek64(0, CFile::begin);
    ASSERT_EQ(m_wf->Read(aligned.data(), static_cast<UINT>(aligned.size())), aligned.size());
    ASSERT_NE(aligned, raw);
    // From byte 3: the half sample there is left alone, the four whole
    // samples after it read as in the aligned read.
    BYTE part[9];
    m_wf->Seek64(3, CFile::begin);
    ASSERT_EQ(m_wf->Read(part, 9), 9u);
    EXPECT_EQ(part[0], raw[3]);
    EXPECT_TRUE(std::equal(part + 1, part + 9, aligned.begin() + 4));
}

TEST_F(WrkFileFault, BlockStoredAfterTheFinishIsConvertedWhenRead) {
    // Nothing would ever make this block ready: no successor, no close, and
    // the finish came before it. The read must not wait for it forever.
    Watchdog watchdog;
    m_wf->SetRequestedFormat(MakePcmFormat(8000, 8, 1));
    const auto block = Ramp(800, 1);
    ASSERT_TRUE(Send(MakeEvent(0x103, 1000, kMono16, 1, 0, 0, 1)));
    ASSERT_TRUE(Send(MakeEvent(0x103, 1050, kMono16, 1, 1, 1, 0, block)));
    Finish(1100);
    ASSERT_TRUE(Send(MakeEvent(0x203, 1200, kMono16, 7, 2, 0, 0, Ramp(4, 2))));
    EXPECT_EQ(ReadAll().size(), 400u);
    EXPECT_TRUE(m_wf->IsConvQueueEmpty());
}

TEST_F(WrkFileFault, BlockShorterThanAMillisecondKeepsItsSound) {
    // 1,000 frames at 1 MHz are 44 frames at 44,100 Hz: under a millisecond.
    const WAVEFORMATEX fast = MakePcmFormat(1000000, 16, 2);
    const WAVEFORMATEX cd = MakePcmFormat(44100, 16, 2);
    m_wf->SetRequestedFormat(cd);
    const auto sound = MakeSignal(fast, 1000);
    ASSERT_TRUE(Send(BoardStart(1000, fast)));
    ASSERT_TRUE(Send(BoardBlock(1001, fast, 1, sound, true)));
    Finish(1002);
    WAVEFORMATEX wf;
    m_wf->GetSrcFormat(&wf);
    EXPECT_TRUE(SameFormat(wf, cd));
    EXPECT_EQ(m_wf->GetDataLength(), 176u);
    EXPECT_EQ(ReadAll(), ConvertRange(sound, fast, cd, 0, 176));
}

TEST_F(WrkFileFault, LongBlockIsConvertedInBoundedMemory) {
    // 100 s at 100 Hz become 8.8 MB at 22,050 Hz stereo: written piece by
    // piece, never held whole.
    const WAVEFORMATEX slow = MakePcmFormat(100, 16, 1);
    const WAVEFORMATEX wide = MakePcmFormat(22050, 16, 2);
    m_wf->SetRequestedFormat(wide);
    const auto sound = MakeSignal(slow, 10000);
    ASSERT_TRUE(Send(MakeEvent(0x203, 900, slow, 3, 1, 0, 0, sound)));
    ASSERT_TRUE(Send(MakeEvent(0x203, 1000, slow, 3, 0, 0, 1)));
    ASSERT_TRUE(Send(MakeEvent(0x203, 101000, slow, 3, 0, 1, 0)));
    Finish(101000);
    const ULONGLONG ullLength = Conv(sound.size(), slow, wide);
    ASSERT_EQ(m_wf->GetDataLength(), ullLength);
    const auto all = ReadAll();
    EXPECT_TRUE(all == ConvertRange(sound, slow, wide, 0, ullLength));
    EXPECT_GT(m_wf->GetConvPeakHeldBytes(), 0u);
    EXPECT_LE(m_wf->GetConvPeakHeldBytes(), 2 * CWrkConvWorker::kAppendBatch);
}
