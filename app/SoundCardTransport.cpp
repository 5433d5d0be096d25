#include "app/SoundCardTransport.h"

#include "app/VocaryxApp.h"
#include "app/VocaryxView.h"
#include "platform/loop/MessageBox.h"
#include "shell/StringTable.h"

CSoundCardTransport::CSoundCardTransport(CVocaryxView& view, CVocaryxApp& app)
    : m_view(view), m_app(app), m_store(app.m_workFile), m_engine(view, *this, m_store) {}

LONG CSoundCardTransport::LastPlayedPeak() { return m_view.m_nPeak; }

void CSoundCardTransport::RefreshView() { m_view.RefreshView(); }

BOOL CSoundCardTransport::RepeatsPlayback() { return m_app.m_cmdLine.nMode != 0 && m_app.m_cmdLine.dwTimeMs != 0; }

const RcdSrcParams& CSoundCardTransport::RecordingParams() { return m_view.m_rcdSrcParams; }

BOOL CSoundCardTransport::IsNewRecording() { return m_app.m_settings.strAppendMode != "2"; }

BOOL CSoundCardTransport::MayOverwrite() {
    if (m_app.m_settings.strAppendMode != "1" || !m_view.HasUnsavedData()) return TRUE;
    return MessageBox(LoadString(IDS_OVERWRITE_RECORD), MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES;
}

BOOL CSoundCardTransport::CheckPreferredDevices() {
    const RcdSrcParams& params = RecordingParams();
    return m_app.Env().preferred.CheckPreferredDevices(params.bInput, params.bOutput, m_app.m_cmdLine.nMode != 0);
}
