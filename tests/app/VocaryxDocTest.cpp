// The document over a real work file and real WAVE files: opening with its
// messages, the unsaved-data question, the save flow and what a failed save
// must leave alone, and the append rules.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "app/RecentFileList.h"
#include "app/VocaryxDoc.h"
#include "platform/base/FaultInjection.h"
#include "settings/RegCache.h"
#include "settings/Settings.h"
#include "shell/StringTable.h"
#include "storage/OpenWave.h"
#include "tests/storage/WaveBytes.h"
#include "tests/storage/WrkFileFixture.h"
#include "ui/Markers.h"

using namespace vxtest;

namespace {

// 16-bit mono at 8 kHz is 16 000 bytes a second and 8-bit mono is 8000, and the tests below
// convert between the two.
const WAVEFORMATEX k8Mono16 = MakePcmFormat(8000, 16, 1);
const WAVEFORMATEX k8Mono8 = MakePcmFormat(8000, 8, 1);

// The view and the dialog as data: the dialog answers with the queued
// choice, or cancels when none is queued.
class FakeDocumentHost final : public IDocumentHost {
public:
    void StopPlayingAndRecording() override { ++m_nStops; }
    void ResetMarkersAndPosition() override { ++m_nResets; }
    void SetSavingProgress(ULONGLONG nRest) override { m_nLastProgress = nRest; }
    // Keeps the proposed path and the warning for the test, then answers with the queued choice or
    // returns false as a cancel; each queued answer is used once.
    bool ChooseSaveTarget(const std::string& folder, const std::string& name, const WAVEFORMATEX&, UINT nWarning,
                          SaveChoice* pChoice) override {
        m_proposed = folder + name;
        m_nWarning = nWarning;
        if (!m_bAnswer) return false;
        *pChoice = m_answer;
        m_bAnswer = false;
        return true;
    }
    void Answer(const std::string& path, const WAVEFORMATEX& wf = {}) {
        m_answer = SaveChoice{path, wf};
        m_bAnswer = true;
    }

    int m_nStops = 0;
    int m_nResets = 0;
    // Starts at 1, so a 0 afterwards shows that the document reported no bytes left.
    ULONGLONG m_nLastProgress = 1;
    std::string m_proposed;
    UINT m_nWarning = 0;

private:
    SaveChoice m_answer;
    bool m_bAnswer = false;
};

class VocaryxDocTest : public WrkFileFixture {
protected:
    void SetUp() override {
        WrkFileFixture::SetUp();
        // The document is built after the fixture's SetUp because it takes the work file m_wf from
        // it. TearDown resets it before the fixture's own TearDown runs.
        m_doc = std::make_unique<CVocaryxDoc>(m_opened, *m_wf, m_settings, m_recent, m_host);
    }
    void TearDown() override {
        m_doc.reset();
        WrkFileFixture::TearDown();
    }
    // 0.5 s of 8 kHz 16-bit mono from the sound board.
    std::vector<BYTE> Record() {
        // Starts the board at time 1000 and sends five 1600-byte blocks at steps of 100, which
        // makes 8000 bytes, or 0.5 s at 16 000 bytes a second. The returned bytes are what the
        // work file should then hold.
        std::vector<BYTE> all;
        EXPECT_TRUE(Send(BoardStart(1000, k8Mono16)));
        for (DWORD n = 1; n <= 5; ++n) {
            const auto block = Ramp(1600, n);
            all.insert(all.end(), block.begin(), block.end());
            EXPECT_TRUE(Send(BoardBlock(1000 + 100 * n, k8Mono16, n, block)));
        }
        Finish(1580);
        return all;
    }
    std::string WriteWave(const std::string& name, const WAVEFORMATEX& wf, const std::string& sound) {
        const std::string path = m_dir.File(name);
        WriteFileBytes(path, SimpleWave(wf, sound));
        return path;
    }
    static std::string Sound(std::size_t n, char c) { return std::string(n, c); }
    static std::string Bytes(const std::vector<BYTE>& v) { return std::string(v.begin(), v.end()); }

    CFileWave m_opened;
    CRegCache m_machineKey;
    CRegCache m_userKey;
    // Declared after both caches, which it is built on.
    CSettings m_settings{m_machineKey, m_userKey};
    CRecentFileList m_recent;
    FakeDocumentHost m_host;
    std::unique_ptr<CVocaryxDoc> m_doc;
};

struct OpenCase {
    const char* pszName;
    std::string bytes;  // written as the file; empty: no file at all
    const char* pszMessage;  // %s: the full path
};

class OpenInvalid : public VocaryxDocTest, public ::testing::WithParamInterface<OpenCase> {};

}  // namespace

TEST_P(OpenInvalid, ReportsItsMessageAndKeepsTheDocument) {
    const OpenCase& c = GetParam();
    const std::string good = WriteWave("good.wav", k8Mono16, Sound(800, '\x11'));
    // A good 800-byte file is opened first, so the test can show that a failed open leaves its
    // path, length and recent entry in place.
    ASSERT_TRUE(m_doc->OnFileOpen(good));
    const std::string bad = m_dir.File("bad.wav");
    if (!c.bytes.empty()) WriteFileBytes(bad, c.bytes);
    // Only the box from the failed open must count.
    m_boxes.Host().Clear();
    EXPECT_FALSE(m_doc->OnFileOpen(bad));
    const auto boxes = m_boxes.Host().Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    std::string want = c.pszMessage;
    want.replace(want.find("%s"), 2, bad);
    EXPECT_EQ(boxes[0].text, want);
    EXPECT_EQ(m_doc->m_strOpenError, boxes[0].text);
    EXPECT_EQ(m_doc->GetPathName(), good);
    EXPECT_EQ(m_opened.GetDataLength(), 800u);
    EXPECT_EQ(m_recent.Entries(), std::vector<std::string>{good});
}

// Float keeps the PCM format body but replaces its first two bytes, the format tag, with 3;
// Missing writes no file at all.
INSTANTIATE_TEST_SUITE_P(
    Files, OpenInvalid,
    ::testing::Values(OpenCase{"NotRiff", "not a wave file at all", "The file \"%s\" isn't a valid wave format."},
                      OpenCase{"Float", Riff(Chunk("fmt ", Le16(3) + FmtBody(k8Mono16).substr(2)) + Chunk("data", "abcd")),
                               "The file \"%s\" has an unsupported wave format (Only PCM is supported)."},
                      OpenCase{"Missing", "", "%s was not found."}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(VocaryxDocTest, SaveAsOfARecordingAdoptsTheNameAndCountsAsSaved) {
    const auto sound = Record();
    EXPECT_TRUE(m_doc->IsModified());
    EXPECT_EQ(m_doc->GetTitle(), "Untitled *");
    const std::string path = m_dir.File("take.wav");
    m_host.Answer(path);
    ASSERT_TRUE(m_doc->OnFileSaveAs());
    // The proposed name is "Untitled.WAV", and saving out of the work file carries the work-file
    // format warning.
    EXPECT_EQ(m_host.m_proposed.substr(m_host.m_proposed.rfind('/') + 1), "Untitled.WAV");
    EXPECT_EQ(m_host.m_nWarning, static_cast<UINT>(IDS_FORMAT_WARNING_WORKFILE));
    // The saved file is exactly a plain WAVE of the recorded bytes. The document then takes the
    // new name, counts as saved, reports 0 bytes left and adds the path to the recent list.
    EXPECT_TRUE(ReadFileBytes(path) == SimpleWave(k8Mono16, Bytes(sound)));
    EXPECT_EQ(m_doc->GetTitle(), path);
    EXPECT_FALSE(m_doc->IsModified());
    EXPECT_EQ(m_host.m_nLastProgress, 0u);
    EXPECT_EQ(m_recent.Entries(), std::vector<std::string>{path});
}

TEST_F(VocaryxDocTest, SaveSelectionWritesTheMarkedPartAndKeepsTheDocument) {
    const auto sound = Record();
    CMarkers markers;
    markers.ResetMarkers();
    // 0.1 s to 0.25 s of a 0.5 s sound is 0.15 s, which as 8-bit mono at 8000 bytes a second is
    // 1200 bytes.
    markers.SetMark(CMarkers::LEFT, 0, 0.5, 0.1);  // 800 frames in
    markers.SetMark(CMarkers::RIGHT, 0, 0.5, 0.25);
    const std::string path = m_dir.File("sel.wav");
    m_host.Answer(path, k8Mono8);
    ASSERT_TRUE(m_doc->OnFileSaveSelection(markers, 0.5));
    EXPECT_EQ(m_host.m_nWarning, 0u);
    CFileWave saved;
    ASSERT_EQ(OpenWaveForReading(saved, path), "");
    EXPECT_EQ(saved.GetDataSize(), 1200u);  // 0.15 s of 8-bit mono
    // A selection save puts the selection length back to kWholeSound and leaves the document's
    // title and the recent list alone.
    EXPECT_EQ(m_doc->m_llSelLength, kWholeSound);
    EXPECT_EQ(m_doc->GetTitle(), "Untitled *");
    EXPECT_TRUE(m_recent.Entries().empty());
}

// Saving over the opened file, by "Save" or by choosing its own name in
// "Save As", reads it whole before anything replaces it.
TEST_F(VocaryxDocTest, SaveAsOntoTheOpenedFileConvertsItWhole) {
    std::string sound;
    // 8000 bytes of 16-bit sound are 4000 frames, which become 4000 bytes as 8-bit.
    for (int i = 0; i < 8000; ++i) sound += static_cast<char>(i * 7);
    const std::string path = WriteWave("in.wav", k8Mono16, sound);
    ASSERT_TRUE(m_doc->OnFileOpen(path));
    m_opened.SetDstFormat(k8Mono8);
    m_opened.SetConvert(TRUE);
    // The wanted bytes are read from the start through the opened file's own conversion, and
    // conversion is turned off again before the save.
    std::string want(m_opened.GetDataLength(), '\0');
    m_opened.Seek64(0, CFile::begin);
    ASSERT_EQ(m_opened.Read(want.data(), static_cast<UINT>(want.size())), want.size());
    m_opened.SetConvert(FALSE);
    m_host.Answer(path, k8Mono8);
    ASSERT_TRUE(m_doc->OnFileSaveAs());
    EXPECT_TRUE(ReadFileBytes(path) == SimpleWave(k8Mono8, want));
    EXPECT_EQ(m_opened.GetDataLength(), 4000u);  // the document holds the new file
}

// Refusals and failures leave the user's file: the size question declined
// on the opened file itself, and a rename that fails.
TEST_F(VocaryxDocTest, FailedSaveOfTheOpenedFileLeavesIt) {
    const std::string path = m_dir.File("big.wav");
    const std::uint32_t nData = 2200000000u;  // sparse: 2.2 GB
    // The header declares 2.2 GB of data, more than 2^31 bytes, and resize_file grows the file to
    // that size without writing the sound.
    WriteFileBytes(path, Riff(Chunk("fmt ", FmtBody(k8Mono8)) + "data" + Le32(nData), 36 + nData));
    std::filesystem::resize_file(path, 44ull + nData);
    ASSERT_TRUE(m_doc->OnFileOpen(path));
    // Cancelling the size question must fail the save and leave the file's size, the path and the
    // opened length unchanged.
    m_boxes.Host().QueueAnswer(IDCANCEL);
    EXPECT_FALSE(m_doc->OnFileSave());
    EXPECT_EQ(m_boxes.Host().Boxes().back().text, LoadString(IDS_LARGER_THAN_2GB));
    EXPECT_EQ(std::filesystem::file_size(path), 44ull + nData);
    EXPECT_EQ(m_doc->GetPathName(), path);
    EXPECT_EQ(m_opened.GetDataLength(), nData);
}

TEST_F(VocaryxDocTest, FailedRenameLeavesTheOldFileAndTheRecording) {
    const std::string path = WriteWave("old.wav", k8Mono16, Sound(800, '\x22'));
    ASSERT_TRUE(m_doc->OnFileOpen(path));
    const std::string old = ReadFileBytes(path);
    const auto sound = Record();
    {
        // The rename fails with EACCES only inside this scope. Afterwards the old file, the
        // recorded work file, the modified flag and the opened file must all be as they were.
        platform::ScopedFaults faults;
        platform::InjectFault("rename", EACCES);
        EXPECT_FALSE(m_doc->OnFileSave());
    }
    EXPECT_EQ(ReadFileBytes(path), old);
    EXPECT_TRUE(ReadAll() == sound);
    EXPECT_TRUE(m_doc->IsModified());
    EXPECT_EQ(m_doc->GetPathName(), path);
    EXPECT_EQ(m_opened.GetDataLength(), 800u);
}

struct QuestionCase {
    const char* pszName;
    int nAnswer;  // 0: none queued, the box's default
    bool bAnswerDialog;
    BOOL bWantNew;
};

class UnsavedQuestion : public VocaryxDocTest, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(UnsavedQuestion, OnNewAsksAndActsOnTheAnswer) {
    const QuestionCase& c = GetParam();
    const auto sound = Record();
    if (c.nAnswer != 0) m_boxes.Host().QueueAnswer(c.nAnswer);
    const std::string path = m_dir.File("kept.wav");
    if (c.bAnswerDialog) m_host.Answer(path);
    // Every answer goes through the same Yes/No/Cancel question. A new document empties the work
    // file; any other outcome leaves the recording in place.
    EXPECT_EQ(m_doc->OnFileNew(), c.bWantNew);
    const auto boxes = m_boxes.Host().Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Save changes to Untitled?");
    EXPECT_EQ(boxes[0].nType & MB_TYPEMASK, static_cast<UINT>(MB_YESNOCANCEL));
    if (c.bWantNew) {
        EXPECT_EQ(m_wf->GetDataLength(), 0u);
        EXPECT_FALSE(m_doc->IsModified());
    } else {
        EXPECT_TRUE(ReadAll() == sound);
    }
    if (c.bAnswerDialog) {
        EXPECT_TRUE(ReadFileBytes(path) == SimpleWave(k8Mono16, Bytes(sound)));
    }
}

// Without a queued answer, the box takes its default, Yes. With no chooser answer the save is
// cancelled, so the command stops, just as in YesButNoName.
INSTANTIATE_TEST_SUITE_P(
    Answers, UnsavedQuestion,
    ::testing::Values(QuestionCase{"No", IDNO, false, TRUE}, QuestionCase{"Cancel", IDCANCEL, false, FALSE},
                      QuestionCase{"YesAndSaved", IDYES, true, TRUE},
                      // Yes with no dialog to answer (headless) stops the command.
                      QuestionCase{"YesButNoName", IDYES, false, FALSE},
                      QuestionCase{"DefaultIsYes", 0, false, FALSE}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(VocaryxDocTest, NoQuestionWithoutUnsavedDataOrWhenToldNotTo) {
    // With nothing recorded yet there is no question, and after recording, m_bNoPrompt alone keeps
    // the box away.
    EXPECT_TRUE(m_doc->OnFileNew());
    Record();
    m_doc->m_bNoPrompt = TRUE;
    EXPECT_TRUE(m_doc->OnFileNew());
    EXPECT_TRUE(m_boxes.Host().Boxes().empty());
}

struct AppendCase {
    const char* pszName;
    const char* pszMode;
    bool bRecorded;
    int nAnswer;  // queued for the question, if asked
    bool bWantQuestion;
    CVocaryxDoc::RecordStart want;
};

class AppendRules : public VocaryxDocTest, public ::testing::WithParamInterface<AppendCase> {};

TEST_P(AppendRules, DecideWhatANewRecordingDoes) {
    const AppendCase& c = GetParam();
    if (c.bRecorded) Record();
    m_settings.strAppendMode = c.pszMode;
    // An answer is queued every time, and the number of boxes shows whether the question was
    // asked.
    m_boxes.Host().QueueAnswer(c.nAnswer);
    EXPECT_EQ(m_doc->OnStartRecording(), c.want);
    const auto boxes = m_boxes.Host().Boxes();
    ASSERT_EQ(boxes.size(), c.bWantQuestion ? 1u : 0u);
    if (c.bWantQuestion) {
        EXPECT_EQ(boxes[0].text, "Are you sure you want to overwrite the previous record?");
    }
}

using RS = CVocaryxDoc::RecordStart;
// Mode "0" and any unknown mode start fresh without asking. Mode "1" asks only when there is
// unsaved data: Yes starts fresh, and No or Cancel stops. Mode "2" appends without asking.
INSTANTIATE_TEST_SUITE_P(
    Modes, AppendRules,
    ::testing::Values(AppendCase{"Zero", "0", true, IDYES, false, RS::Fresh},
                      AppendCase{"Unknown", "x", true, IDYES, false, RS::Fresh},
                      AppendCase{"AskYes", "1", true, IDYES, true, RS::Fresh},
                      AppendCase{"AskNo", "1", true, IDNO, true, RS::Cancel},
                      AppendCase{"AskCancel", "1", true, IDCANCEL, true, RS::Cancel},
                      AppendCase{"AskNothingUnsaved", "1", false, IDNO, false, RS::Fresh},
                      AppendCase{"Append", "2", true, IDNO, false, RS::Append}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST(RecentFileList, FiveEntriesNewestFirstThroughTheRegistry) {
    TempDir dir;
    CRecentFileList list;
    for (int n = 1; n <= 7; ++n) list.Add("/f" + std::to_string(n) + ".wav");
    // Seven adds keep the five newest. Adding /f4.wav again moves it to the front without making a
    // second copy, so /f3.wav stays fifth.
    list.Add("/f4.wav");
    const std::vector<std::string> want{"/f4.wav", "/f7.wav", "/f6.wav", "/f5.wav", "/f3.wav"};
    EXPECT_EQ(list.Entries(), want);
    {
        // The list is saved and flushed through its own cache in this scope, then a fresh list
        // reads it back through a new cache and must get the same order.
        CRegCache key;
        key.Open(HKEY_CURRENT_USER, kRecentFileKey, TRUE, FALSE);
        list.Save(key);
        key.Flush();
    }
    CRecentFileList loaded;
    CRegCache key;
    key.Open(HKEY_CURRENT_USER, kRecentFileKey, TRUE, FALSE);
    loaded.Load(key);
    EXPECT_EQ(loaded.Entries(), want);
}
