// The main view as a controller: the transport state, the markers, the
// position, and everything a window would show, recomputed in one
// operation, RefreshView. A display host renders the texts and states; the
// headless host and the tests read them. The view's window receives the
// registered message (codes 0, 4 and 9) and its two timers. Main thread
// only, except PostRefresh.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "app/AppInterfaces.h"
#include "app/DocumentHost.h"
#include "app/ViewInterfaces.h"
#include "app/ViewStates.h"
#include "audio/RcdSrcParams.h"
#include "audio/TransportState.h"
#include "platform/base/WaveFormat.h"
#include "storage/CFileWave.h"
#include "storage/IWorkFileView.h"
#include "storage/LevelScan.h"
#include "storage/ScanProgress.h"
#include "ui/Markers.h"
#include "ui/Overview.h"

class CNormalizeDlg;
class CSoundCardTransport;

// A command's state for its menu item or button.
struct CommandUI {
    BOOL bEnabled = 0;
    BOOL bChecked = 0;
    std::string strText;  // empty: the item keeps its own text
};

class CVocaryxView final : public TransportState,
                           public IWorkFileView,
                           public IScanProgress,
                           public IModifiedObserver,
                           public IDocumentHost {
public:
    explicit CVocaryxView(IViewHost& app);
    ~CVocaryxView() override;
    CVocaryxView(const CVocaryxView&) = delete;
    CVocaryxView& operator=(const CVocaryxView&) = delete;

    // The engine that the transport commands drive: the view's own audio
    // engine unless another is set.
    void SetEngine(ITransportEngine* pEngine) { m_pEngine = pEngine; }
    CSoundCardTransport& Audio() { return *m_pAudio; }
    void SetJobRunner(IJobRunner* pRunner) { m_pJobRunner = pRunner; }
    void SetDocument(IViewDocument* pDocument) { m_pDocument = pDocument; }
    // Told after every refresh, so that a window shows the new states; null
    // (headless) for none.
    void SetRenderer(IViewRenderer* pRenderer) { m_pRenderer = pRenderer; }
    bool HasRenderer() const { return m_pRenderer != nullptr; }

    // First showing: the step list, "Auto Stop", the recording parameters,
    // then RefreshView.
    void OnInitialUpdate();
    // The recording parameters in force (a schedule job's own, or the
    // application's again), applied to the work file.
    void SetRecordingParams(const RcdSrcParams& params) {
        m_rcdSrcParams = params;
        ApplyRecordingFormat();
    }
    // Recomputes every state and text; nothing while the application is not
    // ready for the user.
    void RefreshView();
    // Moves the playing device to m_dPosition when it is open, then refreshes.
    void Reposition();
    void RestartPlayback();

    // Runs a command as its menu item or button would.
    void OnCommand(UINT nId);
    // The command's enabled, checked and text state as RefreshView left it.
    CommandUI GetCommandUI(UINT nId) const;
    // An up-down control of the markers: moves the marker earlier by
    // nDelta * 0.1 s (later when negative), as "mark" allows.
    void OnMarkerSpin(CMarkers::Mark mark, int nDelta);
    // The slider's drag and its end.
    void OnSliderDrag(int nPos);
    void OnSliderEnd(int nPos);
    void OnStepSelected(int nIndex);
    // The waveform overview: its rules, the levels of the sound shown (the
    // recording's, or the opened file's as its scan brings them; null for
    // none), and its click or drag applied as the slider or "Mark" would.
    COverview& Overview() { return m_overview; }
    const CLevelSummary* SoundLevels() const;
    // Whether the levels grow without refreshes (an opened file's scan runs).
    bool SoundLevelsGrowing() const;
    void OnOverviewCommand(const COverview::Command& command);

    // The window that receives the registered message and the timers.
    HWND GetSafeHwnd() const { return m_hWnd; }
    LRESULT WindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam);

    // IWorkFileView: any thread; posts code 9.
    void PostRefresh() override;
    // IScanProgress and IModifiedObserver, from the host's bundle.
    void SetRemainingBytes(ULONGLONG nBytes) override;
    void ShowWaitCursor(BOOL) override {}
    void OnSoundModifiedChanged() override { RefreshView(); }
    // IDocumentHost: the document's requests. The save dialog is the host's
    // chooser; headless it cancels, so a save without a name is cancelled.
    void StopPlayingAndRecording() override;
    void ResetMarkersAndPosition() override;
    void SetSavingProgress(ULONGLONG nRest) override;
    bool ChooseSaveTarget(const std::string& folder, const std::string& name, const WAVEFORMATEX& wfFormat,
                          UINT nWarning, SaveChoice* pChoice) override;

    // What the form shows, by control id: texts, enabled states, visible
    // states (a control is visible unless hidden), the lights that are lit
    // and the check boxes that are ticked.
    const std::string& ControlText(UINT nId) const;
    BOOL IsControlEnabled(UINT nId) const;
    BOOL IsControlVisible(UINT nId) const;
    BOOL IsLit(UINT nId) const { return Lookup(m_lit, nId, FALSE); }
    BOOL IsChecked(UINT nId) const { return Lookup(m_checked, nId, FALSE); }
    // The step list's selected item, 0 to kStepCount - 1.
    int StepSelection() const { return m_nStepIndex; }
    int SliderPos() const { return m_nSliderPos; }
    int MeterImage() const { return m_nMeterImage; }
    UINT FocusControl() const { return m_nFocus; }
    const ViewStates& States() const { return m_states; }
    const CMarkers& Markers() const { return m_markers; }
    BOOL HasUnsavedData() const { return m_pDocument && m_pDocument->HasUnsavedData(); }

    // The view's own state; the transport members are in TransportState.
    double m_dStep = 15;
    double m_dLength = 0;
    ULONGLONG m_nSaveRest = 0;
    ULONGLONG m_nNormalizeRest = 0;
    std::string m_strAppliedViewMarkers;
    RcdSrcParams m_rcdSrcParams{};

private:
    void ApplyRecordingFormat();
    void ChooseSound();
    void UpdateTexts(const ViewInputs& in);
    void UpdateMarkerControls();
    void UpdateCommandTable();
    // The marker operations on the current length and position.
    void SetMark(CMarkers::Mark mark, int nDelta);
    void SetMarkAt(CMarkers::Mark mark, int nDelta, const double* pdAt);
    void UpdateOverview();
    void GoToMark(CMarkers::Mark mark);
    // The rates of the current sound, each at least 1, as a format.
    WAVEFORMATEX RatesFormat() const;
    void SetText(UINT nId, std::string text) { m_texts[nId] = std::move(text); }
    void Enable(UINT nId, BOOL bEnable) { m_enabled[nId] = bEnable; }
    void Show(UINT nId, BOOL bShow) { m_visible[nId] = bShow; }
    static BOOL Lookup(const std::map<UINT, BOOL>& states, UINT nId, BOOL bDefault) {
        const auto it = states.find(nId);
        return it == states.end() ? bDefault : it->second;
    }
    BOOL JobRuns() const;
    void Normalize();
    void SaveSettingsAndRefresh();
    void HoldInhibitorFor(BOOL bJob);

    IViewHost& m_app;
    std::unique_ptr<CSoundCardTransport> m_pAudio;
    ITransportEngine* m_pEngine = nullptr;
    IJobRunner* m_pJobRunner = nullptr;
    IViewDocument* m_pDocument = nullptr;
    HWND m_hWnd = 0;
    ViewStates m_states;
    CMarkers m_markers;
    COverview m_overview;
    CLevelScan m_openedScan;
    std::map<UINT, std::string> m_texts;
    std::map<UINT, BOOL> m_enabled;
    std::map<UINT, BOOL> m_visible;
    std::map<UINT, BOOL> m_lit;
    std::map<UINT, BOOL> m_checked;
    std::map<UINT, CommandUI> m_commands;
    int m_nSliderPos = 0;
    int m_nMeterImage = 0;
    UINT m_nFocus = 0;
    int m_nStepIndex = 7;
    IViewRenderer* m_pRenderer = nullptr;
    std::string m_strInhibitor;  // the reason held; empty: none
};
