// The main view's audio engine with what it needs of the program: the view's
// refresh and recording parameters, the settings' append mode, the
// overwrite question, the work file as the store of recorded blocks and the
// job runner's hooks; and the check of the preferred devices that the
// transport makes before a driver recording. Main thread only.
#pragma once

#include "app/AppInterfaces.h"
#include "app/ViewInterfaces.h"
#include "audio/AudioEngine.h"
#include "audio/WrkFileStore.h"

class CVocaryxView;

class CSoundCardTransport final : public ITransportEngine, public IEngineHost {
public:
    CSoundCardTransport(CVocaryxView& view, IViewHost& app);

    CAudioEngine& Engine() { return m_engine; }
    // The runner's hooks; none: failures end no job.
    void SetJobHooks(IEngineJobHooks* pHooks) { m_pHooks = pHooks; }

    // ITransportEngine.
    void StartPlaying() override { m_engine.Play(); }
    void StartRecording() override { m_engine.Record(); }
    void PauseOrContinue() override { m_engine.PauseContinue(); }
    void Stop() override { m_engine.Stop(); }
    void RestartPlayback() override { m_engine.RestartPlayback(); }
    // The sound devices take no driver blocks: the transport's channel does.
    void TakeDriverBlocks() override {}
    void AcknowledgeBlocks() override {}
    BOOL IsOutputOpen() override { return m_engine.IsOutputOpen(); }
    BOOL IsInputOpen() override { return m_engine.IsInputOpen(); }
    void RestartAt(ULONGLONG nByte) override { m_engine.Reposition(static_cast<LONGLONG>(nByte)); }
    LONG LastPlayedPeak() override;

    // IEngineHost.
    void RefreshView() override;
    BOOL IsJobStarting() override { return m_pHooks ? m_pHooks->IsJobStarting() : FALSE; }
    void SetJobFailed() override {
        if (m_pHooks) m_pHooks->SetJobFailed();
    }
    void EndJob() override {
        if (m_pHooks) m_pHooks->EndJob();
    }
    void OnRecordingBegan(DWORD dwTick) override {
        if (m_pHooks) m_pHooks->OnRecordingBegan(dwTick);
    }
    BOOL RepeatsPlayback() override;
    const RcdSrcParams& RecordingParams() override;
    BOOL IsNewRecording() override;
    BOOL MayOverwrite() override;
    // The preferred devices are the driver's; reports why not.
    BOOL CheckPreferredDevices();
    BOOL HasDocument() override { return TRUE; }

private:
    CVocaryxView& m_view;
    IViewHost& m_app;
    IEngineJobHooks* m_pHooks = nullptr;
    CWrkFileStore m_store;
    CAudioEngine m_engine;
};
