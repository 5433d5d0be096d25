/*
 * Builds the driver transport, the job runner and a small adapter that passes the view's
 * sound-device engine hooks to the runner, then wires all three into the view. Attach creates the
 * transport first and gives it a device engine. It then builds the runner on top of the transport
 * and points the transport's job events back at the runner. Detach unhooks the view before it
 * destroys the runner and the transport. A termination signal goes to the runner once one exists;
 * before that, it posts a quit.
 */
#include "app/ProgramParts.h"

#include "app/DriverTransport.h"
#include "app/JobRunner.h"
#include "app/ViewAudio.h"
#include "app/VocaryxDoc.h"
#include "app/VocaryxView.h"
#include "platform/loop/MessageLoop.h"

// The sound-device engine's questions and notices, answered by the runner.
class CProgramParts::CEngineJobHooks final : public IEngineJobHooks {
public:
    explicit CEngineJobHooks(CJobRunner& runner) : m_runner(runner) {}
    BOOL IsJobStarting() override { return m_runner.IsJobStarting() ? TRUE : FALSE; }
    void SetJobFailed() override { m_runner.bJobFailed = 1; }
    void EndJob() override { m_runner.EndJob(); }
    void OnRecordingBegan(DWORD dwTick) override { m_runner.OnRecordingBegan(dwTick); }

private:
    CJobRunner& m_runner;
};

CProgramParts::CProgramParts() = default;

CProgramParts::~CProgramParts() { Detach(); }

void CProgramParts::Attach(CVocaryxApp& app, CVocaryxView& view) {
    m_pApp = &app;
    m_pView = &view;
    CVocaryxDoc& doc = *app.m_pDoc;
    m_pTransport = std::make_unique<CDriverTransport>(app, view, doc);
    // Playback and the sound card go to the view's own sound-device engine
    // unless another was given.
    m_pTransport->SetDeviceEngine(m_pDevices != nullptr ? m_pDevices : &view.Audio());
    // The runner takes the transport for two of its parameters, so the transport must already
    // exist; the transport learns of the runner only afterwards, through SetJobEvents.
    m_pRunner = std::make_unique<CJobRunner>(app, view, doc, *m_pTransport, *m_pTransport);
    m_pTransport->SetJobEvents(m_pRunner.get());
    m_pEngineHooks = std::make_unique<CEngineJobHooks>(*m_pRunner);
    view.Audio().SetJobHooks(m_pEngineHooks.get());
    view.Audio().Engine().SetRecordingLines(m_pLines);
    view.SetEngine(m_pTransport.get());
    view.SetJobRunner(m_pRunner.get());
}

// Returning early when nothing is attached makes the destructor's call harmless after an explicit
// Detach. The view's references are cleared before the objects they point at are destroyed, and
// the view falls back to its own sound-device engine.
void CProgramParts::Detach() {
    if (m_pView == nullptr) return;
    m_pView->SetJobRunner(nullptr);
    m_pView->Audio().SetJobHooks(nullptr);
    m_pView->Audio().Engine().SetRecordingLines(nullptr);
    m_pView->SetEngine(&m_pView->Audio());
    m_pEngineHooks.reset();
    m_pRunner.reset();
    m_pTransport.reset();
    m_pView = nullptr;
    m_pApp = nullptr;
}

// Before Attach, only the first signal posts a quit, because m_bSignalled is set in both branches.
// After Attach, every signal still reaches the runner.
void CProgramParts::OnTerminationSignal() {
    if (m_pRunner) {
        m_pRunner->OnTerminationSignal();
    } else if (!m_bSignalled) {
        // Before the view exists: start-up ends as soon as the loop runs.
        PostQuitMessage(m_pApp != nullptr ? m_pApp->m_nExitCode : 0);
    }
    m_bSignalled = true;
}
