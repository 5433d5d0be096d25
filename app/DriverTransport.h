// The main view's transport for recording through the virtual driver: Record
// with a driver source takes the recording request through the driver
// channel, the driver's blocks (code 0) go to the work file, Stop frees the
// request and finishes the recording. Playback and sound-card recording
// belong to the sound-device engine, which is handed on everything else.
// Main thread only.
#pragma once

#include "app/AppInterfaces.h"
#include "app/JobRunner.h"
#include "app/ViewInterfaces.h"
#include "audio/DriverChannel.h"
#include "audio/WrkFileSink.h"

class CVocaryxDoc;
class CVocaryxView;

class CDriverTransport final : public ITransportEngine, public IJobTransport, private IDriverChannelOwner {
public:
    // devices: the sound-device engine for playback and the sound card.
    CDriverTransport(IDriverHost& app, CVocaryxView& view, CVocaryxDoc& doc, ITransportEngine& devices);
    ~CDriverTransport() override;
    CDriverTransport(const CDriverTransport&) = delete;
    CDriverTransport& operator=(const CDriverTransport&) = delete;

    // Who hears that a recording ended by itself; none outside jobs.
    void SetJobEvents(IJobEvents* pEvents) { m_pJobEvents = pEvents; }

    // ITransportEngine.
    void StartPlaying() override;
    void StartRecording() override;
    void PauseOrContinue() override;
    void Stop() override;
    void TakeDriverBlocks() override;
    void AcknowledgeBlocks() override;
    void WatchDriver() override { m_channel.WatchDriver(); }
    BOOL IsOutputOpen() override;
    void RestartAt(ULONGLONG nByte) override;
    LONG LastPlayedPeak() override;

    // IJobTransport.
    bool IsDeviceOpen() override;
    bool GetRecordingStart(DWORD* pdwTick) override;

    CDriverChannel& Channel() { return m_channel; }

private:
    // IDriverChannelOwner.
    bool IsRecording() const override;
    bool IsPaused() const override;
    void RefreshView() override;
    void OnDriverRecordingEnded() override;
    void OnDriverRecordingBegan(DWORD dwTick) override;

    void StopDriverRecording();

    IDriverHost& m_app;
    CVocaryxView& m_view;
    CVocaryxDoc& m_doc;
    CWrkFileSink m_sink;
    CDriverChannel m_channel;
    ITransportEngine& m_devices;
    IJobEvents* m_pJobEvents = nullptr;
    // The last refresh for taken blocks without a window (see RefreshView).
    DWORD m_dwBlocksRefreshTick = 0;
    bool m_bBlocksRefreshed = false;
};
