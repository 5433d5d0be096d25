// A finished recording read by several threads at once, each through a
// reader of its own (a save): every piece must be what the work file's own
// read gives there, whatever order the pieces are read in.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/loop/MessageBox.h"
#include "shell/MyException.h"
#include "storage/WaveSaver.h"
#include "tests/storage/ConvTestSupport.h"
#include "tests/storage/WrkFileFixture.h"

using namespace vxtest;

namespace {

const WAVEFORMATEX kBoard = MakePcmFormat(16000, 16, 2);
const WAVEFORMATEX kPlayed = MakePcmFormat(22050, 16, 1);
constexpr DWORD kSeconds = 60;

class WrkFileReaders : public WrkFileFixture {
protected:
    // A minute of board input, with played sound in another format (so it
    // waits for the conversion thread) over its middle: slices of one kind
    // and of both.
    void RecordMixed() {
        m_wf->SetRequestedFormat(kBoard);
        const auto in = MakeSignal(kBoard, kSeconds * 16000, 5);
        const auto out = MakeSignal(kPlayed, 20 * 22050, 6);
        const DWORD dwIn = kBoard.nAvgBytesPerSec / 10;
        const DWORD dwOut = kPlayed.nAvgBytesPerSec / 10;
        ASSERT_TRUE(Send(BoardStart(1000, kBoard)));
        DWORD nOut = 0;
        for (DWORD n = 1; n <= kSeconds * 10; ++n) {
            const DWORD T = 1000 + 100 * n;
            const std::vector<BYTE> block(in.begin() + (n - 1) * dwIn, in.begin() + n * dwIn);
            ASSERT_TRUE(Send(BoardBlock(T, kBoard, n, block, n == kSeconds * 10)));
            // Played sound from 20 s to 40 s: block m ends m - 1 and starts m.
            if (T > 21000 && nOut < out.size() / dwOut) {
                ++nOut;
                const std::vector<BYTE> played(out.begin() + (nOut - 1) * dwOut, out.begin() + nOut * dwOut);
                ASSERT_TRUE(Send(MakeEvent(0x203, T, kPlayed, 3, nOut, nOut - 1, nOut, played)));
            } else if (nOut == out.size() / dwOut) {
                ASSERT_TRUE(Send(MakeEvent(0x203, T, kPlayed, 3, 0, nOut, 0)));
                ++nOut;
            }
        }
        Finish(1000 + 100 * (kSeconds * 10 + 1));
    }
    // The work file's own reads of [nStart, nStart + nCount), normalized
    // when it is set up so, in steps of whole frames (a normalizing read
    // leaves a sample it holds only half of as it is).
    std::string ReadOwn(ULONGLONG nStart, ULONGLONG nCount) {
        std::string bytes(nCount, '\0');
        m_wf->Seek64(static_cast<LONGLONG>(nStart), CFile::begin);
        std::size_t nDone = 0;
        while (nDone < nCount) {
            const UINT n = m_wf->Read(bytes.data() + nDone, static_cast<UINT>(std::min<std::size_t>(70000, nCount - nDone)));
            if (n == 0) break;
            nDone += n;
        }
        bytes.resize(nDone);
        return bytes;
    }
    static std::string FileBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    CReporterSaveHost m_host;
};

struct ReadersCase {
    const char* pszName;
    bool bConvert;
    WAVEFORMATEX out;
    bool bMakeStereo;
    int nNormalize;              // percent; 0 for none
    LONGLONG llStart, llLength;  // source bytes; kWholeSound for all
};

class WrkFileSave : public WrkFileReaders, public ::testing::WithParamInterface<ReadersCase> {};

}  // namespace

TEST_P(WrkFileSave, SeveralWorkersWriteWhatOneReadGives) {
    const ReadersCase& c = GetParam();
    RecordMixed();
    m_wf->SetMakeStereo(c.bMakeStereo);
    if (c.bConvert) m_wf->SetDstFormat(c.out);
    m_wf->SetConvert(c.bConvert ? TRUE : FALSE);
    if (c.nNormalize != 0) m_wf->SetNormalization(TRUE, c.nNormalize);
    WAVEFORMATEX src{};
    WAVEFORMATEX out{};
    m_wf->GetSrcFormat(&src);
    m_wf->GetFormat(&out);
    ASSERT_TRUE(m_wf->CanReadInPieces());

    SaveRequest req;
    req.path = m_dir.File("out.wav");
    req.llSelStart = c.llStart;
    req.llSelLength = c.llLength;
    req.nWorkers = 4;
    ASSERT_TRUE(SaveWaveFile(*m_wf, req, m_host));

    ULONGLONG nStart = 0;
    ULONGLONG nCount = m_wf->GetDataLength();
    if (c.llLength != kWholeSound) {
        nStart = Conv(static_cast<ULONGLONG>(c.llStart), src, out);
        nCount = Conv(static_cast<ULONGLONG>(c.llLength), src, out);
    }
    // Several pieces for each worker, or the threads never meet.
    ASSERT_GT(nCount, 4u * 65536u);
    const std::string expected = ReadOwn(nStart, nCount);
    ASSERT_EQ(expected.size(), nCount);
    const std::string file = FileBytes(req.path);
    ASSERT_EQ(file.size(), 44 + nCount);
    EXPECT_TRUE(file.compare(44, std::string::npos, expected) == 0) << c.pszName;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrkFileSave,
    ::testing::Values(ReadersCase{"OwnFormat", false, {}, false, 0, 0, kWholeSound},
                      ReadersCase{"Converted", true, MakePcmFormat(8000, 8, 1), false, 0, 0, kWholeSound},
                      ReadersCase{"SplitStereo", true, MakePcmFormat(22050, 16, 2), true, 0, 0, kWholeSound},
                      ReadersCase{"Normalized", true, MakePcmFormat(11025, 16, 1), false, 80, 0, kWholeSound},
                      // Across the played stretch, starting and ending inside frames.
                      ReadersCase{"Selection", true, MakePcmFormat(44100, 16, 2), false, 0, 15 * 64000 + 6,
                                  30 * 64000 + 2}),
    [](const ::testing::TestParamInfo<ReadersCase>& info) { return std::string(info.param.pszName); });

TEST_F(WrkFileReaders, ReaderGivesTheSameBytesInAnyOrder) {
    // Backwards in odd steps across both fragments: a reader's marks must
    // never carry a place over to where it does not hold.
    RecordMixed();
    m_wf->SetDstFormat(MakePcmFormat(8000, 16, 1));
    m_wf->SetConvert(TRUE);
    const ULONGLONG nLength = m_wf->GetDataLength();
    const std::string expected = ReadOwn(0, nLength);
    ASSERT_EQ(expected.size(), nLength);
    auto reader = m_wf->MakeSoundReader();
    EXPECT_EQ(reader->GetDataLength(), nLength);
    std::string got(nLength, '\0');
    constexpr ULONGLONG kStep = 40001;
    for (ULONGLONG nEnd = nLength; nEnd > 0;) {
        const ULONGLONG nAt = nEnd > kStep ? nEnd - kStep : 0;
        reader->Seek64(static_cast<LONGLONG>(nAt), CFile::begin);
        ASSERT_EQ(reader->Read(got.data() + nAt, static_cast<UINT>(nEnd - nAt)), nEnd - nAt);
        nEnd = nAt;
    }
    EXPECT_TRUE(got == expected);
    reader->Seek64(0, CFile::end);
    EXPECT_EQ(reader->Read(got.data(), 100), 0u);
}

TEST_F(WrkFileReaders, NoReaderWhileRecording) {
    ASSERT_TRUE(Send(BoardStart(1000, kBoard)));
    EXPECT_FALSE(m_wf->CanReadInPieces());
    EXPECT_THROW(m_wf->MakeSoundReader(), CMyException);
}
