// The "Vocaryx Configuration" sheet's controller: the pages "System",
// "Open/save" and "Debug" edit a copy of the program settings; Apply (and
// OK) checks the folders and the trace file, saves the copy as the program's
// settings and has the application apply what acts at once. Cancel leaves
// the program's settings as they were.
//
// When the application's work file is not usable the sheet opens on
// "Open/save", and a folder for temporary files that passes its test hands
// its test work file to the application, whether or not the driver is
// usable: a user who fixes the folder can then record from the sound card
// without a restart. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "settings/Settings.h"
#include "ui/ConfigHost.h"
#include "ui/DialogControls.h"

enum : UINT {
    // "System"
    IDC_CFG_SYS_SOUNDS = 2401,
    IDC_CFG_PLAYBACK = 2402,  // lists: PlaybackItems, RecordingItems
    IDC_CFG_RECORDING = 2403,
    IDC_CFG_PREFERRED_GROUP = 2404,
    IDC_CFG_DRV_VOCARYX = 2405,  // radios
    IDC_CFG_DRV_REAL = 2406,
    IDC_CFG_REAL_NOTE = 2407,
    IDC_CFG_REAL_WARNING = 2408,
    IDC_CFG_USE_PREFERRED = 2409,
    IDC_CFG_HIGH_PRIORITY = 2410,
    IDC_CFG_NOTIFY = 2411,
    // "Open/save"
    IDC_CFG_TMP_GROUP = 2421,
    IDC_CFG_TMP_DIR = 2422,
    IDC_CFG_TMP_BROWSE = 2423,
    IDC_CFG_DEF_GROUP = 2424,
    IDC_CFG_LAST_USED = 2425,  // radios
    IDC_CFG_THIS_FOLDER = 2426,
    IDC_CFG_DEF_DIR = 2427,
    IDC_CFG_DEF_BROWSE = 2428,
    IDC_CFG_APPEND_GROUP = 2429,
    IDC_CFG_APPEND_DELETE = 2430,  // radios, AppendMode "0", "1", "2"
    IDC_CFG_APPEND_CONFIRM = 2431,
    IDC_CFG_APPEND = 2432,
    IDC_CFG_MAKE_STEREO = 2433,
    // "Debug"
    IDC_CFG_TRACE_GROUP = 2441,
    IDC_CFG_TRACE = 2442,
    IDC_CFG_TRACE_FILE = 2443,
    IDC_CFG_TRACE_BROWSE = 2444,
    // The sheet's Apply button: enabled while the copy differs.
    IDC_CFG_APPLY = 2450,
};

inline constexpr const char* kAutoSelect = "(Auto select)";

class CConfigDlg : public CDialogControls {
public:
    static constexpr const char* kCaption = "Vocaryx Configuration";
    enum Page : int { kSystem = 0, kOpenSave = 1, kDebug = 2 };
    static constexpr const char* kPageTitles[3] = {"System", "Open/save", "Debug"};

    // settings: the program's, changed only by the apply step.
    CConfigDlg(CSettings& settings, IConfigHost& host);

    // The page the sheet opens on.
    Page StartPage() const { return m_startPage; }
    // A page shown: the first time it reads its state from the program's
    // settings. False when the devices cannot be listed: the sheet then
    // closes as cancelled.
    bool OnPageShown(Page page);
    // Leaving a page (to another page): false keeps the user on it.
    bool OnLeavePage(Page page);

    // Check boxes ticked or cleared, radios clicked, a list's new choice,
    // an edit's new text, a folder or file chosen through "Browse".
    void OnCheck(UINT nId, BOOL bChecked);
    void OnClick(UINT nId);
    void OnSelect(UINT nList, int nIndex);
    void OnEditChange(UINT nEdit, const std::string& text);
    // The text a "Browse" starts the chooser at (the file chooser of the
    // trace file: "VXDrvTrc.txt" when the edit is empty or too long).
    std::string BrowseStart(UINT nBrowse) const;
    void OnBrowsed(UINT nBrowse, const std::string& path);

    // OK or Apply: false when a check failed (the sheet stays open on
    // FailedPage()).
    bool OnApply();
    Page FailedPage() const { return m_failedPage; }
    // The sheet closed: bOk false for any other way than OK.
    void OnClose(bool bOk);

    const std::vector<std::string>& PlaybackItems() const { return m_playback; }
    const std::vector<std::string>& RecordingItems() const { return m_recording; }
    int PlaybackSelection() const { return m_nPlayback; }
    int RecordingSelection() const { return m_nRecording; }
    BOOL IsModified() const { return IsEnabled(IDC_CFG_APPLY); }
    const CSettings& Copy() const { return m_copy; }

private:
    void ShowSystem();
    void ShowOpenSave();
    void ShowDebug();
    void WriteSystem();
    void WriteOpenSave();
    void WriteDebug();
    void EnableSystem();
    void Changed();
    bool CheckFolders();
    bool CheckTrace();

    CSettings& m_settings;
    IConfigHost& m_host;
    CSettings m_copy;
    std::string m_strLastTested;  // the temporary folder that passed; empty after a failure
    std::string m_strStartDir;
    Page m_startPage = kSystem;
    Page m_failedPage = kSystem;
    bool m_bShown[3] = {false, false, false};
    std::vector<std::string> m_playback;
    std::vector<std::string> m_recording;
    int m_nPlayback = 0;
    int m_nRecording = 0;
};
