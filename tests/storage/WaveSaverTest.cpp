// Saving a WAVE file: the part and format written, the size limits, and a
// target that survives every failure of the save.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/base/FaultInjection.h"
#include "platform/loop/MessageBox.h"
#include "tests/support/FakeMessageBoxHost.h"
#include "shell/StringTable.h"
#include "storage/OpenWave.h"
#include "storage/SampleConverter.h"
#include "storage/WaveSaver.h"
#include "tests/storage/ConvTestSupport.h"
#include "tests/storage/WaveBytes.h"
#include "tests/support/TempDir.h"
#include "tests/support/FakeMessageBoxHost.h"

using namespace vxtest;

namespace {

const WAVEFORMATEX k22Mono8 = MakePcmFormat(22050, 8, 1);
const WAVEFORMATEX k44Stereo16 = MakePcmFormat(44100, 16, 2);
const WAVEFORMATEX k8Mono16 = MakePcmFormat(8000, 16, 1);
// Put at the target before a save that must not happen or must fail, and compared afterwards to
// show the target was left alone.
const std::string kOldBytes = "the user's old file";

// Gives each test a temporary folder, fake message boxes that record each box shown, the host
// passed to every save, and the CFileWave saved from.
class WaveSaverTest : public ::testing::Test {
protected:
    // Writes nFrames of a test signal in wf to in.wav and returns its path. Every call overwrites
    // the same file.
    std::string WriteInput(const WAVEFORMATEX& wf, std::size_t nFrames, const std::string& extra = {}) {
        const auto sound = MakeSignal(wf, nFrames, 3);
        const std::string path = m_dir.File("in.wav");
        const std::string plain = SimpleWave(wf, std::string(sound.begin(), sound.end()));
        // Extra chunks go after the data chunk, inside the RIFF size.
        WriteFileBytes(path, extra.empty() ? plain : Riff(plain.substr(12) + extra));
        return path;
    }
    void OpenInput(const std::string& path) {
        // OpenWaveForReading returns an empty string on success. An ASSERT inside this void helper
        // ends only the helper, not the test.
        ASSERT_EQ(OpenWaveForReading(m_wave, path), "");
    }
    void SetOutput(const WAVEFORMATEX& wf) {
        m_wave.SetDstFormat(wf);
        m_wave.SetConvert(TRUE);
    }
    // The source's reads of [nStart, nStart + nCount) in the output format.
    std::string ReadSource(ULONGLONG nStart, ULONGLONG nCount) {
        std::string out(nCount, '\0');
        m_wave.Seek64(static_cast<LONGLONG>(nStart), CFile::begin);
        std::size_t nDone = 0;
        // The loop reads pieces of at most 65,536 bytes and stops at a read of 0. The resize below
        // then makes a short source give a shorter string instead of trailing zeros.
        while (nDone < nCount) {
            const UINT n = m_wave.Read(out.data() + nDone, static_cast<UINT>(std::min<std::size_t>(65536, nCount - nDone)));
            if (n == 0) break;
            nDone += n;
        }
        out.resize(nDone);
        return out;
    }
    BOOL Save(const SaveRequest& req) { return SaveWaveFile(m_wave, req, m_host); }
    SaveRequest Request(const std::string& name) {
        SaveRequest req;
        req.path = m_dir.File(name);
        // Every request from this helper saves from an opened file.
        req.bOpenedFile = TRUE;
        return req;
    }
    // What is in the folder besides the named files (and TempDir's home).
    std::vector<std::string> Leftovers(std::initializer_list<std::string> known) {
        std::vector<std::string> left;
        // Collects entries that are neither listed nor "home", so a temporary file left by a save
        // shows up.
        for (const auto& e : std::filesystem::directory_iterator(m_dir.Path())) {
            const std::string name = e.path().filename().string();
            if (name != "home" && std::find(known.begin(), known.end(), name) == known.end()) left.push_back(name);
        }
        return left;
    }

    TempDir m_dir;
    ScopedFakeMessageBoxes m_boxes;
    CReporterSaveHost m_host;
    CFileWave m_wave;
};

// The data chunk of a written file, checked to be the program's layout.
std::string DataOf(const std::string& file, const WAVEFORMATEX& wf) {
    EXPECT_GE(file.size(), 44u);
    if (file.size() < 44) return {};
    // The first 44 bytes must equal the header SimpleWave builds for wf with the same data length,
    // so another layout or a wrong size field fails the check. The remainder is returned as the
    // data.
    EXPECT_EQ(file.substr(0, 44), SimpleWave(wf, std::string(file.size() - 44, '\0')).substr(0, 44));
    return file.substr(44);
}

// 22,050 Hz 8-bit mono is 22,050 bytes a second and 44,100 Hz 16-bit stereo is 176,400, so source
// and output positions differ by a factor of 8. 44,100 source bytes are 352,800 output bytes.
struct SelectionCase {
    const char* pszName;
    WAVEFORMATEX out;
    LONGLONG llStart, llLength;  // source bytes
    ULONGLONG nWantStart, nWantLength;  // output bytes
};

class SaveSelection : public WaveSaverTest, public ::testing::WithParamInterface<SelectionCase> {};

}  // namespace

// 10 s of 22,050 Hz 8-bit mono from second 2, as itself and converted.
TEST_P(SaveSelection, WritesExactlyTheSelectedBytes) {
    const SelectionCase& c = GetParam();
    OpenInput(WriteInput(k22Mono8, 22050 * 13));
    SetOutput(c.out);
    SaveRequest req = Request("sel.wav");
    req.llSelStart = c.llStart;
    req.llSelLength = c.llLength;
    ASSERT_TRUE(Save(req));
    const std::string data = DataOf(ReadFileBytes(req.path), c.out);
    EXPECT_EQ(data.size(), c.nWantLength);
    // The saved data is compared with what the source reads over the same output range. Conversion
    // is checked against the source's own output, not against fixed samples.
    EXPECT_TRUE(data == ReadSource(c.nWantStart, c.nWantLength));
    // A save that succeeds must show no box at all.
    EXPECT_TRUE(m_boxes.Host().Boxes().empty());
}

// PastTheEnd starts at second 10 of the 13-second input (220,500 source bytes, 1,764,000 output
// bytes). The saved length is therefore 2,293,200 - 1,764,000 = 529,200 bytes, the last 3 seconds.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveSelection,
    ::testing::Values(SelectionCase{"SameFormat", k22Mono8, 44100, 220500, 44100, 220500},
                      SelectionCase{"To44kStereo16", k44Stereo16, 44100, 220500, 352800, 1764000},
                      // A right mark beyond the end saves up to the end.
                      SelectionCase{"PastTheEnd", k44Stereo16, 220500, 1000000, 1764000, 22050 * 13 * 8 - 1764000}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(WaveSaverTest, UnchangedOpenedFileIsCopiedByteForByte) {
    // The LIST chunk after the data must reappear in the copy, so an opened file saved in its own
    // format is copied as it stands, not rebuilt from header and data.
    const std::string in = WriteInput(k8Mono16, 4000, Chunk("LIST", "INFOtext"));
    OpenInput(in);
    SetOutput(k8Mono16);
    const SaveRequest req = Request("copy.wav");
    ASSERT_TRUE(Save(req));
    EXPECT_EQ(ReadFileBytes(req.path), ReadFileBytes(in));
}

TEST_F(WaveSaverTest, SavingTheOpenedFileOverItselfReplacesItWhole) {
    const std::string in = WriteInput(k44Stereo16, 30000);
    OpenInput(in);
    SetOutput(k8Mono16);
    // The expected data is read before the save, because the save replaces the very file m_wave
    // reads from.
    const std::string want = ReadSource(0, m_wave.GetDataLength());
    SaveRequest req = Request("in.wav");
    ASSERT_TRUE(Save(req));
    EXPECT_TRUE(DataOf(ReadFileBytes(in), k8Mono16) == want);
    // Only in.wav may remain, so no temporary file of the save is left.
    EXPECT_EQ(Leftovers({"in.wav"}), std::vector<std::string>{});
}

TEST_F(WaveSaverTest, NormalizedSaveReachesThePeakAskedFor) {
    // A quiet 16-bit sine: its peak is far below full scale.
    OpenInput(WriteInput(k8Mono16, 8000));
    SetOutput(k8Mono16);
    m_wave.SetNormalization(TRUE, 90);
    const SaveRequest req = Request("norm.wav");
    ASSERT_TRUE(Save(req));
    const std::string data = DataOf(ReadFileBytes(req.path), k8Mono16);
    int nPeak = 0;
    // Decodes little-endian signed 16-bit samples. The i + 1 bound ignores a trailing odd byte.
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        const auto v = static_cast<std::int16_t>(static_cast<BYTE>(data[i]) | (static_cast<BYTE>(data[i + 1]) << 8));
        nPeak = std::max(nPeak, std::abs(static_cast<int>(v)));
    }
    // 90% of 32,767 is 29,490. The peak may be off by up to 400.
    EXPECT_NEAR(nPeak, 32767 * 90 / 100, 400);
}

TEST(SaveSize, LimitsOfTheWaveFormat) {
    // For a new file the 44-byte header is added. 2,147,483,603 + 44 = 2^31 - 1 still fits, one
    // byte more needs the large-file question, and 4,294,967,251 + 44 = 2^32 - 1 is the last size
    // allowed.
    EXPECT_EQ(CheckSaveSize(2147483603ull, FALSE), SaveSize::Fits);
    EXPECT_EQ(CheckSaveSize(2147483604ull, FALSE), SaveSize::Large);
    EXPECT_EQ(CheckSaveSize(4294967251ull, FALSE), SaveSize::Large);
    EXPECT_EQ(CheckSaveSize(4294967252ull, FALSE), SaveSize::TooLarge);
    // A plain copy is the opened file itself: its size has no header added.
    EXPECT_EQ(CheckSaveSize(2147483647ull, TRUE), SaveSize::Fits);
    // For a copy the limits are 2^31 - 1 and 2^32 - 1 themselves.
    EXPECT_EQ(CheckSaveSize(4294967295ull, TRUE), SaveSize::Large);
}

// Sparse inputs: 8-bit mono at 22,050 Hz becomes eight times as many bytes
// at 44,100 Hz 16-bit stereo, so nothing large is ever written.
class LargeSave : public WaveSaverTest {
protected:
    void OpenSparse(ULONGLONG nDataBytes) {
        const std::string path = m_dir.File("in.wav");
        const auto n = static_cast<std::uint32_t>(nDataBytes);
        // The header claims n data bytes. The RIFF size 36 + n covers "WAVE", the 24-byte fmt
        // chunk, the 8-byte data header and n. resize_file then makes the length match without
        // writing any sound.
        WriteFileBytes(path, Riff(Chunk("fmt ", FmtBody(k22Mono8)) + "data" + Le32(n), 36 + n));
        std::filesystem::resize_file(path, 44 + nDataBytes);
        OpenInput(path);
        SetOutput(k44Stereo16);
        // out.wav holds kOldBytes so each test can check that the target was not touched.
        WriteFileBytes(m_dir.File("out.wav"), kOldBytes);
    }
};

TEST_F(LargeSave, DecliningTheTwoGigabyteQuestionWritesNothing) {
    // 300,000,000 × 8 = 2,400,000,000 bytes, above 2^31 - 1 but below 2^32 - 1, so the save asks
    // first.
    OpenSparse(300000000);  // 2.4 GB out
    // The queued answer cancels the question the save asks.
    m_boxes.Host().QueueAnswer(IDCANCEL);
    EXPECT_FALSE(Save(Request("out.wav")));
    const auto boxes = m_boxes.Host().Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, LoadString(IDS_LARGER_THAN_2GB));
    // The question must offer OK and Cancel.
    EXPECT_EQ(boxes[0].nType & MB_TYPEMASK, static_cast<UINT>(MB_OKCANCEL));
    EXPECT_TRUE(ReadFileBytes(m_dir.File("out.wav")) == kOldBytes);
    EXPECT_EQ(Leftovers({"in.wav", "out.wav"}), std::vector<std::string>{});
}

TEST_F(LargeSave, AboveFourGigabytesIsRefusedWithoutAQuestion) {
    // 600,000,000 × 8 = 4,800,000,000 bytes is above 2^32 - 1, so only the refusal box appears.
    OpenSparse(600000000);  // 4.8 GB out
    EXPECT_FALSE(Save(Request("out.wav")));
    const auto boxes = m_boxes.Host().Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, LoadString(IDS_TOO_LARGE_FOR_WAVE));
    EXPECT_TRUE(ReadFileBytes(m_dir.File("out.wav")) == kOldBytes);
    EXPECT_EQ(Leftovers({"in.wav", "out.wav"}), std::vector<std::string>{});
}

// The call to fail, the errno it fails with, and how many calls of it pass before the failure.
struct FailureCase {
    const char* pszCall;
    int nErrno;
    unsigned nSkip;
};

class FailedSave : public WaveSaverTest, public ::testing::WithParamInterface<FailureCase> {};

// Whatever fails, the old file is whole, no temporary file is left, the
// source still reads and the failure is told once.
TEST_P(FailedSave, LeavesTheOldFileAndTheSourceWhole) {
    const FailureCase& c = GetParam();
    OpenInput(WriteInput(k44Stereo16, 200000));
    SetOutput(k22Mono8);
    // The expected data is taken before any fault, so both the retry's output and the source's
    // later reads are compared with the same bytes.
    const std::string want = ReadSource(0, m_wave.GetDataLength());
    WriteFileBytes(m_dir.File("out.wav"), kOldBytes);
    {
        platform::ScopedFaults faults;
        // The injection lives only in this block, so the retry further down runs without faults.
        platform::InjectFault(c.pszCall, c.nErrno, platform::FaultMode::Once, c.nSkip);
        EXPECT_FALSE(Save(Request("out.wav")));
    }
    EXPECT_EQ(m_boxes.Host().Boxes().size(), 1u);
    EXPECT_TRUE(ReadFileBytes(m_dir.File("out.wav")) == kOldBytes);
    EXPECT_EQ(Leftovers({"in.wav", "out.wav"}), std::vector<std::string>{});
    EXPECT_TRUE(ReadSource(0, m_wave.GetDataLength()) == want);
    // And the same save then succeeds.
    EXPECT_TRUE(Save(Request("out.wav")));
    EXPECT_TRUE(DataOf(ReadFileBytes(m_dir.File("out.wav")), k22Mono8) == want);
}

// pwrite with skip 1 lets the first write through and fails the next one. The other cases fail the
// first write, sync, rename or open.
INSTANTIATE_TEST_SUITE_P(Calls, FailedSave,
                         ::testing::Values(FailureCase{"pwrite", ENOSPC, 0}, FailureCase{"pwrite", EIO, 1},
                                           FailureCase{"fdatasync", EIO, 0}, FailureCase{"rename", EACCES, 0},
                                           FailureCase{"open", EACCES, 0}),
                         [](const auto& info) {
                             // The name joins the call and its skip, which keeps the two pwrite
                             // cases apart (pwrite_0, pwrite_1).
                             return std::string(info.param.pszCall) + "_" + std::to_string(info.param.nSkip);
                         });

TEST_F(WaveSaverTest, SourceShorterThanItsHeaderFailsAndKeepsTheOldFile) {
    const std::string in = WriteInput(k8Mono16, 40000);
    OpenInput(in);
    SetOutput(k8Mono16);
    // The header still claims 80,000 data bytes, those of 40,000 16-bit mono frames, but only
    // 30,000 remain.
    std::filesystem::resize_file(in, 44 + 30000);  // cut under the open file
    WriteFileBytes(m_dir.File("out.wav"), kOldBytes);
    SaveRequest req = Request("out.wav");
    req.llSelStart = 0;
    req.llSelLength = 80000;
    // Without bJob, the source running short fails the save, and the target keeps its old bytes.
    EXPECT_FALSE(Save(req));
    EXPECT_TRUE(ReadFileBytes(m_dir.File("out.wav")) == kOldBytes);
    EXPECT_EQ(Leftovers({"in.wav", "out.wav"}), std::vector<std::string>{});
}

// A job keeps what it wrote, and its header says how much that is.
TEST_F(WaveSaverTest, JobKeepsWhatAShortSourceGaveAsAValidFile) {
    const std::string in = WriteInput(k8Mono16, 40000);
    OpenInput(in);
    SetOutput(k8Mono16);
    // Only the 30,000 bytes that survive the cut are read, since those are all the job can keep.
    const std::string want = ReadSource(0, 30000);
    std::filesystem::resize_file(in, 44 + 30000);
    SaveRequest req = Request("out.wav");
    req.llSelLength = 80000;
    req.bJob = TRUE;
    req.bKeepPartial = TRUE;
    // The save still reports failure with a single box, even though it keeps a file.
    EXPECT_FALSE(Save(req));
    EXPECT_EQ(m_boxes.Host().Boxes().size(), 1u);
    EXPECT_TRUE(DataOf(ReadFileBytes(req.path), k8Mono16) == want);
    CFileWave check;
    EXPECT_EQ(OpenWaveForReading(check, req.path), "");
    // The kept file's header must count exactly the 30,000 bytes written.
    EXPECT_EQ(check.GetDataSize(), 30000u);
}

TEST_F(WaveSaverTest, JobKeepsWhatItWroteBeforeAWriteFailedAsAValidFile) {
    OpenInput(WriteInput(k8Mono16, 1500000));
    SetOutput(k8Mono16);
    SaveRequest req = Request("out.wav");
    // 3,000,000 bytes is the whole input of 1,500,000 16-bit mono frames.
    req.llSelLength = 3000000;
    req.bJob = TRUE;
    req.bKeepPartial = TRUE;
    {
        platform::ScopedFaults faults;
        // The header and the first piece are written, the second fails.
        platform::InjectFault("pwrite", ENOSPC, platform::FaultMode::Once, 2);
        EXPECT_FALSE(Save(req));
    }
    CFileWave check;
    ASSERT_EQ(OpenWaveForReading(check, req.path), "");
    EXPECT_GT(check.GetDataSize(), 0u);
    EXPECT_LT(check.GetDataSize(), 3000000u);
    // The file must end right after the data the header counts: 44 header bytes plus the data
    // size.
    EXPECT_EQ(check.GetLength64(), 44u + check.GetDataSize());
    // The kept data must be the source's leading bytes.
    EXPECT_TRUE(DataOf(ReadFileBytes(req.path), k8Mono16) == ReadSource(0, check.GetDataSize()));
}

// A target in a folder that does not exist is refused before anything is
// written, naming the folder.
TEST_F(WaveSaverTest, MissingFolderIsReportedAndWritesNothing) {
    OpenInput(WriteInput(k8Mono16, 1000));
    SetOutput(k8Mono16);
    SaveRequest req = Request("missing/out.wav");
    EXPECT_FALSE(Save(req));
    const auto boxes = m_boxes.Host().Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The text names the folder that should hold the target, not the target itself.
    EXPECT_EQ(boxes[0].text, "The folder " + m_dir.Path() + "/missing does not exist.") << boxes[0].text;
}
