/*
 * Answers the audio engine's questions from the view, the application's settings and its job. It
 * also checks the preferred devices against the view's recording parameters.
 */
#include "app/SoundCardTransport.h"

#include "app/SoundDevices.h"
#include "app/VocaryxView.h"
#include "platform/loop/MessageBox.h"
#include "settings/Settings.h"
#include "shell/StringTable.h"
#include "storage/WrkFile.h"

// The order of initialization follows the order of declaration: m_store is built from the work
// file before m_engine, which receives it.
CSoundCardTransport::CSoundCardTransport(CVocaryxView& view, IViewHost& app)
    : m_view(view), m_app(app), m_store(app.WorkFile()), m_engine(view, *this, m_store) {}

LONG CSoundCardTransport::LastPlayedPeak() { return m_view.m_nPeak; }

void CSoundCardTransport::RefreshView() { m_view.RefreshView(); }

BOOL CSoundCardTransport::RepeatsPlayback() { return m_app.Job().RepeatsPlayback(); }

const RcdSrcParams& CSoundCardTransport::RecordingParams() { return m_view.m_rcdSrcParams; }

// Only append mode "2" makes this FALSE; any other value, the empty one included, counts as a new
// recording.
BOOL CSoundCardTransport::IsNewRecording() { return m_app.Settings().strAppendMode != "2"; }

BOOL CSoundCardTransport::MayOverwrite() {
    // The question is asked only in append mode "1" when the view holds unsaved data; only Yes
    // allows overwriting, and No or Cancel refuses.
    if (m_app.Settings().strAppendMode != "1" || !m_view.HasUnsavedData()) return TRUE;
    return MessageBox(LoadString(IDS_OVERWRITE_RECORD), MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES;
}

BOOL CSoundCardTransport::CheckPreferredDevices() {
    const RcdSrcParams& params = RecordingParams();
    return m_app.Preferred().CheckPreferredDevices(params.bInput, params.bOutput, m_app.Job().Runs());
}
