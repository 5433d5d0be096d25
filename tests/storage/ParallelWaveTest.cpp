/*
 * Tests for CopyWaveSound and ScanWaveSound, which let several workers read one opened CFileWave
 * through its handle. The sound is converted and normalized as the file's own sequential Read
 * would do it. Each pass case opens the same file twice: once read straight through as the
 * reference, and once handed to the workers. The workers' output, written at an offset into a temp
 * file, must match the reference byte for byte. Error cases use injected OS faults to check that a
 * worker's failure reaches the caller as a CFileException naming the right file. A derived file
 * that cannot be shared by handle is refused.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/base/ErrorCodes.h"
#include "platform/base/FaultInjection.h"
#include "platform/files/FileException.h"
#include "shell/MyException.h"
#include "storage/ParallelWave.h"
#include "tests/storage/ConvTestSupport.h"
#include "tests/storage/WaveBytes.h"
#include "tests/support/TempDir.h"

using namespace vxtest;

namespace {

// Worker count passed to every parallel call.
constexpr int kWorkers = 3;

// One pass: the source format written to the file, the optional target format, and the
// normalization percentage.
struct PassCase {
    WAVEFORMATEX src;
    WAVEFORMATEX dst;  // wFormatTag 0: handed out as it is
    int nPercent;      // 0: not normalized
};

// Readable test names: "44100/16/2 -> 22050/8/1, 100%".
void PrintTo(const PassCase& c, std::ostream* os) {
    *os << c.src.nSamplesPerSec << '/' << c.src.wBitsPerSample << '/' << c.src.nChannels << " -> ";
    // A zeroed target has no format tag, and Open leaves such a file unconverted.
    if (c.dst.wFormatTag == 0) {
        *os << "as is";
    } else {
        *os << c.dst.nSamplesPerSec << '/' << c.dst.wBitsPerSample << '/' << c.dst.nChannels;
    }
    *os << ", " << c.nPercent << '%';
}

class ParallelWaveTest : public ::testing::TestWithParam<PassCase> {
protected:
    // Writes MakeSignal's sound (seed 7) as a plain WAVE file and returns its path. Every call
    // reuses the same name.
    std::string WriteWave(const WAVEFORMATEX& wf, std::size_t nFrames) {
        const auto sound = MakeSignal(wf, nFrames, 7);
        const std::string path = m_dir.File("in.wav");
        WriteFileBytes(path, SimpleWave(wf, std::string(sound.begin(), sound.end())));
        return path;
    }
    // The target format is set before conversion is switched on. Normalization is only switched on
    // for a positive percentage.
    static void Open(CFileWave& wave, const std::string& path, const PassCase& c) {
        ASSERT_TRUE(wave.Open(path, CFile::modeRead | CFile::shareDenyWrite));
        ASSERT_EQ(wave.ReadHeader(), 0);
        if (c.dst.wFormatTag != 0) {
            wave.SetDstFormat(c.dst);
            wave.SetConvert(TRUE);
        }
        if (c.nPercent > 0) wave.SetNormalization(TRUE, c.nPercent);
    }
    // In whole frames: a normalizing read leaves a sample split between two
    // reads alone.
    static std::vector<BYTE> ReadAll(CFileWave& wave) {
        // The buffer is sized by GetDataLength, the length as handed out after any conversion.
        // Reads of at most 4000 bytes stop early on a 0 return, and the result keeps only what was
        // read.
        std::vector<BYTE> out(wave.GetDataLength());
        std::size_t nDone = 0;
        while (nDone < out.size()) {
            const auto nWant = static_cast<UINT>(std::min<std::size_t>(4000, out.size() - nDone));
            const UINT n = wave.Read(out.data() + nDone, nWant);
            if (n == 0) break;
            nDone += n;
        }
        out.resize(nDone);
        return out;
    }

    TempDir m_dir;
};

}  // namespace

// The sound that the workers write, piece by piece and out of order, is
// what one reader hands out from start to end; the spread scan finds the
// same range and so the same factors.
TEST_P(ParallelWaveTest, WorkersWriteWhatOneSequentialReadHandsOut) {
    const PassCase& c = GetParam();
    // Eight seconds plus 13 frames, so the length is not a round number of any piece.
    const std::string path = WriteWave(c.src, 8 * c.src.nSamplesPerSec + 13);

    CFileWave one;
    Open(one, path, c);
    // The sequential reader scans for itself, so its extremes and factors are the reference for
    // the spread scan.
    if (c.nPercent > 0) one.ScanForNormalization();
    const auto expected = ReadAll(one);
    ASSERT_EQ(expected.size(), one.GetDataLength());

    CFileWave wave;
    Open(wave, path, c);
    if (c.nPercent > 0) {
        ScanWaveSound(wave, kWorkers);
        EXPECT_EQ(wave.GetScanMinimum(), one.GetScanMinimum());
        EXPECT_EQ(wave.GetScanMaximum(), one.GetScanMaximum());
        ASSERT_TRUE(wave.IsNormalizationReady());
        EXPECT_EQ(wave.GetNormFactors().nMultiplier, one.GetNormFactors().nMultiplier);
    }
    CFile64 dest;
    ASSERT_EQ(dest.CreateTempFile(m_dir.Path(), "out", ".tmp", FALSE), ERROR_SUCCESS);
    // The sound is written from byte 7 of the destination, so the file ends 7 bytes past the
    // expected length and the comparison starts there.
    CopyWaveSound(wave, dest, 7, wave.GetDataLength(), kWorkers);
    dest.Close();
    // The test expects CreateTempFile to have named its file out1.tmp in the test's directory.
    const std::string written = ReadFileBytes(m_dir.File("out1.tmp"));
    ASSERT_EQ(written.size(), expected.size() + 7);
    EXPECT_TRUE(written.compare(7, std::string::npos, std::string(expected.begin(), expected.end())) == 0);
    // The shared handle is still the file's own, and its reads still work.
    EXPECT_TRUE(wave.IsOpen());
    // Seeking to the start and reading again checks that the workers' reads left the file's own
    // position and reads usable.
    wave.Seek64(0, CFile::begin);
    EXPECT_EQ(ReadAll(wave), expected);
}

// The cases cover downward and upward conversion with and without normalization, and unconverted
// files at 150 % and 80 %.
INSTANTIATE_TEST_SUITE_P(
    Passes, ParallelWaveTest,
    ::testing::Values(PassCase{MakePcmFormat(44100, 16, 2), MakePcmFormat(22050, 8, 1), 0},
                      PassCase{MakePcmFormat(22050, 8, 1), MakePcmFormat(44100, 16, 2), 100},
                      PassCase{MakePcmFormat(44100, 16, 2), WAVEFORMATEX{}, 150},
                      PassCase{MakePcmFormat(44100, 16, 2), MakePcmFormat(8000, 16, 1), 100},
                      PassCase{MakePcmFormat(8000, 8, 1), WAVEFORMATEX{}, 80}));

class ParallelWaveErrorTest : public ::testing::Test {
protected:
    // Five seconds of 44100 Hz 16-bit stereo, 882000 bytes of sound, opened for reading. Each test
    // also gets a fresh destination file.
    void SetUp() override {
        const WAVEFORMATEX wf = MakePcmFormat(44100, 16, 2);
        const auto sound = MakeSignal(wf, 5 * 44100, 3);
        std::string bytes = SimpleWave(wf, std::string(sound.begin(), sound.end()));
        m_path = m_dir.File("in.wav");
        WriteFileBytes(m_path, bytes);
        ASSERT_TRUE(m_wave.Open(m_path, CFile::modeRead | CFile::shareDenyWrite));
        ASSERT_EQ(m_wave.ReadHeader(), 0);
        ASSERT_EQ(m_dest.CreateTempFile(m_dir.Path(), "out", ".tmp", TRUE), ERROR_SUCCESS);
    }
    // The error that the call raised, with every worker stopped.
    template <typename F>
    static CFileException Raised(F call) {
        try {
            call();
        } catch (const CFileException& e) {
            return e;
        }
        ADD_FAILURE() << "no error raised";
        return CFileException();
    }

    TempDir m_dir;
    std::string m_path;
    CFileWave m_wave;
    CFile64 m_dest;
};

TEST_F(ParallelWaveErrorTest, FullDiskOnAnyWorkerIsRaisedOnTheCaller) {
    platform::ScopedFaults faults;
    // The last argument lets that many calls through first. Here the second pwrite fails once with
    // ENOSPC, and the caller must see ERROR_DISK_FULL with the destination's path.
    platform::InjectFault("pwrite", ENOSPC, platform::FaultMode::Once, 1);
    const auto e = Raised([&] { CopyWaveSound(m_wave, m_dest, 44, m_wave.GetDataLength(), kWorkers); });
    EXPECT_EQ(e.m_lOsError, static_cast<LONG>(ERROR_DISK_FULL));
    EXPECT_EQ(e.m_strFileName, m_dest.GetFilePath());
}

TEST_F(ParallelWaveErrorTest, FailedWriteBackIsRaisedOnTheCaller) {
    platform::ScopedFaults faults;
    // A failing write-back call (EIO) surfaces as ERROR_IO_DEVICE on the caller, again naming the
    // destination.
    platform::InjectFault("sync_file_range", EIO);
    const auto e = Raised([&] { CopyWaveSound(m_wave, m_dest, 44, m_wave.GetDataLength(), kWorkers); });
    EXPECT_EQ(e.m_lOsError, static_cast<LONG>(ERROR_IO_DEVICE));
    EXPECT_EQ(e.m_strFileName, m_dest.GetFilePath());
}

TEST_F(ParallelWaveErrorTest, ReadErrorsStopTheCopyAndTheScan) {
    platform::ScopedFaults faults;
    // The first piece reads well, every later one fails.
    platform::InjectFault("pread", EIO, platform::FaultMode::Always, 1);
    auto e = Raised([&] { CopyWaveSound(m_wave, m_dest, 44, m_wave.GetDataLength(), kWorkers); });
    EXPECT_EQ(e.m_strFileName, m_path);
    // Faults are cleared so the second injection counts its passed calls afresh.
    platform::ClearFaults();
    // The scan needs normalization switched on. When it fails, it must leave the factors not
    // ready.
    m_wave.SetNormalization(TRUE, 100);
    platform::InjectFault("pread", EIO, platform::FaultMode::Always, 1);
    e = Raised([&] { ScanWaveSound(m_wave, kWorkers); });
    EXPECT_EQ(e.m_strFileName, m_path);
    EXPECT_FALSE(m_wave.IsNormalizationReady());
}

TEST_F(ParallelWaveErrorTest, SoundShorterThanItsHeaderSaysEndsTheCopyWithAnError) {
    // Cut the file in the middle of its sound; the header still claims all.
    const std::string bytes = ReadFileBytes(m_path);
    // The file is cut to half its bytes while its header still claims the full sound. The copy
    // then ends with ERROR_HANDLE_EOF naming the source.
    WriteFileBytes(m_path, bytes.substr(0, bytes.size() / 2));
    const auto e = Raised([&] { CopyWaveSound(m_wave, m_dest, 44, m_wave.GetDataLength(), kWorkers); });
    EXPECT_EQ(e.m_lOsError, static_cast<LONG>(ERROR_HANDLE_EOF));
    EXPECT_EQ(e.m_strFileName, m_path);
}

// A file whose reads come from elsewhere than its handle and that makes no
// readers of its own cannot be shared by handle: an internal error, not a
// wrong copy.
TEST_F(ParallelWaveErrorTest, DerivedFileIsRefused) {
    // It takes the source format directly and reports a different runtime class name. It borrows
    // m_wave's handle through AttachHandle and gives it back through DetachHandle.
    class CDerivedWave : public CFileWave {
    public:
        CDerivedWave() { m_wfSrc = MakePcmFormat(44100, 16, 2); }
        const char* GetRuntimeClass() const override { return "WrkFile"; }
    };
    CDerivedWave derived;
    derived.AttachHandle(m_wave);
    // The refusal is a CMyException, not a CFileException, since no file operation failed.
    EXPECT_THROW(CopyWaveSound(derived, m_dest, 44, 1000, kWorkers), CMyException);
    EXPECT_THROW(ScanWaveSound(derived, kWorkers), CMyException);
    derived.DetachHandle();
}
