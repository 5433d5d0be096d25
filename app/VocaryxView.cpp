/*
 * The main view: it routes the registered message's codes and its timers to the transport and the
 * job runner, and turns commands into moves of the position, marker changes and transport calls.
 * RefreshView is the hub of the class. It picks the current sound and derives its length and
 * rates, then computes the view states. From those it fills the texts, the enable and visibility
 * maps, the command table and the overview, and it holds or releases the system inhibitor.
 * OnCommand consults the same maps, so commands obey the states of the last refresh. Nearly every
 * action ends in a refresh.
 */
#include "app/VocaryxView.h"

#include <algorithm>

#include "app/CommandIds.h"
#include "app/NormalizeDlg.h"
#include "app/SoundCardTransport.h"
#include "app/AppSystem.h"
#include "app/HostServices.h"
#include "app/SoundDevices.h"
#include "audio/DriverChannel.h"
#include "contract/DriverMessages.h"
#include "platform/loop/MessageLoop.h"
#include "platform/loop/Window.h"
#include "settings/Settings.h"
#include "shell/Reporter.h"
#include "shell/TextFormat.h"
#include "storage/WrkFile.h"

namespace {

constexpr const char* kViewClassName = "Vocaryx main view";
// The slider runs from 0 to 200, and positions convert with the factor 0.005 (1/200). For example,
// 100 on a 30-second sound gives 15 seconds.
constexpr int kSliderRange = 200;
// ControlText returns by reference, so the answer for an unknown id needs static lifetime.
const std::string kEmpty;
constexpr const char* kWaveFilter = "WAVE files (*.wav)|*.wav;*.WAV|All files|*";
// Every control of the markers area, shown and hidden together.
constexpr UINT kMarkersArea[] = {IDC_MARKERS_GROUP, IDC_LEFT_POINTER,  IDC_RIGHT_POINTER,  IDC_LEFT_MARK_TIME,
                                 IDC_RIGHT_MARK_TIME, IDC_SET_LEFT_MARK, IDC_GO_LEFT_MARK,   IDC_SET_RIGHT_MARK,
                                 IDC_GO_RIGHT_MARK, IDC_LEFT_MARK_SPIN, IDC_RIGHT_MARK_SPIN, IDC_UNDO_MARKS,
                                 IDC_REDO_MARKS,    IDC_SAVE_SELECTION, IDC_AUTO_STOP};
constexpr const char* kPauseText = "Pa&use\tCtrl+U";
constexpr const char* kContinueText = "Contin&ue\tCtrl+U";
constexpr const char* kUnsavedText = "You have unsaved data!";

}  // namespace

// The window exists before the view registers itself as both of the host's sinks. m_pEngine is a
// plain pointer into the transport owned by m_pAudio.
CVocaryxView::CVocaryxView(IViewHost& app) : m_app(app) {
    m_hWnd = CreateWindow(kViewClassName, [this](HWND, UINT uMsg, WPARAM wParam, LPARAM lParam) {
        return WindowProc(uMsg, wParam, lParam);
    });
    m_app.Host().SetViewSinks(this, this);
    m_pAudio = std::make_unique<CSoundCardTransport>(*this, m_app);
    m_pEngine = m_pAudio.get();
}

// The teardown runs in reverse. A held inhibitor is released with an empty reason, and the view
// leaves the work file and the host's sinks before its window is destroyed.
CVocaryxView::~CVocaryxView() {
    if (!m_strInhibitor.empty()) m_app.System().HoldInhibitor("");
    m_app.WorkFile().SetView(nullptr);
    m_app.Host().SetViewSinks(nullptr, nullptr);
    if (m_hWnd != 0) {
        KillTimer(m_hWnd, kJobTimer);
        DestroyWindow(m_hWnd);
    }
}

BOOL CVocaryxView::JobRuns() const { return m_app.Job().Runs(); }

// The view attaches to the work file first, then restores the step from the settings and stops any
// transport. After that the markers are reset, the recording parameters are copied and applied,
// and the view refreshes.
void CVocaryxView::OnInitialUpdate() {
    m_app.WorkFile().SetView(this);
    m_nStepIndex = FindStepIndex(m_app.Settings().strSliderStep);
    OnStepSelected(m_nStepIndex);
    Enable(IDC_SPARE_D1, FALSE);
    Show(IDC_SPARE_D1, FALSE);
    if (m_pEngine && (m_bPlaying || m_bRecording)) m_pEngine->Stop();
    ResetMarkersAndPosition();
    m_strAppliedViewMarkers = m_app.Settings().strViewMarkers;
    m_rcdSrcParams = m_app.RecordingParams();
    ApplyRecordingFormat();
    RefreshView();
}

void CVocaryxView::ApplyRecordingFormat() {
    const RcdSrcParams& p = m_rcdSrcParams;
    WAVEFORMATEX wf{};
    // A zeroed format is requested only for a software source without conversion.
    if (p.bConvert || !p.bSoftware) wf = MakePcmFormat(p.nSamplesPerSec, p.wBitsPerSample, p.nChannels);
    m_app.WorkFile().SetRequestedFormat(wf);
}

void CVocaryxView::OnStepSelected(int nIndex) {
    // An out-of-range index is ignored. The settings are written only when the step text actually
    // changes.
    if (nIndex < 0 || nIndex >= kStepCount) return;
    m_nStepIndex = nIndex;
    if (m_app.Settings().strSliderStep != kStepTexts[nIndex]) {
        m_app.Settings().strSliderStep = kStepTexts[nIndex];
        m_app.Settings().Save();
    }
    m_dStep = CSettings::ParseStep(kStepTexts[nIndex]);
}

void CVocaryxView::ChooseSound() {
    // The work file while it holds data, else the opened file.
    WrkFile& work = m_app.WorkFile();
    // Unlike the document's test, this one also requires the work file to be usable.
    const BOOL bWorkData = work.IsUsable() && work.GetDataLength() > 0;
    m_pSound = bWorkData ? static_cast<CFileWave*>(&work) : &m_app.OpenedFile();
}

void CVocaryxView::RefreshView() {
    // Nothing happens before the UI is ready. The work file's error text is taken, so each error
    // is reported once.
    if (!m_app.IsUIReady()) return;
    WrkFile& work = m_app.WorkFile();
    const std::string error = work.TakeErrorText();
    if (!error.empty()) ReportError(error, FALSE);
    if (m_pDocument) m_pDocument->UpdateTitle();

    ChooseSound();
    m_pSound->GetFormat(&m_wf);
    m_llDataLength = static_cast<LONGLONG>(m_pSound->GetDataLength());
    // The rates are clamped to at least 1 so that the divisions cannot divide by zero. For a
    // zeroed format, the length becomes 0 / 1 = 0.
    m_dSamplesPerSec = std::max<double>(m_wf.nSamplesPerSec, 1);
    m_dBytesPerSec = std::max<double>(m_wf.nAvgBytesPerSec, 1);
    m_nBlockAlign = std::max<WORD>(m_wf.nBlockAlign, 1);
    m_dLength = static_cast<double>(m_llDataLength) / m_dBytesPerSec;
    // The play end defaults to the end of the data and is moved to the markers' end only while the
    // markers show.
    m_llPlayEnd = m_llDataLength;

    const CSettings& settings = m_app.Settings();
    ViewInputs in;
    in.bJob = JobRuns();
    in.bPlaying = m_bPlaying;
    in.bRecording = m_bRecording;
    in.bPaused = m_bPaused;
    // An identity comparison: true exactly when ChooseSound picked the work file.
    in.bWorkHasData = m_pSound == &work;
    in.bDocHasPath = m_pDocument && m_pDocument->HasPath();
    in.bConvQueueEmpty = !work.IsUsable() || work.IsConvQueueEmpty();
    in.bDriverUsable = m_app.IsDriverUsable();
    in.bSoftwareSource = m_rcdSrcParams.bSoftware;
    in.bWorkReady = work.IsUsable() && !work.HasFailed();
    in.bViewMarkers = CMarkers::IsShown(settings);
    in.bCanUndo = m_markers.CanUndo();
    in.bCanRedo = m_markers.CanRedo();
    in.dPosition = m_dPosition;
    in.dSamplesPerSec = m_dSamplesPerSec;
    in.nBlockAlign = m_nBlockAlign;
    in.llDataLength = m_llDataLength;
    in.dLength = m_dLength;
    in.bSelection = m_markers.HasSelection(settings, static_cast<ULONGLONG>(m_llDataLength), m_dLength);
    m_states = ComputeViewStates(in);

    if (m_states.bMarkersShown) {
        const ULONGLONG nData = static_cast<ULONGLONG>(m_llDataLength);
        m_llPlayEnd = static_cast<LONGLONG>(m_markers.GetPlayEnd(settings, RatesFormat(), nData));
    }
    m_strAppliedViewMarkers = settings.strViewMarkers;
    UpdateTexts(in);
    UpdateMarkerControls();
    UpdateCommandTable();
    UpdateOverview();
    HoldInhibitorFor(in.bJob);
    if (m_pRenderer) m_pRenderer->OnViewRefreshed();
}

// The reason's priority is recording, then playing, then a job, and it is empty when none applies.
// The system is called only when the reason changes, so repeated refreshes do not re-hold it.
void CVocaryxView::HoldInhibitorFor(BOOL bJob) {
    // A machine must not sleep or shut down in the middle of a recording,
    // a playback or an unattended job.
    std::string why;
    if (m_bRecording) {
        why = "Vocaryx is recording";
    } else if (m_bPlaying) {
        why = "Vocaryx is playing";
    } else if (bJob) {
        why = "Vocaryx runs a job";
    }
    if (why == m_strInhibitor) return;
    m_strInhibitor = why;
    m_app.System().HoldInhibitor(why);
}

// The view's format with the clamped rate and block alignment, so that marker arithmetic never
// sees zeros.
WAVEFORMATEX CVocaryxView::RatesFormat() const {
    WAVEFORMATEX wf = m_wf;
    wf.nSamplesPerSec = static_cast<DWORD>(m_dSamplesPerSec);
    wf.nBlockAlign = m_nBlockAlign;
    return wf;
}

void CVocaryxView::UpdateMarkerControls() {
    // The markers area shows or hides as a whole; its buttons follow the
    // states, and the times show each marker within the sound.
    const ViewStates& s = m_states;
    for (UINT nId : kMarkersArea) Show(nId, s.bMarkersShown);
    for (UINT nId : {IDC_MARKERS_GROUP, IDC_LEFT_POINTER, IDC_RIGHT_POINTER, IDC_LEFT_MARK_TIME, IDC_RIGHT_MARK_TIME}) {
        Enable(nId, s.bMarkersShown);
    }
    for (UINT nId : {IDC_SET_LEFT_MARK, IDC_SET_RIGHT_MARK, IDC_LEFT_MARK_SPIN, IDC_RIGHT_MARK_SPIN}) Enable(nId, s.bMark);
    Enable(IDC_GO_LEFT_MARK, s.bGo);
    Enable(IDC_GO_RIGHT_MARK, s.bGo);
    Enable(IDC_UNDO_MARKS, s.bUndo);
    Enable(IDC_REDO_MARKS, s.bRedo);
    Enable(IDC_SAVE_SELECTION, s.bSaveSelection);
    Enable(IDC_AUTO_STOP, s.bMarkers);
    // The auto-stop check follows the setting, which counts only when it is exactly "1".
    m_checked[IDC_AUTO_STOP] = m_app.Settings().strAutoStop == "1";
    // A marker beyond the end of a shortened sound shows the sound's length.
    SetText(IDC_LEFT_MARK_TIME, FormatSeconds(std::min(m_markers.GetLeft(), m_dLength)));
    SetText(IDC_RIGHT_MARK_TIME, FormatSeconds(std::min(m_markers.GetRight(), m_dLength)));
}

void CVocaryxView::UpdateTexts(const ViewInputs& in) {
    WrkFile& work = m_app.WorkFile();
    const BOOL bHasSound = in.bWorkHasData || in.bDocHasPath;
    SetText(IDC_FORMAT, bHasSound ? FormatDescription(m_wf) : "(New empty file)");
    SetText(IDC_SHARES, in.bWorkHasData ? SourceSharesText(work.m_dDurations) : "");
    SetText(IDC_FULL_SIZE, FormatGrouped(m_pSound->GetFileSize()));
    SetText(IDC_DATA_SIZE, FormatGrouped(static_cast<ULONGLONG>(m_llDataLength)));
    SetText(IDC_LENGTH, FormatSeconds(m_dLength));

    StatusInputs status;
    status.bJob = in.bJob;
    status.bPlaying = m_bPlaying;
    status.bRecording = m_bRecording;
    status.bPaused = m_bPaused;
    // Conversion shows as the status only while not recording and while the conversion queue still
    // holds work.
    status.bConverting = !m_bRecording && !in.bConvQueueEmpty;
    status.dwJobStopMs = m_pJobRunner ? m_pJobRunner->StopTimeOfDayMs() : 0;
    status.nSaveRest = m_nSaveRest;
    status.nNormalizeRest = m_nNormalizeRest;
    SetText(IDC_STATUS, StatusLineText(status));

    m_lit[IDC_JOB_LIGHT] = in.bJob;
    m_lit[IDC_PLAYING_LIGHT] = m_bPlaying;
    m_lit[IDC_RECORDING_LIGHT] = m_bRecording;
    m_lit[IDC_PAUSED_LIGHT] = m_bPaused;
    // Playing uses the engine's last peak, or the stored peak without an engine. Recording uses
    // the work file's current peak. Otherwise the level is 0 and the stored peak is cleared.
    LONG nLevel = 0;
    if (m_bPlaying && !m_bPaused) {
        nLevel = m_pEngine ? m_pEngine->LastPlayedPeak() : m_nPeak;
    } else if (m_bRecording && !m_bPaused) {
        nLevel = work.m_nCurrentPeak;
    } else {
        m_nPeak = 0;
    }
    m_nMeterImage = MeterImageIndex(nLevel);

    LONG nLost = 0;
    float fLost = 0;
    m_app.ReadLostSound(&nLost, &fLost);
    SetText(IDC_LOST_MESSAGES, CDriverChannel::LostMessagesText(nLost));
    SetText(IDC_LOST_TIME, CDriverChannel::LostSecondsText(fLost));

    // While dragging, the user's slider value stays. Recording pins the slider to 200 once there
    // are data. Otherwise the slider shows the rounded fraction of the position, for example 10 s
    // of 30 s gives 66.67 + 0.49, truncated to 67.
    if (!m_bDragging) {
        if (m_bRecording) {
            m_nSliderPos = m_llDataLength > 0 ? kSliderRange : 0;
        } else {
            m_nSliderPos = m_dLength > 0 ? static_cast<int>(m_dPosition * kSliderRange / m_dLength + 0.49) : 0;
        }
    }
    Enable(IDC_SLIDER, m_states.bSlider);
    double dShown = m_dPosition;
    // During a drag the position text follows the slider, not m_dPosition.
    if (m_bDragging) {
        dShown = m_nSliderPos * m_dLength * 0.005;
    } else if (m_bRecording) {
        dShown = m_llDataLength > 0 ? m_dLength : 0;
    }
    SetText(IDC_POSITION, FormatSeconds(dShown));

    // The old enable states are read before the updates, so that a change can move the focus.
    const BOOL bOldPlay = IsControlEnabled(IDC_PLAY);
    const BOOL bOldStop = IsControlEnabled(IDC_STOP);
    const BOOL bOldRecord = IsControlEnabled(IDC_RECORD);
    Enable(IDC_TO_START, m_states.bToStart);
    Enable(IDC_LEFT, m_states.bToStart);
    Enable(IDC_RIGHT, m_states.bRightStep);
    Enable(IDC_PLAY, m_states.bPlay);
    Enable(IDC_STOP, m_states.bStop);
    Enable(IDC_RECORD, m_states.bRecord);
    Enable(IDC_PAUSE, m_states.bPause || m_states.bContinue);
    Enable(IDC_STEP_LIST, !in.bJob);
    Enable(IDC_INTERRUPT, in.bJob);
    Enable(IDC_RCD_SRC_PARAMS, !in.bJob && !m_bRecording);
    SetText(IDC_UNSAVED, m_pDocument && m_pDocument->HasUnsavedData() ? kUnsavedText : "");

    // The focus moves only when Play, Stop or Record changes. It goes to the first of them that is
    // enabled, in that order, and to 0 when none is.
    if (bOldPlay != m_states.bPlay || bOldStop != m_states.bStop || bOldRecord != m_states.bRecord) {
        UINT nFocus = 0;
        if (m_states.bPlay) {
            nFocus = IDC_PLAY;
        } else if (m_states.bStop) {
            nFocus = IDC_STOP;
        } else if (m_states.bRecord) {
            nFocus = IDC_RECORD;
        }
        m_nFocus = nFocus;
    }
}

void CVocaryxView::UpdateCommandTable() {
    const CSettings& settings = m_app.Settings();
    const BOOL bJob = JobRuns();
    const ViewStates& s = m_states;
    // Each command is rewritten on every refresh: enabled, checked and text. An empty text
    // presumably keeps the menu's own.
    auto set = [this](UINT nId, BOOL bEnabled, BOOL bChecked = 0, std::string text = {}) {
        m_commands[nId] = CommandUI{bEnabled, bChecked, std::move(text)};
    };
    set(ID_TO_START, s.bToStart);
    set(ID_LEFT, s.bToStart, 0, StrPrintf("&Left by %s\tCtrl+L", settings.strSliderStep.c_str()));
    set(ID_RIGHT, s.bRightStep, 0, StrPrintf("Righ&t by %s\tCtrl+T", settings.strSliderStep.c_str()));
    set(ID_PLAY, s.bPlay);
    set(ID_PAUSE, s.bPause || s.bContinue, 0, s.bContinue ? kContinueText : kPauseText);
    set(ID_STOP, s.bStop);
    set(ID_RECORD, s.bRecord);
    set(ID_INTERRUPT, bJob);
    set(ID_NORMALIZE, m_llDataLength > 0 && !bJob && !m_bRecording, m_pSound && m_pSound->GetNormalize());
    set(ID_SHOW_SELECTION, !bJob, settings.strViewMarkers != "0");
    set(ID_AUTO_STOP, s.bMarkers, settings.strAutoStop != "0");
    set(ID_RCD_SRC_PARAMS, !bJob && !m_bRecording);
    set(ID_SETTINGS, !bJob);
    set(ID_SYSTEM_SETTINGS, TRUE);
    set(ID_SCHEDULER, !bJob);
    set(ID_VIEW_LOG, !bJob);
    set(ID_FILE_NEW, !bJob);
    set(ID_FILE_OPEN, !bJob);
    set(ID_FILE_SAVE, !bJob);
    set(ID_FILE_SAVE_AS, !bJob);
    set(ID_APP_EXIT, TRUE);
    set(ID_HELP_FINDER, TRUE);
    set(ID_APP_ABOUT, !bJob);
    set(ID_SAVE_SELECTION, s.bSaveSelection);
    set(ID_SET_LEFT_MARK, s.bMark);
    set(ID_SET_RIGHT_MARK, s.bMark);
    set(ID_GO_LEFT_MARK, s.bGo);
    set(ID_GO_RIGHT_MARK, s.bGo);
    set(ID_LEFT_MARK_EARLIER, m_markers.CanShiftEarlier(CMarkers::LEFT, s.bMark));
    set(ID_LEFT_MARK_LATER, m_markers.CanShiftLater(CMarkers::LEFT, s.bMark, m_dLength));
    set(ID_RIGHT_MARK_EARLIER, m_markers.CanShiftEarlier(CMarkers::RIGHT, s.bMark));
    set(ID_RIGHT_MARK_LATER, m_markers.CanShiftLater(CMarkers::RIGHT, s.bMark, m_dLength));
    set(ID_UNDO_MARKS, s.bUndo);
    set(ID_REDO_MARKS, s.bRedo);
}

CommandUI CVocaryxView::GetCommandUI(UINT nId) const {
    const auto it = m_commands.find(nId);
    // An unknown id yields a default CommandUI.
    return it == m_commands.end() ? CommandUI{} : it->second;
}

const std::string& CVocaryxView::ControlText(UINT nId) const {
    const auto it = m_texts.find(nId);
    return it == m_texts.end() ? kEmpty : it->second;
}

// A control never set counts as disabled but visible.
BOOL CVocaryxView::IsControlEnabled(UINT nId) const { return Lookup(m_enabled, nId, FALSE); }

BOOL CVocaryxView::IsControlVisible(UINT nId) const { return Lookup(m_visible, nId, TRUE); }

void CVocaryxView::Reposition() {
    // The output restarts at the new byte only while it is open. Every reposition also ends a
    // drag.
    if (m_pEngine && m_pEngine->IsOutputOpen()) {
        m_pEngine->RestartAt(static_cast<ULONGLONG>(PositionToByte(m_dPosition, m_dSamplesPerSec, m_nBlockAlign)));
    }
    m_bDragging = 0;
    RefreshView();
}

void CVocaryxView::RestartPlayback() {
    // Without playback the change shows through a refresh alone.
    if (m_bPlaying && m_pEngine) {
        m_pEngine->RestartPlayback();
    } else {
        RefreshView();
    }
}

void CVocaryxView::OnSliderDrag(int nPos) {
    m_bDragging = 1;
    m_nSliderPos = std::clamp(nPos, 0, kSliderRange);
    RefreshView();
}

void CVocaryxView::OnSliderEnd(int nPos) {
    m_nSliderPos = std::clamp(nPos, 0, kSliderRange);
    // The release sets the position from the slider, for example 50 on a 40-second sound gives 10
    // seconds.
    m_dPosition = m_nSliderPos * m_dLength * 0.005;
    Reposition();
}

void CVocaryxView::SaveSettingsAndRefresh() {
    m_app.Settings().Save();
    RefreshView();
}

void CVocaryxView::SetMark(CMarkers::Mark mark, int nDelta) { SetMarkAt(mark, nDelta, nullptr); }

void CVocaryxView::SetMarkAt(CMarkers::Mark mark, int nDelta, const double* pdAt) {
    // The first refresh makes m_dLength and the position current before the mark is placed.
    RefreshView();  // the length and the position as they are now
    // While recording, "Mark" takes the end of what is recorded.
    double dHere = m_bRecording ? m_dLength : m_dPosition;
    // A given time overrides the default and is clamped to the range from 0 to the length.
    if (pdAt != nullptr) dHere = std::clamp(*pdAt, 0.0, m_dLength);
    m_markers.SetMark(mark, nDelta, m_dLength, dHere);
    RefreshView();
}

void CVocaryxView::UpdateOverview() {
    // The opened file is scanned once a window shows it; the recording keeps
    // its own levels as it is stored.
    CFileWave& opened = m_app.OpenedFile();
    // A scan is started only while a renderer exists and the opened file is the current sound. Its
    // key combines path, data size and format. When the opened file closes, a scan that has a key
    // is stopped.
    if (m_pRenderer != nullptr && m_pSound == &opened && opened.IsOpen()) {
        const std::string key = opened.GetFilePath() + "|" + std::to_string(opened.GetDataSize()) + "|" +
                                FormatDescription(m_wf);
        m_openedScan.Start(opened.GetFilePath(), key);
    } else if (!opened.IsOpen() && !m_openedScan.Key().empty()) {
        m_openedScan.Stop();
    }
    COverview::State state;
    state.dLength = m_dLength;
    // During a drag the overview shows the slider's position.
    state.dPosition = m_bDragging ? m_nSliderPos * m_dLength * 0.005 : m_dPosition;
    state.bRecording = m_bRecording;
    state.bMarkersShown = m_states.bMarkersShown;
    state.dLeft = m_markers.GetLeft();
    state.dRight = m_markers.GetRight();
    state.bCanSeek = IsControlEnabled(IDC_SLIDER);
    state.bCanMark = m_states.bMark;
    m_overview.SetState(state);
}

const CLevelSummary* CVocaryxView::SoundLevels() const {
    // The work file's own levels are used while it is current, the opened file's scan summary once
    // a scan has a key, and otherwise null.
    if (m_pSound == &m_app.WorkFile()) return &m_app.WorkFile().Levels();
    if (m_pSound == &m_app.OpenedFile() && !m_openedScan.Key().empty()) return &m_openedScan.Summary();
    return nullptr;
}

bool CVocaryxView::SoundLevelsGrowing() const {
    return m_pSound == &m_app.OpenedFile() && !m_openedScan.Key().empty() && !m_openedScan.IsDone();
}

void CVocaryxView::OnOverviewCommand(const COverview::Command& command) {
    switch (command.kind) {
        case COverview::Command::Seek:
            // Overview commands obey the same gates as the slider and the mark buttons.
            if (!IsControlEnabled(IDC_SLIDER)) return;
            m_dPosition = std::clamp(command.dSeconds, 0.0, m_dLength);
            Reposition();
            break;
        case COverview::Command::SetMark:
            if (!m_states.bMark) return;
            SetMarkAt(command.mark, 0, &command.dSeconds);
            break;
        case COverview::Command::None:
            break;
    }
}

void CVocaryxView::GoToMark(CMarkers::Mark mark) {
    m_dPosition = m_markers.GoToMark(mark, m_dLength);
    Reposition();
}

void CVocaryxView::OnMarkerSpin(CMarkers::Mark mark, int nDelta) {
    // A spin on a disabled spin control is ignored.
    if (!IsControlEnabled(mark == CMarkers::LEFT ? IDC_LEFT_MARK_SPIN : IDC_RIGHT_MARK_SPIN)) return;
    SetMark(mark, nDelta);
}

void CVocaryxView::OnCommand(UINT nId) {
    // A command that its state disables does nothing, as a disabled menu item.
    const auto it = m_commands.find(nId);
    if (it != m_commands.end() && !it->second.bEnabled) return;
    const auto button = m_enabled.find(nId);
    if (button != m_enabled.end() && !button->second) return;
    CSettings& settings = m_app.Settings();
    switch (nId) {
        case ID_TO_START:
        case IDC_TO_START:
            m_dPosition = 0;
            Reposition();
            break;
        case ID_LEFT:
        case IDC_LEFT:
            m_dPosition = std::max(0.0, m_dPosition - m_dStep);
            Reposition();
            break;
        case ID_RIGHT:
        case IDC_RIGHT:
            m_dPosition = std::min(m_dLength, m_dPosition + m_dStep);
            Reposition();
            break;
        case ID_PLAY:
        case IDC_PLAY:
            if (m_pEngine) m_pEngine->StartPlaying();
            break;
        case ID_PAUSE:
        case IDC_PAUSE:
            if (m_pEngine) m_pEngine->PauseOrContinue();
            break;
        case ID_STOP:
        case IDC_STOP:
            if (m_pEngine) m_pEngine->Stop();
            break;
        case ID_RECORD:
        case IDC_RECORD:
            if (m_pEngine) m_pEngine->StartRecording();
            break;
        case ID_INTERRUPT:
        case IDC_INTERRUPT:
            if (m_pJobRunner) m_pJobRunner->Interrupt();
            break;
        case ID_NORMALIZE:
            Normalize();
            break;
        case ID_SHOW_SELECTION:
            CMarkers::ToggleShown(settings);
            SaveSettingsAndRefresh();
            break;
        case ID_AUTO_STOP:
        case IDC_AUTO_STOP:
            CMarkers::ToggleAutoStop(settings);
            SaveSettingsAndRefresh();
            break;
        case ID_SET_LEFT_MARK:
        case IDC_SET_LEFT_MARK:
            SetMark(CMarkers::LEFT, 0);
            break;
        case ID_SET_RIGHT_MARK:
        case IDC_SET_RIGHT_MARK:
            SetMark(CMarkers::RIGHT, 0);
            break;
        case ID_LEFT_MARK_EARLIER:
            SetMark(CMarkers::LEFT, 1);
            break;
        case ID_LEFT_MARK_LATER:
            SetMark(CMarkers::LEFT, -1);
            break;
        case ID_RIGHT_MARK_EARLIER:
            SetMark(CMarkers::RIGHT, 1);
            break;
        case ID_RIGHT_MARK_LATER:
            SetMark(CMarkers::RIGHT, -1);
            break;
        case ID_GO_LEFT_MARK:
        case IDC_GO_LEFT_MARK:
            GoToMark(CMarkers::LEFT);
            break;
        case ID_GO_RIGHT_MARK:
        case IDC_GO_RIGHT_MARK:
            GoToMark(CMarkers::RIGHT);
            break;
        case ID_UNDO_MARKS:
        case IDC_UNDO_MARKS:
            m_markers.UndoMarks();
            break;
        case ID_REDO_MARKS:
        case IDC_REDO_MARKS:
            m_markers.RedoMarks();
            break;
        case ID_SAVE_SELECTION:
        case IDC_SAVE_SELECTION:
            if (m_pDocument) m_pDocument->SaveSelection(m_markers, m_dLength);
            break;
        case ID_SYSTEM_SETTINGS:
            m_app.Preferred().OpenMultimediaPanel(GetSafeHwnd());
            break;
        case ID_SETTINGS:
            m_app.OpenSettings();
            break;
        case ID_RCD_SRC_PARAMS:
        case IDC_RCD_SRC_PARAMS:
            m_app.OpenRecordingSource();
            break;
        case ID_SCHEDULER:
            if (!JobRuns()) m_app.OpenSchedule();
            break;
        case ID_VIEW_LOG:
            if (!JobRuns()) m_app.OpenLog();
            break;
        default:
            break;
    }
    // Every command ends with a refresh, so that the states follow it.
    RefreshView();
}

void CVocaryxView::Normalize() {
    ChooseSound();
    CFileWave& sound = *m_pSound;
    // The dialog's third argument is true only for the opened file when the document has a saved
    // normalization.
    const BOOL bOpened = m_pSound == &m_app.OpenedFile();
    const int nSaved = m_pDocument ? m_pDocument->SavedNormalization() : 0;
    CNormalizeDlg dlg(sound.GetNormalize(), sound.GetPercent(), bOpened && nSaved != 0,
                      sound.IsNormalizationReady());
    // A cancelled dialog changes nothing. Otherwise playback restarts and the new settings are
    // applied, with a scan only when normalization is switched on.
    if (m_app.Host().RunModal(dlg) != IDOK) return;
    RestartPlayback();
    sound.SetNormalization(dlg.m_bNormalize, dlg.m_nPercent);
    if (dlg.m_bNormalize) sound.ScanForNormalization();
    RefreshView();
}

void CVocaryxView::StopPlayingAndRecording() {
    if (m_pEngine && (m_bPlaying || m_bRecording)) m_pEngine->Stop();
}

bool CVocaryxView::ChooseSaveTarget(const std::string& folder, const std::string& name, const WAVEFORMATEX& wfFormat,
                                    UINT nWarning, SaveChoice* pChoice) {
    // A host without the format part answers tag 0: the sound's own format.
    pChoice->wfFormat = WAVEFORMATEX{};
    const FileChooserRequest request{"Save As", folder, name, kWaveFilter, wfFormat, nWarning};
    return m_app.Host().ChooseSaveFile(request, pChoice);
}

void CVocaryxView::ResetMarkersAndPosition() {
    m_dPosition = 0;
    m_markers.ResetMarkers();
}

void CVocaryxView::SetSavingProgress(ULONGLONG nRest) {
    m_nSaveRest = nRest;
    RefreshView();
}

// The refresh runs later, from the message loop, through kCodeRefresh in WindowProc.
void CVocaryxView::PostRefresh() { PostMessage(m_hWnd, m_app.RegisteredMessage(), kCodeRefresh, 0); }

void CVocaryxView::SetRemainingBytes(ULONGLONG nBytes) {
    m_nNormalizeRest = nBytes;
    RefreshView();
}

LRESULT CVocaryxView::WindowProc(UINT uMsg, WPARAM wParam, LPARAM /*lParam*/) {
    // The registered message is checked first, and only when it is nonzero. Its codes are taken
    // from wParam.
    if (uMsg == m_app.RegisteredMessage() && m_app.RegisteredMessage() != 0) {
        switch (wParam) {
            case kCodeNewBlocks:
                if (m_pEngine) m_pEngine->TakeDriverBlocks();
                break;
            case kCodeStart:
                // A start goes to the job runner when one is attached and to the application
                // otherwise.
                if (m_pJobRunner) {
                    m_pJobRunner->OnStart();
                } else {
                    m_app.OnStart();
                }
                break;
            case kCodeRefresh:
                RefreshView();
                break;
            default:
                break;
        }
        return 0;
    }
    switch (uMsg) {
        case WM_TIMER:
            // Each timer is handled only when its receiver exists.
            if (wParam == kJobTimer && m_pJobRunner) m_pJobRunner->OnJobTimer();
            if (wParam == kAckTimer && m_pEngine) m_pEngine->AcknowledgeBlocks();
            if (wParam == kDriverWatchTimer && m_pEngine) m_pEngine->WatchDriver();
            return 0;
        case WM_COMMAND:
            // The low 16 bits of wParam carry the command id.
            OnCommand(static_cast<UINT>(wParam & 0xFFFF));
            return 0;
        default:
            return 0;
    }
}
