// What the program puts around the main view once it exists: the transport
// (driver recording, and the sound-device engine when there is one) and the
// job runner, both working on the application's document and handed to the
// view. The application
// attaches them at start-up and detaches them at shutdown. Main thread only.
#pragma once

#include <memory>

#include "app/TerminalProgress.h"
#include "app/ViewInterfaces.h"
#include "app/VocaryxApp.h"

class CDriverTransport;
class CJobRunner;
class IRecordingLines;

class CTransportAndRunner final : public IViewAttachment, public IJobProgressSource {
public:
    CTransportAndRunner();
    ~CTransportAndRunner() override;
    CTransportAndRunner(const CTransportAndRunner&) = delete;
    CTransportAndRunner& operator=(const CTransportAndRunner&) = delete;

    // The sound-device engine, for playback and the sound card; set before
    // start-up. None: the view's own.
    void SetDeviceEngine(ITransportEngine* pDevices) { m_pDevices = pDevices; }
    // The sound card's recording lines for the view's engine; set before
    // start-up. None: sound-board recordings leave the card alone.
    void SetRecordingLines(IRecordingLines* pLines) { m_pLines = pLines; }

    void Attach(CVocaryxApp& app, CVocaryxView& view) override;
    void Detach() override;
    bool IsIdle() override;

    // SIGTERM or SIGINT, on the main thread: interrupts a running job, and
    // ends the program.
    void OnTerminationSignal();

    // Null before Attach and after Detach.
    CJobRunner* Runner() { return m_pRunner.get(); }

    // IJobProgressSource: the running job, for the terminal's progress line.
    bool SampleJobProgress(JobProgress* pProgress) override;
    JobEnding SampleJobEnding() override;
    // Told how the job ended as the parts are detached; null: nobody.
    void SetTerminalProgress(CTerminalProgress* pProgress) { m_pProgress = pProgress; }

private:
    class CEngineJobHooks;

    CVocaryxApp* m_pApp = nullptr;
    CVocaryxView* m_pView = nullptr;
    ITransportEngine* m_pDevices = nullptr;
    IRecordingLines* m_pLines = nullptr;
    bool m_bSignalled = false;
    CTerminalProgress* m_pProgress = nullptr;
    std::unique_ptr<CDriverTransport> m_pTransport;
    std::unique_ptr<CJobRunner> m_pRunner;
    std::unique_ptr<CEngineJobHooks> m_pEngineHooks;
};
