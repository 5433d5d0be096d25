// Closing the main window while a record job runs, in process: the
// application started with a job, the real job runner and document over
// the real work file, and a transport that records a sound board's blocks
// into it and whose device closes at once or later. The job ends as an
// interrupted one and saves; a recording that was neither saved nor kept is
// discarded only when the user says so, and without a window nothing asks.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/FrameCommands.h"
#include "app/JobRunner.h"
#include "app/SoundCardTransport.h"
#include "app/VocaryxDoc.h"
#include "app/VocaryxView.h"
#include "platform/loop/MessageLoop.h"
#include "schedule/Log.h"
#include "settings/RegCache.h"
#include "settings/Settings.h"
#include "storage/WaveHeader.h"
#include "tests/app/AppFakes.h"
#include "tests/platform/Watchdog.h"
#include "tests/storage/WrkFileFixture.h"
#include "tests/support/TempDir.h"

namespace {

const WAVEFORMATEX k8Mono16 = MakePcmFormat(8000, 16, 1);
constexpr DWORD kBlockBytes = 1600;
constexpr DWORD kBlocks = 5;

// Records a sound board's blocks into the application's work file as Record
// starts; Stop finishes the recording, and the input device closes then or,
// with m_bClosesLater, when the test closes it (the sound card's two steps).
class CFakeRecorder final : public ITransportEngine, public IJobTransport {
public:
    CFakeRecorder(CVocaryxApp& app, CVocaryxView& view) : m_app(app), m_view(view) {}

    void StartRecording() override {
        WrkFile& wf = m_app.WorkFile();
        wf.ResetRecording();
        // Events of the last half second, as the blocks arrived.
        const DWORD dwStart = GetTickCount() - 600;
        vxtest::Event start = vxtest::BoardStart(dwStart, k8Mono16);
        bool bStored = wf.WriteEvent(&start.Head());
        for (DWORD n = 1; n <= kBlocks; ++n) {
            vxtest::Event block =
                vxtest::BoardBlock(dwStart + 100 * n, k8Mono16, n, vxtest::Ramp(kBlockBytes, n));
            bStored = wf.WriteEvent(&block.Head()) && bStored;
        }
        EXPECT_TRUE(bStored);
        m_view.m_bRecording = TRUE;
    }
    void Stop() override {
        if (!m_view.m_bRecording) return;
        m_app.WorkFile().FinishRecording();
        m_view.m_bRecording = FALSE;
        m_bDeviceOpen = m_bClosesLater;
    }
    void StartPlaying() override {}
    void PauseOrContinue() override {}
    void TakeDriverBlocks() override {}
    void AcknowledgeBlocks() override {}
    BOOL IsOutputOpen() override { return FALSE; }
    void RestartAt(ULONGLONG) override {}
    LONG LastPlayedPeak() override { return 0; }
    bool IsDeviceOpen() override { return m_bDeviceOpen; }

    bool m_bClosesLater = false;
    bool m_bDeviceOpen = false;

private:
    CVocaryxApp& m_app;
    CVocaryxView& m_view;
};

// The runner and the recorder around the view, as the program attaches its own.
class CJobParts final : public IViewAttachment {
public:
    void Attach(CVocaryxApp& app, CVocaryxView& view) override {
        m_pView = &view;
        m_pRecorder = std::make_unique<CFakeRecorder>(app, view);
        m_pRunner = std::make_unique<CJobRunner>(app, view, *app.Document(), *m_pRecorder, *m_pRecorder);
        view.SetEngine(m_pRecorder.get());
        view.SetJobRunner(m_pRunner.get());
    }
    void Detach() override {
        if (m_pView == nullptr) return;
        m_pView->SetJobRunner(nullptr);
        m_pView->SetEngine(&m_pView->Audio());
        m_pRunner.reset();
        m_pRecorder.reset();
        m_pView = nullptr;
    }
    bool IsIdle() override { return m_pRunner == nullptr || m_pRunner->IsIdle(); }

    CFakeRecorder& Recorder() { return *m_pRecorder; }
    CJobRunner& Runner() { return *m_pRunner; }

private:
    CVocaryxView* m_pView = nullptr;
    std::unique_ptr<CFakeRecorder> m_pRecorder;
    std::unique_ptr<CJobRunner> m_pRunner;
};

enum class Save { Saved, Kept, Lost };
enum class Ending { CloseNow, CloseLater, Timer };

struct CloseCase {
    const char* pszName;
    bool bDisplay;
    Ending eEnding;
    Save eSave;
    // The answer to "Save changes to ...?", when it is asked.
    int nAnswer;
    bool bAsked;
    bool bEnds;
};

void PrintTo(const CloseCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class JobCloseTest : public testing::TestWithParam<CloseCase> {
protected:
    JobCloseTest() : m_installed(m_app.host) { m_app.host.SetLogWriter(&m_logWriter); }
    ~JobCloseTest() override {
        // The settings are written back at shutdown: no folder of the test's
        // but the one that exists stays in them.
        if (m_app.pApp) m_app.App().Settings().strTmpDir = m_tmp;
    }

    // Starts `vocaryx OUT /Record /T:60` (OUT in a folder of its own) and
    // its job; bDisplay: with a window.
    void StartJob(bool bDisplay) {
        std::filesystem::create_directories(m_tmp);
        std::filesystem::create_directories(m_outFolder);
        {
            CRegCache key;
            key.Open(HKEY_CURRENT_USER, "Software\\Zarvelle\\Vocaryx", TRUE, FALSE);
            key.Set("TmpDir", REG_SZ, 0, m_tmp);
            key.Flush();
        }
        m_app.bHeadless = !bDisplay;
        m_app.host.m_bDisplay = bDisplay;
        m_app.system.m_currentDir = m_dir.Path();
        m_app.App().SetViewAttachment(&m_parts);
        ASSERT_TRUE(m_app.Start({m_out.c_str(), "/Record", "/T:60"}));
        m_parts.Runner().OnStart();
        ASSERT_TRUE(m_app.App().Job().bRunning) << Log();
        EXPECT_FALSE(Quits()) << "start-up";
    }
    // The save at the job's end fails: its folder is gone. bKeepFails: so is
    // the folder for temporary files that would keep the recording.
    void SavesFail(bool bKeepFails) {
        std::filesystem::remove_all(m_outFolder);
        if (bKeepFails) m_app.App().Settings().strTmpDir = m_dir.File("gone");
    }
    // WM_QUIT posted: the program ends. What else is queued (the start
    // message, refreshes) is dropped: the test drives the runner itself.
    static bool Quits() {
        MSG msg{};
        bool bQuit = false;
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) bQuit = bQuit || msg.message == WM_QUIT;
        return bQuit;
    }
    // The program's log: types and texts, one entry a line.
    static std::string Log() {
        CRegCache log;
        log.Open(HKEY_CURRENT_USER, kLogKey, TRUE, FALSE);
        std::string all;
        log.Rewind();
        while (const RegValue* pValue = log.Next()) {
            const std::optional<LogEntry> entry = ParseLogEntry(*pValue, nullptr);
            if (entry) all += std::string(1, entry->chType) + ": " + *entry->pText + "\n";
        }
        return all;
    }
    // The WAVE files (the recording saved or kept) in folder.
    static std::vector<std::string> Waves(const std::string& folder) {
        std::vector<std::string> waves;
        if (!std::filesystem::is_directory(folder)) return waves;
        for (const auto& item : std::filesystem::directory_iterator(folder)) {
            const std::string ext = item.path().extension().string();
            if (ext == ".wav" || ext == ".WAV") waves.push_back(item.path().string());
        }
        return waves;
    }
    // The sound of a saved WAVE file.
    static std::size_t SoundBytes(const std::string& path) {
        const std::string bytes = vxtest::ReadFileBytes(path);
        return bytes.size() < 44 ? 0 : bytes.size() - 44;
    }
    std::vector<std::string> Questions() {
        std::vector<std::string> questions;
        for (const std::string& text : m_app.host.BoxTexts()) {
            if (text.rfind("Save changes to", 0) == 0) questions.push_back(text);
        }
        return questions;
    }

    vxtest::Watchdog m_watchdog;
    vxtest::TempDir m_dir;
    const std::string m_tmp = m_dir.File("tmp");
    const std::string m_outFolder = m_dir.File("out");
    const std::string m_out = m_outFolder + "/take.wav";
    vxtest::CallLog m_calls;
    CJobParts m_parts;
    vxtest::CAppUnderTest m_app{m_calls};
    CLogWriter m_logWriter;
    CScopedHostServices m_installed;
};

const CloseCase kCloseCases[] = {
    {"SavedDeviceClosesAtOnce", true, Ending::CloseNow, Save::Saved, 0, false, true},
    {"SavedDeviceClosesLater", true, Ending::CloseLater, Save::Saved, 0, false, true},
    {"KeptDeviceClosesLater", true, Ending::CloseLater, Save::Kept, 0, false, true},
    {"LostAtOnceAnsweredNo", true, Ending::CloseNow, Save::Lost, IDNO, true, true},
    {"LostLaterAnsweredNo", true, Ending::CloseLater, Save::Lost, IDNO, true, true},
    {"LostLaterAnsweredCancel", true, Ending::CloseLater, Save::Lost, IDCANCEL, true, false},
    {"LostLaterAnsweredYes", true, Ending::CloseLater, Save::Lost, IDYES, true, true},
    {"LostAtTheStopTime", true, Ending::Timer, Save::Lost, IDCANCEL, true, false},
    {"LostHeadless", false, Ending::Timer, Save::Lost, IDCANCEL, false, true},
};

}  // namespace

// The window closes (or the stop time comes) while the job records: the job
// ends, interrupted when closed, and saves where it said or keeps the
// recording in the folder for temporary files. Only a recording that went
// nowhere is asked about before the program ends, and only with a window:
// No discards it, Yes saves it where the user chooses, Cancel keeps the
// window open with the recording.
TEST_P(JobCloseTest, EndsAskingOnlyBeforeARecordingIsLost) {
    const CloseCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartJob(c.bDisplay));
    m_parts.Recorder().m_bClosesLater = c.eEnding == Ending::CloseLater;
    if (c.eSave != Save::Saved) SavesFail(c.eSave == Save::Lost);
    const std::string chosen = m_dir.File("chosen.wav");
    m_app.host.m_savePath = chosen;
    if (c.nAnswer != 0) m_app.host.m_boxes.QueueAnswer(c.nAnswer);

    bool bEnds = false;
    if (c.eEnding == Ending::Timer) {
        m_parts.Runner().OnJobTimer();
    } else {
        bEnds = MayCloseFrame(m_app.App());
        EXPECT_NE(bEnds, c.eEnding == Ending::CloseLater) << "the window waits only for a device still closing";
        if (c.eEnding == Ending::CloseLater) {
            EXPECT_TRUE(m_app.App().Job().Runs());
            EXPECT_FALSE(Quits());
            m_parts.Recorder().m_bDeviceOpen = false;
            m_parts.Runner().EndJob();
        }
    }
    bEnds = Quits() || bEnds;
    EXPECT_FALSE(m_app.App().Job().Runs());
    EXPECT_EQ(bEnds, c.bEnds);
    EXPECT_EQ(m_app.App().ExitCode(), c.eSave == Save::Saved ? 0 : 1) << "a job whose save failed failed";
    EXPECT_EQ(Questions().size(), c.bAsked ? 1u : 0u) << testing::PrintToString(m_app.host.BoxTexts());
    if (c.eEnding != Ending::Timer) {
        EXPECT_NE(Log().find("I: Job interrupted by user"), std::string::npos) << Log();
    }

    const std::size_t nSound = kBlocks * kBlockBytes;
    std::vector<std::string> where;
    switch (c.eSave) {
        case Save::Saved:
            where = Waves(m_outFolder);
            break;
        case Save::Kept:
            where = Waves(m_tmp);
            EXPECT_NE(Log().find("it is saved as " + (where.empty() ? "?" : where[0])), std::string::npos) << Log();
            break;
        case Save::Lost:
            EXPECT_TRUE(Waves(m_tmp).empty());
            if (c.nAnswer == IDYES) where = Waves(m_dir.Path());
            break;
    }
    if (c.eSave != Save::Lost || c.nAnswer == IDYES) {
        ASSERT_EQ(where.size(), 1u) << Log();
        EXPECT_EQ(SoundBytes(where[0]), nSound) << where[0];
    }
    // A window kept open still holds the recording, unsaved.
    if (!c.bEnds) {
        EXPECT_TRUE(m_app.App().Document()->IsModified());
        EXPECT_EQ(m_app.App().WorkFile().GetDataLength(), nSound);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, JobCloseTest, testing::ValuesIn(kCloseCases),
                         [](const testing::TestParamInfo<CloseCase>& info) { return info.param.pszName; });
