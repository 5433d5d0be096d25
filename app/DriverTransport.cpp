#include "app/DriverTransport.h"

#include "app/CommandIds.h"
#include "app/SoundCardTransport.h"
#include "app/VocaryxDoc.h"
#include "app/VocaryxView.h"
#include "platform/base/Clock.h"
#include "shell/Reporter.h"
#include "storage/WrkFile.h"

CDriverTransport::CDriverTransport(IDriverHost& app, CVocaryxView& view, CVocaryxDoc& doc, ITransportEngine& devices)
    : m_app(app), m_view(view), m_doc(doc), m_sink(app.WorkFile()), m_channel(*this, m_sink), m_devices(devices) {
    m_channel.Attach(app.Driver(), view.GetSafeHwnd());
}

CDriverTransport::~CDriverTransport() {
    // The driver must not go on delivering to a program that has ended.
    StopDriverRecording();
}

void CDriverTransport::StartPlaying() { m_devices.StartPlaying(); }

void CDriverTransport::StartRecording() {
    if (m_view.m_bRecording) return;
    const RcdSrcParams& params = m_view.m_rcdSrcParams;
    if (!params.bSoftware) {
        m_devices.StartRecording();
        return;
    }
    // Start-up has said why the driver cannot be used.
    if (!m_app.IsDriverUsable()) return;
    // Programs must play to and record from the driver's devices.
    if (!m_view.Audio().CheckPreferredDevices()) return;
    const CVocaryxDoc::RecordStart start = m_doc.OnStartRecording();
    if (start == CVocaryxDoc::RecordStart::Cancel) return;
    if (!m_channel.StartDriverRecording(params)) return;
    const bool bNew = start == CVocaryxDoc::RecordStart::Fresh;
    if (bNew) m_app.WorkFile().ResetRecording();
    m_view.m_bRecording = 1;
    m_view.m_bPaused = 0;
    m_view.m_dPosition = bNew ? 0 : m_view.m_dLength;
    m_view.RefreshView();
}

void CDriverTransport::PauseOrContinue() {
    if (!m_channel.IsDriverRecording()) {
        m_devices.PauseOrContinue();
        return;
    }
    // A pause is a cut followed by a resume; the paused flag marks which
    // of the two opens no fragment.
    const BOOL bPaused = m_view.m_bPaused;
    CBH cut{};
    cut.E = CBH_CUT | (bPaused ? CBH_PAUSED : 0);
    cut.T = GetTickCount();
    CBH resume{};
    resume.E = CBH_RESUME | (bPaused ? 0 : CBH_PAUSED);
    resume.T = cut.T;
    m_app.WorkFile().WriteEvent(&cut);
    m_app.WorkFile().WriteEvent(&resume);
    m_view.m_bPaused = !bPaused;
    m_view.RefreshView();
}

void CDriverTransport::Stop() {
    if (m_view.m_bPlaying) m_devices.Stop();
    if (!m_view.m_bRecording) return;
    if (!m_channel.IsDriverRecording()) {
        m_devices.Stop();
        return;
    }
    // The stream's last sound comes while the recording stops; whether it
    // was paused decides whether that sound is heard.
    StopDriverRecording();
    m_view.m_bRecording = 0;
    m_view.m_bPaused = 0;
    m_app.WorkFile().FinishRecording();
    m_view.m_dPosition = 0;
    m_view.RefreshView();
}

void CDriverTransport::StopDriverRecording() {
    if (m_channel.IsDriverRecording()) m_channel.StopDriverRecording();
}

void CDriverTransport::TakeDriverBlocks() { m_channel.TakeDriverBlocks(); }

void CDriverTransport::AcknowledgeBlocks() { m_channel.Acknowledge(); }

BOOL CDriverTransport::IsOutputOpen() { return m_devices.IsOutputOpen(); }

void CDriverTransport::RestartAt(ULONGLONG nByte) {
    m_devices.RestartAt(nByte);
}

LONG CDriverTransport::LastPlayedPeak() { return m_devices.LastPlayedPeak(); }

bool CDriverTransport::IsDeviceOpen() {
    // A driver recording closes at once; the sound devices tell their own.
    return m_channel.IsDriverRecording() || m_devices.IsOutputOpen() || m_devices.IsInputOpen();
}

bool CDriverTransport::GetRecordingStart(DWORD* pdwTick) {
    if (!m_channel.IsDriverRecording()) return false;
    *pdwTick = m_channel.RequestTick();
    return true;
}

bool CDriverTransport::IsRecording() const { return m_view.m_bRecording != 0; }

bool CDriverTransport::IsPaused() const { return m_view.m_bPaused != 0; }

void CDriverTransport::RefreshView() {
    // The channel refreshes for every block it takes, ten times a second.
    // Without a window nobody reads the texts in between: once a second
    // keeps the states and the work file's errors current.
    constexpr DWORD kHeadlessRefreshMs = 1000;
    if (!m_view.HasRenderer()) {
        const DWORD dwNow = GetTickCount();
        if (m_bBlocksRefreshed && dwNow - m_dwBlocksRefreshTick < kHeadlessRefreshMs) return;
        m_bBlocksRefreshed = true;
        m_dwBlocksRefreshTick = dwNow;
    }
    m_view.RefreshView();
}

void CDriverTransport::OnDriverRecordingBegan(DWORD dwTick) {
    if (m_pJobEvents != nullptr) m_pJobEvents->OnRecordingBegan(dwTick);
}

void CDriverTransport::OnDriverRecordingEnded() {
    // The channel has freed the request and emptied the list.
    m_view.m_bRecording = 0;
    m_view.m_bPaused = 0;
    m_app.WorkFile().FinishRecording();
    m_view.RefreshView();
    if (m_pJobEvents != nullptr) m_pJobEvents->OnTransportEnded(true);
}
