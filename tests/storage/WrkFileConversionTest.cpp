// Blocks in another format than the recording's go through the
// intermediate file and the conversion thread; a finished recording must
// read exactly as if the whole sound had been converted at once.
#include <gtest/gtest.h>

#include "storage/SampleConverter.h"
#include "tests/storage/ConvTestSupport.h"
#include "tests/storage/WrkFileFixture.h"

using namespace vxtest;

namespace {

const WAVEFORMATEX kSrc = MakePcmFormat(16000, 16, 2);
const WAVEFORMATEX kDst = MakePcmFormat(8000, 8, 1);

class WrkFileConversion : public WrkFileFixture {
protected:
    // Records the sound in blocks of 0.1 s from the sound board.
    void RecordBoard(const std::vector<BYTE>& sound, DWORD dwBlock) {
        ASSERT_TRUE(Send(BoardStart(1000, kSrc)));
        DWORD n = 0;
        for (std::size_t at = 0; at < sound.size(); at += dwBlock) {
            ++n;
            const std::vector<BYTE> block(sound.begin() + at, sound.begin() + std::min(sound.size(), at + dwBlock));
            ASSERT_TRUE(Send(BoardBlock(1000 + 100 * n, kSrc, n, block, at + dwBlock >= sound.size())));
        }
    }
};

}  // namespace

TEST_F(WrkFileConversion, ReadWaitsForTheQueueAndJoinsBlocksWithoutSeams) {
    m_wf->SetRequestedFormat(kDst);
    const auto sound = MakeSignal(kSrc, 8000);  // 0.5 s
    RecordBoard(sound, 6400);
    Finish(1700);
    // Read at once: the read waits for the conversion thread.
    const auto all = ReadAll();
    const ULONGLONG ullExpected = Conv(sound.size(), kSrc, kDst);
    ASSERT_EQ(all.size(), ullExpected);
    EXPECT_EQ(all, ConvertRange(sound, kSrc, kDst, 0, ullExpected));
    WAVEFORMATEX wf;
    m_wf->GetSrcFormat(&wf);
    EXPECT_TRUE(SameFormat(wf, kDst));
    EXPECT_TRUE(WaitFor([&] { return m_view.m_nRefreshes.load() >= 1; }));
    EXPECT_TRUE(m_wf->IsConvQueueEmpty());
}

TEST_F(WrkFileConversion, ResentBlockIsConvertedAgain) {
    // Block 2 is sent again while its neighbours still wait in the queue,
    // so both are converted again with its new sound as tail and lead-in.
    // (Once a neighbour's raw bytes are released, its seam keeps the old
    // sound: which of the two happens would depend on the thread's timing.)
    m_wf->SetRequestedFormat(kDst);
    auto sound = MakeSignal(kSrc, 4800, 3);  // 3 blocks of 0.1 s
    auto block = [&](DWORD n) { return std::vector<BYTE>(sound.begin() + 6400 * (n - 1), sound.begin() + 6400 * n); };
    ASSERT_TRUE(Send(BoardStart(1000, kSrc)));
    ASSERT_TRUE(Send(BoardBlock(1100, kSrc, 1, block(1))));
    ASSERT_TRUE(Send(BoardBlock(1200, kSrc, 2, block(2))));
    auto block2 = MakeSignal(kSrc, 1600, 9);
    ASSERT_TRUE(Send(MakeEvent(0x103, 1250, kSrc, 1, 2, 0, 0, block2)));
    std::copy(block2.begin(), block2.end(), sound.begin() + 6400);
    ASSERT_TRUE(Send(BoardBlock(1300, kSrc, 3, block(3), true)));
    Finish(1400);
    const auto all = ReadAll();
    EXPECT_EQ(all, ConvertRange(sound, kSrc, kDst, 0, Conv(sound.size(), kSrc, kDst)));
}

TEST_F(WrkFileConversion, ConvertedOutputIsMixedWithInputOfTheRecordingFormat) {
    // Input already in the recording's format; output converted into it.
    m_wf->SetRequestedFormat(kDst);
    const auto in = Ramp(8000, 1);
    const auto out = MakeSignal(kSrc, 16000, 5);  // 1 s
    ASSERT_TRUE(Send(MakeEvent(0x203, 900, kSrc, 3, 1, 0, 0, out)));
    ASSERT_TRUE(Send(MakeEvent(0x103, 1000, kDst, 1, 0, 0, 1)));
    ASSERT_TRUE(Send(MakeEvent(0x203, 1000, kSrc, 3, 0, 0, 1)));
    ASSERT_TRUE(Send(MakeEvent(0x103, 2000, kDst, 1, 1, 1, 0, in)));
    ASSERT_TRUE(Send(MakeEvent(0x203, 2000, kSrc, 3, 0, 1, 0)));
    Finish(2100);
    const auto all = ReadAll();
    const auto conv = ConvertRange(out, kSrc, kDst, 0, 8000);
    ASSERT_EQ(all.size(), 8000u);
    for (int i = 0; i < 8000; ++i) ASSERT_EQ(all[i], (in[i] + conv[i]) >> 1) << i;
}

TEST_F(WrkFileConversion, OutputFormatConversionOnReading) {
    const WAVEFORMATEX mono16 = MakePcmFormat(8000, 16, 1);
    const auto sound = MakeSignal(mono16, 4000, 2);
    ASSERT_TRUE(Send(BoardStart(1000, mono16)));
    ASSERT_TRUE(Send(BoardBlock(1500, mono16, 1, sound, true)));
    Finish(1600);
    const WAVEFORMATEX target = MakePcmFormat(22050, 16, 2);
    m_wf->SetDstFormat(target);
    m_wf->SetConvert(TRUE);
    const ULONGLONG ullLength = Conv(sound.size(), mono16, target);
    EXPECT_EQ(m_wf->GetDataLength(), ullLength);
    EXPECT_EQ(ReadAll(), ConvertRange(sound, mono16, target, 0, ullLength));
}

TEST_F(WrkFileConversion, BacklogLargerThanTheIntermediateCacheReadsWhole) {
    // 80 s sent at once: more raw sound than the intermediate file holds in
    // memory, converted in batches while the intake runs ahead; the read
    // right after finishing waits for the last batch to reach the file.
    m_wf->SetRequestedFormat(kDst);
    const auto sound = MakeSignal(kSrc, 80 * 16000);
    RecordBoard(sound, 6400);
    Finish(1000 + 100 * 801);
    const auto all = ReadAll();
    const ULONGLONG ullExpected = Conv(sound.size(), kSrc, kDst);
    ASSERT_EQ(all.size(), ullExpected);
    EXPECT_TRUE(all == ConvertRange(sound, kSrc, kDst, 0, ullExpected));
}

TEST_F(WrkFileConversion, StoredSoundConvertsOnReadingTheSameInPiecesOfAnySize) {
    // Stored in its own format, block after block in the main file; a read
    // gathers neighbouring blocks in one go and converts with scratch kept
    // from the read before, which must not show through.
    const auto sound = MakeSignal(kSrc, 30 * 16000, 3);
    RecordBoard(sound, 6400);
    Finish(1000 + 100 * 301);
    m_wf->SetDstFormat(kDst);
    m_wf->SetConvert(TRUE);
    const ULONGLONG ullLength = Conv(sound.size(), kSrc, kDst);
    ASSERT_EQ(m_wf->GetDataLength(), ullLength);
    const auto expected = ConvertRange(sound, kSrc, kDst, 0, ullLength);
    for (std::size_t nPiece : {static_cast<std::size_t>(ullLength), std::size_t{333}, std::size_t{7000},
                               static_cast<std::size_t>(ullLength)}) {
        std::vector<BYTE> all(static_cast<std::size_t>(ullLength));
        m_wf->Seek64(0, CFile::begin);
        for (std::size_t at = 0; at < all.size();) {
            const UINT n = m_wf->Read(all.data() + at, static_cast<UINT>(std::min(nPiece, all.size() - at)));
            ASSERT_GT(n, 0u) << at;
            at += n;
        }
        EXPECT_TRUE(all == expected) << "pieces of " << nPiece;
    }
}
