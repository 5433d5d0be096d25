/*
 * Builds and tears down the driver transport, the job runner and the engine hooks around the view.
 * Attach makes the transport first and then the runner on it. It gives the runner back to the
 * transport as its job events and hands all three to the view and its engine. Detach unlinks the
 * view before destroying them in reverse order, so the view points at none of them once they are
 * gone. The same object answers the terminal's progress samples from the application's job state
 * and document.
 */
#include "app/TransportAndRunner.h"

#include "app/DriverTransport.h"
#include "app/JobRunner.h"
#include "app/SoundCardTransport.h"
#include "app/VocaryxDoc.h"
#include "app/VocaryxView.h"
#include "platform/files/Path.h"
#include "platform/loop/MessageLoop.h"

// The sound-device engine's questions and notices, answered by the runner.
class CTransportAndRunner::CEngineJobHooks final : public IEngineJobHooks {
public:
    explicit CEngineJobHooks(CJobRunner& runner) : m_runner(runner) {}
    // The engine's interface takes a BOOL, so the runner's bool is converted.
    BOOL IsJobStarting() override { return m_runner.IsJobStarting() ? TRUE : FALSE; }
    void SetJobFailed() override { m_runner.SetJobFailed(); }
    void EndJob() override { m_runner.EndJob(); }
    void OnRecordingBegan(DWORD dwTick) override { m_runner.OnRecordingBegan(dwTick); }

private:
    CJobRunner& m_runner;
};

CTransportAndRunner::CTransportAndRunner() = default;

CTransportAndRunner::~CTransportAndRunner() { Detach(); }

void CTransportAndRunner::Attach(CVocaryxApp& app, CVocaryxView& view) {
    m_pApp = &app;
    m_pView = &view;
    // Attach needs the application's document to exist already.
    CVocaryxDoc& doc = *app.Document();
    // Playback and the sound card go to the view's own sound-device engine
    // unless another was given.
    ITransportEngine& devices = m_pDevices != nullptr ? *m_pDevices : static_cast<ITransportEngine&>(view.Audio());
    m_pTransport = std::make_unique<CDriverTransport>(app, view, doc, devices);
    m_pRunner = std::make_unique<CJobRunner>(app, view, doc, *m_pTransport, *m_pTransport);
    // Set after the runner exists, since the runner itself needed the transport to be made.
    m_pTransport->SetJobEvents(m_pRunner.get());
    m_pEngineHooks = std::make_unique<CEngineJobHooks>(*m_pRunner);
    view.Audio().SetJobHooks(m_pEngineHooks.get());
    view.Audio().Engine().SetRecordingLines(m_pLines);
    view.SetEngine(m_pTransport.get());
    view.SetJobRunner(m_pRunner.get());
}

void CTransportAndRunner::Detach() {
    // Before any Attach, or after a Detach, this does nothing; the destructor relies on that.
    if (m_pView == nullptr) return;
    // The end line goes out while the runner still exists, since SampleJobEnding returns a blank
    // ending once m_pRunner is null.
    if (m_pProgress) m_pProgress->OnJobEnding();
    m_pView->SetJobRunner(nullptr);
    m_pView->Audio().SetJobHooks(nullptr);
    m_pView->Audio().Engine().SetRecordingLines(nullptr);
    // The view goes back to its own engine before the transport is destroyed, so its engine
    // pointer never dangles.
    m_pView->SetEngine(&m_pView->Audio());
    m_pEngineHooks.reset();
    m_pRunner.reset();
    m_pTransport.reset();
    m_pView = nullptr;
    m_pApp = nullptr;
}

bool CTransportAndRunner::IsIdle() { return m_pRunner == nullptr || m_pRunner->IsIdle(); }

// With a runner, every signal goes to it. Before one exists, only the first signal posts a quit.
void CTransportAndRunner::OnTerminationSignal() {
    if (m_pRunner) {
        m_pRunner->OnTerminationSignal();
    } else if (!m_bSignalled) {
        // Before the view exists: start-up ends as soon as the loop runs.
        PostQuitMessage(m_pApp != nullptr ? m_pApp->ExitCode() : 0);
    }
    m_bSignalled = true;
}

namespace {

double SecondsOf(CFileWave& sound) {
    WAVEFORMATEX wf{};
    sound.GetFormat(&wf);
    // A zero byte rate gives 0 rather than a division by zero. 8,820,000 bytes at 176,400 bytes/s
    // is 50 s.
    return wf.nAvgBytesPerSec == 0 ? 0 : static_cast<double>(sound.GetDataLength()) / wf.nAvgBytesPerSec;
}

}  // namespace

bool CTransportAndRunner::SampleJobProgress(JobProgress* p) {
    // False before Attach, after Detach, and whenever the application's job is not running.
    if (m_pRunner == nullptr || m_pApp == nullptr || !m_pApp->Job().Runs()) return false;
    const JobState& job = m_pApp->Job();
    p->bRecord = job.params.bRecord != 0;
    p->dStopMoment = job.dStopMoment;
    if (p->bRecord) {
        CFileWave& sound = m_pApp->Document()->CurrentSound();
        p->dSoundSeconds = SecondsOf(sound);
        p->nBytes = sound.GetDataLength();
        // Only the lost seconds are kept; the count of lost messages is dropped.
        LONG nLostMessages = 0;
        float fLostSeconds = 0;
        m_pTransport->Channel().GetLostSound(&nLostMessages, &fLostSeconds);
        p->dLostSeconds = fLostSeconds;
    }
    return true;
}

JobEnding CTransportAndRunner::SampleJobEnding() {
    JobEnding o;
    if (m_pRunner == nullptr || m_pApp == nullptr) return o;
    const JobState& job = m_pApp->Job();
    o.bRecord = job.params.bRecord != 0;
    // A non-zero exit code counts as a failure even when the job state does not say failed.
    o.bFailed = job.bFailed != 0 || m_pApp->ExitCode() != 0;
    o.bInterrupted = job.bInterrupted != 0;
    // A record job's save makes the saved file the document's.
    const std::string& path = m_pApp->Document()->GetPathName();
    // A play job reports no saved file even when its document has a path.
    if (o.bRecord && !path.empty()) {
        o.savedPath = GetFullPathName(path);
        o.dSavedSeconds = SecondsOf(m_pApp->Document()->CurrentSound());
    }
    return o;
}
