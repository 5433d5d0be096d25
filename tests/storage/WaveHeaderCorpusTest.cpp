// Malformed and unusual headers, each kept as a case: ReadHeader must give
// its result without crashing, hanging or reading outside its buffers.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/base/FaultInjection.h"
#include "storage/CFileWave.h"
#include "tests/storage/WaveBytes.h"
#include "tests/support/TempDir.h"

using namespace vxtest;

namespace {

// One header case: its bytes, the value ReadHeader must return, and the data offset and size,
// which are checked only when that value is 0.
struct CorpusCase {
    const char* pszName;
    std::string bytes;
    // The corpus expects 0 for a usable header, 1 for the malformed ones, and 2 for the float (3)
    // and extensible (0xFFFE) format tags.
    int nResult;
    DWORD dwDataOffset = 0;
    DWORD dwDataSize = 0;
};

// Every field is set directly, so fields may disagree with each other, for example a byte rate
// that is not rate times block align.
WAVEFORMATEX Fmt(WORD tag, WORD ch, DWORD rate, DWORD avg, WORD align, WORD bits) {
    WAVEFORMATEX wf{};
    wf.wFormatTag = tag;
    wf.nChannels = ch;
    wf.nSamplesPerSec = rate;
    wf.nAvgBytesPerSec = avg;
    wf.nBlockAlign = align;
    wf.wBitsPerSample = bits;
    return wf;
}

// Shared pieces: a 16-bit stereo format, 400 sound bytes, and its fmt chunk of 8 header bytes plus
// a 16-byte body.
const WAVEFORMATEX kCd = MakePcmFormat(44100, 16, 2);
const std::string kSound(400, '\x11');
const std::string kFmt = Chunk("fmt ", FmtBody(kCd));

std::vector<CorpusCase> Corpus() {
    // Offsets count from the file start: 12 RIFF bytes, 24 of fmt and 8 of data header give 44. An
    // 18- or 40-byte fmt moves this to 46 or 68. LIST (12) and fact (12) also give 68, and 3 junk
    // bytes plus a pad byte give 56. A RIFF size past the file's end still reads, while one that
    // stops before or inside the data chunk fails.
    return {
        {"plain", SimpleWave(kCd, kSound), 0, 44, 400},
        {"fmt of 18 bytes", Riff(Chunk("fmt ", FmtBody(kCd) + Le16(0)) + Chunk("data", kSound)), 0, 46, 400},
        {"fmt of 40 bytes", Riff(Chunk("fmt ", FmtBody(kCd) + std::string(24, '\x7f')) + Chunk("data", kSound)), 0, 68,
         400},
        {"other chunks skipped", Riff(Chunk("LIST", "abcd") + kFmt + Chunk("fact", "1234") + Chunk("data", kSound)), 0,
         68, 400},
        {"odd chunk with pad byte", Riff(kFmt + Chunk("junk", "abc") + std::string(1, '\0') + Chunk("data", kSound)), 0, 56, 400},
        {"odd chunk without pad byte", Riff(kFmt + Chunk("junk", "abc") + Chunk("data", kSound)), 1},
        {"data before fmt", Riff(Chunk("data", kSound) + kFmt), 1},
        {"no fmt at all", Riff(Chunk("data", kSound)), 1},
        {"no data chunk", Riff(kFmt + Chunk("LIST", "abcd")), 1},
        {"data size beyond the file", Riff(kFmt + Chunk("data", kSound, 401)), 1},
        {"huge chunk size", Riff(kFmt + Chunk("LIST", "abcd", 0xFFFFFFFF) + Chunk("data", kSound)), 1},
        {"zero chunk size", Riff(kFmt + Chunk("LIST", "", 0) + Chunk("data", kSound)), 1},
        {"zero data size", Riff(kFmt + Chunk("data", "", 0)), 1},
        {"RIFF size larger than the file", Riff(kFmt + Chunk("data", kSound), 100000), 0, 44, 400},
        {"RIFF size near 4 GB", Riff(kFmt + Chunk("data", kSound), 0xFFFFFFFF), 0, 44, 400},
        {"RIFF size ends before data", Riff(kFmt + Chunk("data", kSound), 4 + 24), 1},
        {"RIFF size cuts the data chunk", Riff(kFmt + Chunk("data", kSound), 4 + 24 + 8 + 399), 1},
        {"RIFF size 0", Riff(kFmt + Chunk("data", kSound), 0), 1},
        {"RIFF size 4", Riff(kFmt + Chunk("data", kSound), 4), 1},
        {"empty file", "", 1},
        {"11 bytes", std::string("RIFF\x04\0\0\0WAV", 11), 1},
        {"only the RIFF header", Riff(""), 1},
        {"truncated in fmt", Riff(kFmt + Chunk("data", kSound)).substr(0, 30), 1},
        {"truncated in a chunk header", Riff(kFmt).substr(0, 40) + "da", 1},
        {"not RIFF", "RIFX" + SimpleWave(kCd, kSound).substr(4), 1},
        {"not WAVE", "RIFF" + Le32(412) + "AVI " + kFmt + Chunk("data", kSound), 1},
        {"IEEE float", SimpleWave(Fmt(3, 2, 44100, 352800, 8, 32), kSound), 2},
        {"extensible", SimpleWave(Fmt(0xFFFE, 2, 44100, 176400, 4, 16), kSound), 2},
        {"0 channels", SimpleWave(Fmt(1, 0, 44100, 0, 0, 16), kSound), 1},
        {"65535 channels", SimpleWave(Fmt(1, 65535, 8000, 8000u * 65534, 65534, 8), kSound), 1},
        {"33 channels", SimpleWave(Fmt(1, 33, 8000, 8000 * 33, 33, 8), kSound), 1},
        {"32 channels", SimpleWave(Fmt(1, 32, 8000, 8000 * 32, 32, 8), kSound), 0, 44, 400},
        {"rate 0", SimpleWave(Fmt(1, 2, 0, 0, 4, 16), kSound), 1},
        {"24 bits", SimpleWave(Fmt(1, 2, 44100, 264600, 6, 24), kSound), 1},
        {"12 bits", SimpleWave(Fmt(1, 1, 44100, 88200, 2, 12), kSound), 1},
        {"0 bits", SimpleWave(Fmt(1, 1, 44100, 0, 0, 0), kSound), 1},
        {"8-bit stereo with block align 1", SimpleWave(Fmt(1, 2, 22050, 22050, 1, 8), kSound), 1},
        {"byte rate wrong", SimpleWave(Fmt(1, 2, 44100, 176401, 4, 16), kSound), 1},
        // 4 * 1,073,741,825 wraps to 4 in 32 bits.
        {"byte rate matching only after wrapping", SimpleWave(Fmt(1, 2, 1073741825u, 4, 4, 16), kSound), 1},
    };
}

}  // namespace

// Each case overwrites the same file and is read through a new CFileWave. The case name is
// attached to any failure.
TEST(WaveHeaderCorpus, EveryCaseGivesItsResult) {
    TempDir dir;
    for (const CorpusCase& c : Corpus()) {
        const std::string path = dir.File("case.wav");
        WriteFileBytes(path, c.bytes);
        CFileWave wave;
        ASSERT_TRUE(wave.Open(path, CFile::modeRead | CFile::shareDenyWrite)) << c.pszName;
        EXPECT_EQ(wave.ReadHeader(), c.nResult) << c.pszName;
        // Offset and size are compared only for a result of 0.
        if (c.nResult == 0) {
            EXPECT_EQ(wave.GetDataOffset(), c.dwDataOffset) << c.pszName;
            EXPECT_EQ(wave.GetDataSize(), c.dwDataSize) << c.pszName;
        }
    }
}

// The header describes 400 bytes, but the file is extended to exactly 2^32 bytes, one more than a
// 32-bit size can hold, and ReadHeader must return 1.
TEST(WaveHeaderCorpus, FileOf4GBIsInvalidEvenWithAGoodHeader) {
    TempDir dir;
    const std::string path = dir.File("big.wav");
    WriteFileBytes(path, SimpleWave(kCd, kSound));
    {
        // The inner scope ends this CFile64 before CFileWave opens the same path.
        CFile64 file;
        ASSERT_TRUE(file.Open(path, CFile::modeReadWrite));
        file.SetLength64(1ull << 32);
    }
    CFileWave wave;
    ASSERT_TRUE(wave.Open(path, CFile::modeRead));
    EXPECT_EQ(wave.ReadHeader(), 1);
}

TEST(WaveHeaderCorpus, ManySmallChunksAreWalkedInFewReads) {
    // 100,000 chunks of one byte and its pad byte before "fmt " and "data":
    // the walk reads the header in pieces, not a seek and a read per chunk,
    // and chunks that straddle two pieces read whole.
    TempDir dir;
    // Each junk chunk is 8 header bytes, 1 body byte and 1 pad byte. That is 10 bytes, so 100,000
    // of them take 1,000,000 bytes.
    std::string chunks;
    for (int i = 0; i < 100000; ++i) chunks += Chunk("junk", "x") + std::string(1, '\0');
    const std::string path = dir.File("chunky.wav");
    WriteFileBytes(path, Riff(chunks + kFmt + Chunk("data", kSound)));
    CFileWave wave;
    ASSERT_TRUE(wave.Open(path, CFile::modeRead | CFile::shareDenyWrite));
    // Plain read always fails, and pread fails once 64 calls have passed. ReadHeader therefore
    // succeeds only if it reads the whole header with at most 64 pread calls.
    platform::ScopedFaults faults;
    platform::InjectFault("read", EIO, platform::FaultMode::Always);
    platform::InjectFault("pread", EIO, platform::FaultMode::Always, 64);
    EXPECT_EQ(wave.ReadHeader(), 0);
    // 12 bytes of RIFF header, 1,000,000 of junk, 24 of fmt and 8 of data header.
    EXPECT_EQ(wave.GetDataOffset(), 12 + 1000000 + 24 + 8);
    EXPECT_EQ(wave.GetDataSize(), 400u);
}
