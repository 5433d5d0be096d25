// What the program puts around the main view once it exists: the document,
// the transport (driver recording, and the sound-device engine when there
// is one) and the job runner, each handed to the view. The application
// attaches them at start-up and detaches them at shutdown. Main thread only.
#pragma once

#include <memory>

#include "app/DocumentHost.h"
#include "app/RecentFileList.h"
#include "app/ViewInterfaces.h"
#include "app/VocaryxApp.h"

class CDriverTransport;
class CJobRunner;
class CVocaryxDoc;

class CProgramParts final : public IViewParts, private IDocumentHost, private IViewDocument {
public:
    CProgramParts();
    ~CProgramParts() override;
    CProgramParts(const CProgramParts&) = delete;
    CProgramParts& operator=(const CProgramParts&) = delete;

    // The sound-device engine, for playback and the sound card; set before
    // start-up. None: they are not available.
    void SetDeviceEngine(ITransportEngine* pDevices) { m_pDevices = pDevices; }

    void Attach(CVocaryxApp& app, CVocaryxView& view) override;
    void Detach() override;

    // SIGTERM or SIGINT, on the main thread: interrupts a running job, and
    // ends the program.
    void OnTerminationSignal();

    // Null before Attach and after Detach.
    CJobRunner* Runner() { return m_pRunner.get(); }
    CVocaryxDoc* Document() { return m_pDoc.get(); }

private:
    // IDocumentHost.
    void StopPlayingAndRecording() override;
    void ResetMarkersAndPosition() override;
    void SetSavingProgress(ULONGLONG nRest) override;
    bool ChooseSaveTarget(const std::string&, const std::string&, const WAVEFORMATEX&, UINT, SaveChoice*) override {
        return false;  // no dialog without a display
    }
    // IViewDocument.
    BOOL HasPath() override;
    BOOL HasUnsavedData() override;
    void UpdateTitle() override {}
    int SavedNormalization() override { return 0; }

    CVocaryxApp* m_pApp = nullptr;
    CVocaryxView* m_pView = nullptr;
    ITransportEngine* m_pDevices = nullptr;
    bool m_bSignalled = false;
    CRecentFileList m_recent;
    std::unique_ptr<CVocaryxDoc> m_pDoc;
    std::unique_ptr<CDriverTransport> m_pTransport;
    std::unique_ptr<CJobRunner> m_pRunner;
};
