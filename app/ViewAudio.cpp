/*
 * Answers the view's sound-device engine from the view's and the application's state, and holds
 * the store on the application's work file that the engine is given.
 */
#include "app/ViewAudio.h"

#include "app/VocaryxApp.h"
#include "app/VocaryxView.h"
#include "platform/loop/MessageBox.h"
#include "shell/StringTable.h"

CViewAudio::CViewAudio(CVocaryxView& view, CVocaryxApp& app)
    : m_view(view), m_app(app), m_store(app.m_workFile), m_engine(view, *this, m_store) {}

LONG CViewAudio::LastPlayedPeak() { return m_view.m_nPeak; }

void CViewAudio::RefreshView() { m_view.RefreshView(); }

BOOL CViewAudio::RepeatsPlayback() { return m_app.m_cmdLine.nMode != 0 && m_app.m_cmdLine.dwTimeMs != 0; }

const RcdSrcParams& CViewAudio::RecordingParams() { return m_view.m_rcdSrcParams; }

// Any append mode other than "2" starts a new recording.
BOOL CViewAudio::IsNewRecording() { return m_app.m_settings.strAppendMode != "2"; }

BOOL CViewAudio::MayOverwrite() {
    // Asks only in append mode "1" with unsaved data. Only Yes allows it; No and Cancel both
    // refuse.
    if (m_app.m_settings.strAppendMode != "1" || !m_view.HasUnsavedData()) return TRUE;
    return MessageBox(LoadString(IDS_OVERWRITE_RECORD), MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES;
}

BOOL CViewAudio::CheckPreferredDevices() {
    const RcdSrcParams& params = RecordingParams();
    return m_app.Env().preferred.CheckPreferredDevices(params.bInput, params.bOutput, m_app.m_cmdLine.nMode != 0);
}
