/*
 * Tests CFileWave, a wave reader built on CFile64. After ReadHeader it can address either the
 * whole file or only the data chunk. It can also convert to a target format while reading, or
 * scale samples to a level after a normalization scan. The fixture writes bytes built by the
 * WaveBytes helpers to numbered files and opens them with deny-write sharing. RecordingProgress
 * and CountingObserver capture what the reader reports through the globally installed progress and
 * modified-state hooks.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/FakeClock.h"
#include "shell/MyException.h"
#include "storage/CFileWave.h"
#include "storage/ScanProgress.h"
#include "storage/WaveHeader.h"
#include "tests/storage/ConvTestSupport.h"
#include "tests/storage/WaveBytes.h"
#include "tests/support/TempDir.h"

using namespace vxtest;

namespace {

std::string AsString(const std::vector<BYTE>& v) { return {v.begin(), v.end()}; }

// Copies the samples' bytes in memory order, two bytes per sample.
std::string Samples16(std::initializer_list<std::int16_t> values) {
    return {reinterpret_cast<const char*>(std::data(values)), values.size() * 2};
}

// memcpy reads a sample at any offset, odd ones included, without an aligned access.
std::int16_t At16(const std::vector<BYTE>& buf, std::size_t nOffset) {
    std::int16_t s;
    std::memcpy(&s, &buf[nOffset], 2);
    return s;
}

// Keeps every remaining-byte count and cursor change in call order, so tests can check the first
// and last values.
class RecordingProgress : public IScanProgress {
public:
    void SetRemainingBytes(ULONGLONG nBytes) override { m_shown.push_back(nBytes); }
    void ShowWaitCursor(BOOL bShow) override { m_cursor.push_back(bShow); }
    std::vector<ULONGLONG> m_shown;
    std::vector<BOOL> m_cursor;
};

class CountingObserver : public IModifiedObserver {
public:
    void OnSoundModifiedChanged() override { ++m_nCalls; }
    int m_nCalls = 0;
};

class CFileWaveTest : public ::testing::Test {
protected:
    // Opens a file with the given bytes and reads its header.
    void OpenWave(CFileWave& wave, const std::string& bytes) {
        // Each call uses a new file name, so several waves opened in one test never share a file.
        const std::string path = m_dir.File("in" + std::to_string(m_nFiles++) + ".wav");
        WriteFileBytes(path, bytes);
        ASSERT_TRUE(wave.Open(path, CFile::modeRead | CFile::shareDenyWrite));
        ASSERT_EQ(wave.ReadHeader(), 0);
    }
    // Reads pieces of nPiece bytes until Read returns 0, which marks the end of the readable data.
    std::vector<BYTE> ReadAll(CFileWave& wave, UINT nPiece) {
        std::vector<BYTE> out;
        std::vector<BYTE> buf(nPiece);
        for (;;) {
            const UINT n = wave.Read(buf.data(), nPiece);
            if (n == 0) break;
            out.insert(out.end(), buf.begin(), buf.begin() + n);
        }
        return out;
    }

    TempDir m_dir;
    int m_nFiles = 0;
};

}  // namespace

// The RIFF size is the data length plus 36, so 1000 bytes of data give 1036.
TEST(WaveHeader, TheProgramsFixedLayout) {
    BYTE header[kWaveHeaderSize];
    MakeWaveHeader(header, MakePcmFormat(22050, 8, 1), 1000);
    const std::string expected = "RIFF" + Le32(1036) + "WAVEfmt " + Le32(16) + Le16(1) + Le16(1) + Le32(22050) +
                                 Le32(22050) + Le16(1) + Le16(8) + "data" + Le32(1000);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 44), expected);
    MakeWaveHeader(header, MakePcmFormat(44100, 16, 2), 0xFFFFFFF0u);
    // 0xFFFFFFF0 plus 36 would pass 32 bits, so the RIFF size stops at 0xFFFFFFFF.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header) + 4, 4), Le32(0xFFFFFFFF)) << "RIFF size held, not wrapped";
}

TEST_F(CFileWaveTest, PositionsAreDataRelativeUpToTheLength) {
    CFileWave wave;
    // The LIST chunk after the data checks that lengths and reads stop at the end of the data
    // chunk.
    OpenWave(wave, Riff(Chunk("fmt ", FmtBody(MakePcmFormat(8000, 8, 1))) + Chunk("data", "abcdef") +
                        Chunk("LIST", "trailing")));
    EXPECT_EQ(wave.GetDataLength(), 6u);
    // Positions count from the start of the data. Seeking exactly to its end is allowed, while one
    // byte past it, a negative position or an unknown origin each raise CMyException.
    EXPECT_EQ(wave.Seek64(6, CFile::begin), 6u);
    EXPECT_EQ(wave.Seek64(-2, CFile::current), 4u);
    EXPECT_EQ(wave.Seek64(-6, CFile::end), 0u);
    try {
        wave.Seek64(7, CFile::begin);
        FAIL();
    } catch (const CMyException& e) {
        EXPECT_EQ(e.Text(), "Internal error: CFileWave::Seek64-4");
    }
    EXPECT_THROW(wave.Seek64(-1, CFile::begin), CMyException);
    try {
        wave.Seek64(0, 3);
        FAIL();
    } catch (const CMyException& e) {
        EXPECT_EQ(e.Text(), "Internal error: CFileWave::Seek64-3");
    }
    wave.Seek64(2, CFile::begin);
    char buf[16] = {};
    EXPECT_EQ(wave.Read(buf, 16), 4u) << "never past the data chunk";
    EXPECT_EQ(std::string(buf, 4), "cdef");
    // The sound position is data-relative too: 2 plus the 4 bytes read gives 6.
    EXPECT_EQ(wave.GetSoundPosition(), 6u);
    // The size is 6 data bytes, plus the 44-byte header, plus 16 for the LIST chunk (8 bytes of
    // header and 8 of body).
    EXPECT_EQ(wave.GetFileSize(), 6u + 44 + 16);
    // As a plain file it reads the file's own bytes.
    wave.SetDataRelative(FALSE);
    EXPECT_EQ(wave.Seek64(0, CFile::begin), 0u);
    EXPECT_EQ(wave.Read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "RIFF");
}

TEST_F(CFileWaveTest, ConvertingReadInUnevenPiecesGivesTheWholeConversion) {
    const WAVEFORMATEX src = MakePcmFormat(44100, 16, 2);
    const WAVEFORMATEX dst = MakePcmFormat(8000, 16, 1);
    const auto sound = MakeSignal(src, 20000);
    CFileWave wave;
    OpenWave(wave, SimpleWave(src, AsString(sound)));
    wave.SetDstFormat(dst);
    wave.SetConvert(TRUE);
    // Conv turns the source byte length into the converted length. The reference covers target
    // frames 0 to nLen/2, because each mono 16-bit frame is 2 bytes.
    const ULONGLONG nLen = Conv(sound.size(), src, dst);
    EXPECT_EQ(wave.GetDataLength(), nLen);
    EXPECT_EQ(wave.GetFileSize(), nLen + 44);
    EXPECT_FALSE(wave.IsSameFormat());
    const auto expected = ReferenceConvert(sound, src, dst, 0, static_cast<LONGLONG>(nLen / 2));
    // Pieces of 1001 bytes end halfway through 16-bit frames, yet the joined output must match the
    // reference byte for byte.
    EXPECT_TRUE(ReadAll(wave, 1001) == expected) << "odd pieces start inside target frames";
    wave.Seek64(0, CFile::begin);
    EXPECT_TRUE(ReadAll(wave, 65536) == expected);
}

TEST_F(CFileWaveTest, NormalizingReadOfSixteenBitSound) {
    CFileWave wave;
    OpenWave(wave, SimpleWave(MakePcmFormat(8000, 16, 1), Samples16({10000, -20000, 0, 10000})));
    wave.SetNormalization(TRUE, 100);
    std::vector<BYTE> buf(8);
    ASSERT_EQ(wave.Read(buf.data(), 8), 8u);
    EXPECT_EQ(At16(buf, 0), 10000) << "not scaled before the scan";
    // The scan finds a minimum of -20000 and a maximum of 10000, and it leaves the read position
    // at 0.
    wave.ScanForNormalization();
    ASSERT_TRUE(wave.IsNormalizationReady());
    EXPECT_EQ(wave.GetSoundPosition(), 0u);
    ASSERT_EQ(wave.Read(buf.data(), 8), 8u);
    // The results fit moving the midpoint, -5000, to zero and stretching the half-span of 15000 to
    // nearly full scale. That takes 10000 to 32764 and -20000 to -32765.
    EXPECT_EQ(At16(buf, 0), 32764);
    EXPECT_EQ(At16(buf, 2), -32765);
    // From an odd position the first byte is half a sample, left as read.
    wave.Seek64(5, CFile::begin);
    ASSERT_EQ(wave.Read(buf.data(), 3), 3u);
    EXPECT_EQ(buf[0], 0x00);  // high byte of the sample 0
    EXPECT_EQ(At16(buf, 1), 32764);
    // Turned off, reads are plain again.
    wave.SetNormalization(FALSE, 100);
    wave.Seek64(0, CFile::begin);
    ASSERT_EQ(wave.Read(buf.data(), 2), 2u);
    EXPECT_EQ(At16(buf, 0), 10000);
}

TEST_F(CFileWaveTest, NormalizingReadOfEightBitSoundAndOfConstantSound) {
    CFileWave wave;
    OpenWave(wave, SimpleWave(MakePcmFormat(8000, 8, 1), std::string{char(100), char(150), char(125)}));
    wave.SetNormalization(TRUE, 100);
    wave.ScanForNormalization();
    // 8-bit samples are scanned in 16-bit units: (100-128)×256 = -7168 and (150-128)×256 = 5632.
    EXPECT_EQ(wave.GetScanMinimum(), -7168);
    EXPECT_EQ(wave.GetScanMaximum(), 5632);
    BYTE buf[3];
    ASSERT_EQ(wave.Read(buf, 3), 3u);
    // The extremes go to 0 and 255. The sample 125 sits exactly on the midpoint, -768, so it lands
    // on the 8-bit centre, 128.
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 255);
    EXPECT_EQ(buf[2], 128);

    CFileWave flat;
    OpenWave(flat, SimpleWave(MakePcmFormat(8000, 16, 1), Samples16({77, 77, 77})));
    flat.SetNormalization(TRUE, 100);
    flat.ScanForNormalization();
    // Constant sound has no span to stretch, so normalization is not ready and reads come back
    // unchanged.
    EXPECT_FALSE(flat.IsNormalizationReady());
    std::vector<BYTE> out(6);
    ASSERT_EQ(flat.Read(out.data(), 6), 6u);
    EXPECT_EQ(At16(out, 4), 77);
}

TEST_F(CFileWaveTest, ScanShowsProgressAndWaitCursorAndRestoresTheMode) {
    RecordingProgress progress;
    InstallScanProgress(&progress);
    FakeClock clock;
    // The progress hook and the clock are both process-wide, so they are removed as soon as the
    // scan ends.
    SetClockForTesting(&clock);
    const WAVEFORMATEX wf = MakePcmFormat(44100, 16, 2);
    CFileWave wave;
    OpenWave(wave, SimpleWave(wf, AsString(MakeSignal(wf, 10000)) + "x"));  // odd size: the odd byte is not scanned
    wave.SetDataRelative(FALSE);
    wave.ScanForNormalization();
    SetClockForTesting(nullptr);
    InstallScanProgress(nullptr);
    ASSERT_GE(progress.m_shown.size(), 2u);
    // 10000 stereo 16-bit frames make 40000 bytes to go at first, and the count ends at 0.
    EXPECT_EQ(progress.m_shown.front(), 40000u);
    EXPECT_EQ(progress.m_shown.back(), 0u);
    // The wait cursor goes on once and off once.
    EXPECT_EQ(progress.m_cursor, (std::vector<BOOL>{TRUE, FALSE}));
    EXPECT_TRUE(wave.IsNormalizationReady());
    // Data-relative was off before the scan and is off again.
    EXPECT_EQ(wave.Seek64(0, CFile::begin), 0u);
    char riff[4];
    wave.Read(riff, 4);
    EXPECT_EQ(std::string(riff, 4), "RIFF");
}

TEST_F(CFileWaveTest, ModifiedStateFollowsChangesAndNormalizationSetting) {
    CountingObserver observer;
    InstallModifiedObserver(&observer);
    CFileWave wave;
    OpenWave(wave, SimpleWave(MakePcmFormat(8000, 8, 1), "abcd"));
    EXPECT_FALSE(wave.IsModified());
    wave.SetNormalization(TRUE, 90);
    EXPECT_TRUE(wave.IsModified()) << "normalization differs from the save point";
    wave.SetModified(FALSE);
    EXPECT_FALSE(wave.IsModified());
    EXPECT_EQ(observer.m_nCalls, 1);
    // Each SetModified that changes the state notifies the observer once.
    wave.SetModified(TRUE);
    EXPECT_TRUE(wave.IsModified());
    EXPECT_EQ(observer.m_nCalls, 2);
    wave.SetModified(TRUE);
    EXPECT_EQ(observer.m_nCalls, 2) << "no change, no notice";
    InstallModifiedObserver(nullptr);
    wave.Close();
    EXPECT_FALSE(wave.IsModified()) << "nothing open, no data";
    EXPECT_EQ(wave.GetPercent(), 100);
}

TEST_F(CFileWaveTest, TakeOverWaveAndAttachedHandles) {
    const WAVEFORMATEX wf = MakePcmFormat(22050, 8, 1);
    CFileWave opened;
    OpenWave(opened, SimpleWave(wf, "0123456789"));
    opened.SetNormalization(TRUE, 50);
    opened.Seek64(3, CFile::begin);
    CFileWave app;
    // TakeOverWave takes the file and its source format but neither the read position nor the
    // normalization setting. The new owner starts at 0 with normalization off.
    app.TakeOverWave(opened);
    WAVEFORMATEX got{};
    app.GetSrcFormat(&got);
    EXPECT_TRUE(SameFormat(got, wf));
    EXPECT_EQ(app.GetSoundPosition(), 0u);
    EXPECT_FALSE(app.GetNormalize());
    char buf[10];
    EXPECT_EQ(app.Read(buf, 10), 10u);
    EXPECT_EQ(std::string(buf, 10), "0123456789");

    // The document validates a file its framework opened, then lets go.
    CFile64 framework;
    const std::string path = m_dir.File("fw.wav");
    WriteFileBytes(path, SimpleWave(wf, "ab"));
    ASSERT_TRUE(framework.Open(path, CFile::modeRead));
    {
        CFileWave check;
        // AttachHandle borrows the framework object's open file. DetachHandle gives it back before
        // the checking object is destroyed, so the file stays open.
        check.AttachHandle(framework);
        EXPECT_EQ(check.ReadHeader(), 0);
        EXPECT_EQ(check.GetFilePath(), path);
        check.DetachHandle();
    }
    // The 46 bytes are the 44-byte header plus 2 data bytes.
    EXPECT_EQ(framework.GetLength64(), 46u) << "the handle outlives the checking object";
}
