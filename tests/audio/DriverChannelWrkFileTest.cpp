// The channel in front of the real work file: what the driver links into the
// shared record reads back from the recording byte for byte.
#include <algorithm>

#include "audio/WrkFileSink.h"
#include "tests/audio/DriverChannelFixture.h"
#include "tests/platform/Watchdog.h"

namespace vxtest {
namespace {

// Reads the data length from the start in pieces of at most 7000 bytes and stops at the first zero
// read. The vector is trimmed to what was actually read, so a short read gives a shorter vector,
// not trailing zeros.
std::vector<BYTE> ReadAll(WrkFile& file) {
    std::vector<BYTE> all(static_cast<std::size_t>(file.GetDataLength()));
    file.Seek64(0, CFile::begin);
    std::size_t nDone = 0;
    while (nDone < all.size()) {
        const UINT n = file.ReadWithoutNormalization(all.data() + nDone,
                                                     static_cast<UINT>(std::min<std::size_t>(7000, all.size() - nDone)));
        if (n == 0) break;
        nDone += n;
    }
    all.resize(nDone);
    return all;
}

// Twenty unpaced output blocks of 4410 × 4 = 17640 bytes, with byte argument b × 7, are taken
// after blocks 6, 12 and 18 while appending goes on. The rest arrive through a notice and the loop
// until the list is back at kListHead. The finished work file must report the producer's format
// and read back all 352,800 bytes exactly.
TEST_F(DriverChannelTest, UnpacedBlocksReadBackFromTheWorkFileInOrder) {
    Watchdog watchdog;
    WrkFile file;
    file.OpenWorkFiles(m_dir.Path());
    ASSERT_TRUE(file.IsUsable());
    CWrkFileSink sink(file);
    UseSink(sink);
    ASSERT_TRUE(m_view->Channel().StartDriverRecording(Params(FALSE, TRUE, "")));
    m_view->bRecording = true;

    std::vector<BYTE> expected;
    m_producer->Append(CBH_OUTPUT | CBH_UNPACED | CBH_STREAM_OPEN, 0, {}, 4);
    for (DWORD b = 1; b <= 20; ++b) {
        const auto sound = CTestProducer::Sound(4410 * 4, static_cast<BYTE>(b * 7));
        expected.insert(expected.end(), sound.begin(), sound.end());
        m_producer->Append(CBH_OUTPUT | CBH_UNPACED | CBH_BLOCK, b, sound, 4);
        if (b % 6 == 0) m_view->Channel().TakeDriverBlocks();  // the list is taken while the driver goes on
    }
    m_producer->Append(CBH_OUTPUT | CBH_UNPACED | CBH_STREAM_CLOSE, 0, {}, 4);
    NotifyNewBlocks();
    ASSERT_TRUE(PumpUntil([&] { return m_producer->Record().First() == kListHead; }));
    m_view->bRecording = false;
    m_view->Channel().StopDriverRecording();
    file.FinishRecording();

    WAVEFORMATEX wf{};
    file.GetSrcFormat(&wf);
    EXPECT_TRUE(SameFormat(wf, m_producer->m_wf));
    const std::vector<BYTE> actual = ReadAll(file);
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual == expected);
    EXPECT_TRUE(BoxTexts().empty());
}

}  // namespace
}  // namespace vxtest
