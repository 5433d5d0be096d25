/*
 * Implements the configuration sheet's controller. Each page's controls are filled from the
 * program's settings the first time the page is shown. After that, every user event (tick, radio
 * click, list choice, edit text, browse result) writes that page's controls into m_copy, and
 * Changed then enables Apply while any settings row of the copy differs from the program's.
 * Leaving Open/save or Debug, and applying, run the folder and trace checks through the host;
 * these may rewrite paths in the copy and push them back into edits already shown. OnApply
 * replaces the program's settings with the copy, saves them, and hands the host a ConfigEffects
 * built from the old and new values.
 */
#include "ui/ConfigDlg.h"

#include "contract/DriverMessages.h"
#include "platform/base/ErrorCodes.h"
#include "shell/Reporter.h"
#include "shell/TextFormat.h"

namespace {

constexpr const char* kDefaultTraceName = "VXDrvTrc.txt";
// FullPath results of this length or longer are not taken, and a trace name this long or longer
// makes Browse start at kDefaultTraceName.
constexpr std::size_t kMaxPath = 260;
// Filled with the folder, the numeric system error and its message text.
constexpr const char* kDefaultFolderInvalid = "Default Open/SaveAs folder \"%s\" is invalid. System error %lu (%s)";

// The device a list entry names: its text after the first blank; empty for
// "(Auto select)".
std::string DeviceOf(const std::vector<std::string>& items, int nIndex) {
    if (nIndex < 0 || nIndex >= static_cast<int>(items.size())) return {};
    const std::string& item = items[static_cast<std::size_t>(nIndex)];
    if (item == kAutoSelect) return {};
    const std::size_t nBlank = item.find(' ');
    return nBlank == std::string::npos ? std::string() : item.substr(nBlank + 1);
}

// "(Auto select)", then "1. name", "2. name"... without the driver's own.
std::vector<std::string> ListItems(const std::vector<std::string>& devices, const char* pszDriverDevice) {
    std::vector<std::string> items{kAutoSelect};
    int n = 0;
    for (const std::string& name : devices) {
        if (name != pszDriverDevice) items.push_back(StrPrintf("%i. %s", ++n, name.c_str()));
    }
    return items;
}

// Index of the first entry naming device, or 0 when device is empty or not listed, which is "(Auto
// select)" while that entry leads the list.
int IndexOf(const std::vector<std::string>& items, const std::string& device) {
    if (device.empty()) return 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] != kAutoSelect && DeviceOf(items, static_cast<int>(i)) == device) return static_cast<int>(i);
    }
    return 0;
}

bool HasAutoSelect(const std::vector<std::string>& items) { return !items.empty() && items[0] == kAutoSelect; }

// Settings keep these flags as the texts "1" and "0".
const char* OneZero(BOOL b) { return b ? "1" : "0"; }

}  // namespace

// The copy starts equal to the settings, so Apply starts disabled; the start directory is kept so
// that directory changes made by the checks can be undone.
CConfigDlg::CConfigDlg(CSettings& settings, IConfigHost& host) : m_settings(settings), m_host(host), m_copy(settings) {
    m_strStartDir = m_host.CurrentDirectory();
    // "." stands in when the host reports no current directory, so later restores always have a
    // target.
    if (m_strStartDir.empty()) m_strStartDir = ".";
    m_startPage = m_host.IsWorkFileUsable() ? kSystem : kOpenSave;

    SetText(IDC_CFG_SYS_SOUNDS, "Turn off sounds assigned to system events");
    SetText(IDC_CFG_PLAYBACK, "Playback:");
    SetText(IDC_CFG_RECORDING, "Recording:");
    SetText(IDC_CFG_PREFERRED_GROUP, "Preferred audio devices when Vocaryx isn't active");
    SetText(IDC_CFG_DRV_VOCARYX, "Vocaryx driver (recommended)");
    SetText(IDC_CFG_DRV_REAL, "Audio playback and recording devices selected above");
    SetText(IDC_CFG_REAL_NOTE, "(can only be used if \"(Auto select)\" is not specified)");
    SetText(IDC_CFG_REAL_WARNING,
            "Use this setting only if you have problems with Vocaryx driver. When set, you cannot record program "
            "sounds that have started before Vocaryx started.");
    SetText(IDC_CFG_USE_PREFERRED, "Use preferred devices only");
    SetText(IDC_CFG_HIGH_PRIORITY, "High priority");
    SetText(IDC_CFG_NOTIFY, "Show a desktop notification when a scheduled or command-line job ends");
    SetText(IDC_CFG_TMP_GROUP, "Folder for the temporary files");
    SetText(IDC_CFG_TMP_BROWSE, "Browse");
    SetText(IDC_CFG_DEF_GROUP, "Default Open/SaveAs folder");
    SetText(IDC_CFG_LAST_USED, "Last used folder");
    SetText(IDC_CFG_THIS_FOLDER, "This folder:");
    SetText(IDC_CFG_DEF_BROWSE, "Browse");
    SetText(IDC_CFG_APPEND_GROUP, "Action on new recording over the previous one:");
    SetText(IDC_CFG_APPEND_DELETE, "Delete the old one without confirmation");
    SetText(IDC_CFG_APPEND_CONFIRM, "Delete the old one with confirmation, if not saved");
    SetText(IDC_CFG_APPEND, "Append");
    SetText(IDC_CFG_MAKE_STEREO, "Make Stereo");
    SetText(IDC_CFG_TRACE_GROUP, "Driver debugging");
    SetText(IDC_CFG_TRACE, "Store debugging driver Trace to the file:");
    SetText(IDC_CFG_TRACE_BROWSE, "Browse");
    SetText(IDC_CFG_APPLY, "&Apply");
    Enable(IDC_CFG_APPLY, FALSE);
}

bool CConfigDlg::OnPageShown(Page page) {
    // A page shown again keeps the user's unsaved control state instead of re-reading the
    // settings.
    if (m_bShown[page]) return true;
    if (page == kSystem) {
        std::vector<std::string> recording, playback;
        // On failure the page stays unmarked and nothing is filled.
        if (!m_host.ListDevices(&recording, &playback)) return false;
        m_recording = ListItems(recording, kDriverInputDeviceName);
        m_playback = ListItems(playback, kDriverOutputDeviceName);
        ShowSystem();
    } else if (page == kOpenSave) {
        ShowOpenSave();
    } else {
        ShowDebug();
    }
    m_bShown[page] = true;
    return true;
}

// Pages start from the program's settings, not from the copy.
void CConfigDlg::ShowSystem() {
    const CSettings& s = m_settings;
    // IndexOf runs while both lists still start with "(Auto select)"; EnableSystem below may drop
    // that entry and shift these indexes.
    m_nPlayback = IndexOf(m_playback, s.strRealDevice);
    m_nRecording = IndexOf(m_recording, s.strRealDevIn);
    // SysSounds and NotifyOff are stored inverted: "0" ticks the box.
    Check(IDC_CFG_SYS_SOUNDS, s.strSysSounds == "0");
    Check(IDC_CFG_DRV_REAL, s.strDrvAutoSw == "1");
    Check(IDC_CFG_DRV_VOCARYX, s.strDrvAutoSw != "1");
    Check(IDC_CFG_USE_PREFERRED, s.strDrvUsePrfr == "1");
    Check(IDC_CFG_HIGH_PRIORITY, s.strHighPriority == "1");
    Check(IDC_CFG_NOTIFY, s.strNotifyOff == "0");
    EnableSystem();
}

void CConfigDlg::ShowOpenSave() {
    const CSettings& s = m_settings;
    SetText(IDC_CFG_TMP_DIR, s.strTmpDir);
    SetText(IDC_CFG_DEF_DIR, s.strDefDir);
    Check(IDC_CFG_LAST_USED, s.strSaveDirType == "1");
    Check(IDC_CFG_THIS_FOLDER, s.strSaveDirType != "1");
    Check(IDC_CFG_APPEND_CONFIRM, s.strAppendMode == "1");
    Check(IDC_CFG_APPEND, s.strAppendMode == "2");
    // Any AppendMode other than "1" or "2" shows as delete without confirmation, which
    // WriteOpenSave writes back as "0".
    Check(IDC_CFG_APPEND_DELETE, s.strAppendMode != "1" && s.strAppendMode != "2");
    // MakeStereo is stored inverted: "0" ticks the box.
    Check(IDC_CFG_MAKE_STEREO, s.strMakeStereo == "0");
    // The folder edit and its Browse are usable only with "This folder:" chosen.
    Enable(IDC_CFG_DEF_DIR, IsChecked(IDC_CFG_THIS_FOLDER));
    Enable(IDC_CFG_DEF_BROWSE, IsChecked(IDC_CFG_THIS_FOLDER));
}

void CConfigDlg::ShowDebug() {
    const CSettings& s = m_settings;
    Check(IDC_CFG_TRACE, s.strRMPIsOn == "1");
    SetText(IDC_CFG_TRACE_FILE, s.strRMPNameSave);
    Enable(IDC_CFG_TRACE_FILE, IsChecked(IDC_CFG_TRACE));
    Enable(IDC_CFG_TRACE_BROWSE, IsChecked(IDC_CFG_TRACE));
}

// The second radio only with real devices in both lists; "(Auto select)"
// only while the driver is the choice.
void CConfigDlg::EnableSystem() {
    const bool bReal = IsChecked(IDC_CFG_DRV_REAL);
    // Both lists gain or lose the entry together, and the selections shift with it. With "(Auto
    // select)" at 0 and "2. B" selected at 2, choosing real devices leaves index 1, still "2. B";
    // an auto choice at 0 becomes the first real device.
    if (bReal && HasAutoSelect(m_playback) && HasAutoSelect(m_recording)) {
        m_playback.erase(m_playback.begin());
        m_recording.erase(m_recording.begin());
        m_nPlayback = m_nPlayback > 0 ? m_nPlayback - 1 : 0;
        m_nRecording = m_nRecording > 0 ? m_nRecording - 1 : 0;
    } else if (!bReal && !HasAutoSelect(m_playback) && !HasAutoSelect(m_recording)) {
        m_playback.insert(m_playback.begin(), kAutoSelect);
        m_recording.insert(m_recording.begin(), kAutoSelect);
        ++m_nPlayback;
        ++m_nRecording;
    }
    // The real-device radio is enabled only while both current selections name a device.
    Enable(IDC_CFG_DRV_REAL, !DeviceOf(m_playback, m_nPlayback).empty() && !DeviceOf(m_recording, m_nRecording).empty());
    Enable(IDC_CFG_USE_PREFERRED, bReal);
}

void CConfigDlg::WriteSystem() {
    // Every System control is written, not just the one that changed. The device names are read
    // from the lists before EnableSystem reshapes them.
    m_copy.strSysSounds = IsChecked(IDC_CFG_SYS_SOUNDS) ? "0" : "1";
    m_copy.strRealDevice = DeviceOf(m_playback, m_nPlayback);
    m_copy.strRealDevIn = DeviceOf(m_recording, m_nRecording);
    m_copy.strDrvAutoSw = OneZero(IsChecked(IDC_CFG_DRV_REAL));
    m_copy.strDrvUsePrfr = OneZero(IsChecked(IDC_CFG_USE_PREFERRED));
    m_copy.strHighPriority = OneZero(IsChecked(IDC_CFG_HIGH_PRIORITY));
    m_copy.strNotifyOff = IsChecked(IDC_CFG_NOTIFY) ? "0" : "1";
    EnableSystem();
}

void CConfigDlg::WriteOpenSave() {
    m_copy.strTmpDir = Text(IDC_CFG_TMP_DIR);
    m_copy.strDefDir = Text(IDC_CFG_DEF_DIR);
    m_copy.strSaveDirType = OneZero(IsChecked(IDC_CFG_LAST_USED));
    // Append wins over confirmation; with neither ticked the mode is "0".
    m_copy.strAppendMode = IsChecked(IDC_CFG_APPEND) ? "2" : IsChecked(IDC_CFG_APPEND_CONFIRM) ? "1" : "0";
    m_copy.strMakeStereo = IsChecked(IDC_CFG_MAKE_STEREO) ? "0" : "1";
    Enable(IDC_CFG_DEF_DIR, IsChecked(IDC_CFG_THIS_FOLDER));
    Enable(IDC_CFG_DEF_BROWSE, IsChecked(IDC_CFG_THIS_FOLDER));
}

void CConfigDlg::WriteDebug() {
    const BOOL bOn = IsChecked(IDC_CFG_TRACE);
    m_copy.strRMPIsOn = OneZero(bOn);
    // The typed name is kept in RMPNameSave even while tracing is off, so ticking again brings it
    // back; RMPFileName, the name in force, is empty while off.
    m_copy.strRMPNameSave = Text(IDC_CFG_TRACE_FILE);
    m_copy.strRMPFileName = bOn ? Text(IDC_CFG_TRACE_FILE) : std::string();
    Enable(IDC_CFG_TRACE_FILE, bOn);
    Enable(IDC_CFG_TRACE_BROWSE, bOn);
}

void CConfigDlg::Changed() {
    bool bDiffers = false;
    // Compares each settings row through its member pointer; once one row differs, the
    // short-circuit skips the remaining compares.
    for (const CSettings::Row& row : CSettings::kRows) bDiffers = bDiffers || m_copy.*row.pText != m_settings.*row.pText;
    Enable(IDC_CFG_APPLY, bDiffers);
}

void CConfigDlg::OnCheck(UINT nId, BOOL bChecked) {
    // The tick is stored before the switch so the Write reads the new state; ids not listed return
    // without touching the copy or Apply.
    Check(nId, bChecked);
    switch (nId) {
        case IDC_CFG_SYS_SOUNDS:
        case IDC_CFG_USE_PREFERRED:
        case IDC_CFG_HIGH_PRIORITY:
        case IDC_CFG_NOTIFY: WriteSystem(); break;
        case IDC_CFG_MAKE_STEREO: WriteOpenSave(); break;
        case IDC_CFG_TRACE: WriteDebug(); break;
        default: return;
    }
    Changed();
}

void CConfigDlg::OnClick(UINT nId) {
    // Ticks the clicked id and clears the rest of its group.
    auto radio = [this, nId](std::initializer_list<UINT> group) {
        for (UINT n : group) Check(n, n == nId);
    };
    switch (nId) {
        case IDC_CFG_DRV_VOCARYX:
        case IDC_CFG_DRV_REAL:
            // A click on a disabled driver radio is ignored, so real devices cannot be chosen
            // while a selection names no device.
            if (!IsEnabled(nId)) return;
            radio({IDC_CFG_DRV_VOCARYX, IDC_CFG_DRV_REAL});
            WriteSystem();
            break;
        case IDC_CFG_LAST_USED:
        case IDC_CFG_THIS_FOLDER:
            radio({IDC_CFG_LAST_USED, IDC_CFG_THIS_FOLDER});
            WriteOpenSave();
            break;
        case IDC_CFG_APPEND_DELETE:
        case IDC_CFG_APPEND_CONFIRM:
        case IDC_CFG_APPEND:
            radio({IDC_CFG_APPEND_DELETE, IDC_CFG_APPEND_CONFIRM, IDC_CFG_APPEND});
            WriteOpenSave();
            break;
        default: return;
    }
    Changed();
}

void CConfigDlg::OnSelect(UINT nList, int nIndex) {
    std::vector<std::string>& items = nList == IDC_CFG_PLAYBACK ? m_playback : m_recording;
    // Other list ids and out-of-range indexes are ignored; items refers to the recording list for
    // any id other than playback.
    if ((nList != IDC_CFG_PLAYBACK && nList != IDC_CFG_RECORDING) || nIndex < 0 || nIndex >= static_cast<int>(items.size())) return;
    (nList == IDC_CFG_PLAYBACK ? m_nPlayback : m_nRecording) = nIndex;
    WriteSystem();
    Changed();
}

void CConfigDlg::OnEditChange(UINT nEdit, const std::string& text) {
    if (nEdit != IDC_CFG_TMP_DIR && nEdit != IDC_CFG_DEF_DIR && nEdit != IDC_CFG_TRACE_FILE) return;
    // The edit's new text is stored first, so the Write below reads it back.
    SetText(nEdit, text);
    if (nEdit == IDC_CFG_TRACE_FILE) {
        WriteDebug();
    } else {
        WriteOpenSave();
    }
    Changed();
}

std::string CConfigDlg::BrowseStart(UINT nBrowse) const {
    switch (nBrowse) {
        case IDC_CFG_TMP_BROWSE: return Text(IDC_CFG_TMP_DIR);
        case IDC_CFG_DEF_BROWSE: return Text(IDC_CFG_DEF_DIR);
        case IDC_CFG_TRACE_BROWSE: {
            const std::string& name = Text(IDC_CFG_TRACE_FILE);
            // An empty name, or one of kMaxPath characters or more, starts the chooser at
            // kDefaultTraceName.
            return name.empty() || name.size() >= kMaxPath ? kDefaultTraceName : name;
        }
        default: return {};
    }
}

void CConfigDlg::OnBrowsed(UINT nBrowse, const std::string& path) {
    // A chosen path goes through OnEditChange, so it is stored, written to the copy and compared
    // exactly like typed text.
    if (nBrowse == IDC_CFG_TMP_BROWSE) OnEditChange(IDC_CFG_TMP_DIR, path);
    if (nBrowse == IDC_CFG_DEF_BROWSE) OnEditChange(IDC_CFG_DEF_DIR, path);
    if (nBrowse == IDC_CFG_TRACE_BROWSE) OnEditChange(IDC_CFG_TRACE_FILE, path);
}

bool CConfigDlg::CheckFolders() {
    for (UINT nEdit : {IDC_CFG_TMP_DIR, IDC_CFG_DEF_DIR}) {
        std::string& folder = nEdit == IDC_CFG_TMP_DIR ? m_copy.strTmpDir : m_copy.strDefDir;
        const std::string full = m_host.FullPath(folder);
        // A full path of kMaxPath characters or more is not taken, and the typed text stays.
        if (full.size() < kMaxPath) folder = full;
        // The edit mirrors the copy only once the page has been filled.
        if (m_bShown[kOpenSave]) SetText(nEdit, folder);
    }
    // The test work file is created only when the folder differs from the last one that passed, so
    // leaving the page again does not recreate it. Clearing on failure forces a retest even for
    // the same text.
    if (m_copy.strTmpDir != m_strLastTested) {
        m_strLastTested = m_copy.strTmpDir;
        if (!m_host.CreateTestWorkFile(m_copy.strTmpDir)) {
            m_strLastTested.clear();
            return false;
        }
    }
    // SaveDirType "0" is "This folder:". Entering it proves the folder, and leaves it current.
    if (m_copy.strSaveDirType == "0") {
        const DWORD dwError = m_host.SetCurrentDirectory(m_copy.strDefDir);
        if (dwError != 0) {
            ReportError(StrPrintf(kDefaultFolderInvalid, m_copy.strDefDir.c_str(), static_cast<unsigned long>(dwError),
                                  FormatMessage(dwError).c_str()),
                        TRUE);
            return false;
        }
    }
    return true;
}

bool CConfigDlg::CheckTrace() {
    const std::string full = m_host.FullPath(m_copy.strRMPNameSave);
    // An empty name is not expanded; RMPFileName follows only while tracing is on.
    if (!m_copy.strRMPNameSave.empty() && full.size() < kMaxPath) {
        m_copy.strRMPNameSave = full;
        if (m_copy.strRMPIsOn == "1") m_copy.strRMPFileName = full;
    }
    // The host may rewrite the names in the copy, so the edit is refreshed after the check.
    const bool bOk = m_host.CheckTraceFile(m_copy);
    if (m_bShown[kDebug]) SetText(IDC_CFG_TRACE_FILE, m_copy.strRMPNameSave);
    return bOk;
}

bool CConfigDlg::OnLeavePage(Page page) {
    bool bOk = true;
    if (page == kOpenSave) bOk = CheckFolders();
    if (page == kDebug) bOk = CheckTrace();
    // Changed runs even after a failed check, since the checks may already have rewritten paths in
    // the copy.
    Changed();
    return bOk;
}

bool CConfigDlg::OnApply() {
    // Folders are checked first, so when both checks would fail the sheet reports Open/save.
    if (!CheckFolders()) {
        m_failedPage = kOpenSave;
        return false;
    }
    if (!CheckTrace()) {
        m_failedPage = kDebug;
        return false;
    }
    // Snapshot taken before the overwrite, so the effects compare old and new values.
    const CSettings before(m_settings);
    m_settings = m_copy;
    m_settings.Save();
    ConfigEffects effects;
    effects.bSetPriority = before.strHighPriority != m_copy.strHighPriority;
    // A usable folder was tested just now: its work file serves the program.
    effects.bTakeOverWorkFile = !m_host.IsWorkFileUsable() && !m_strLastTested.empty();
    effects.bSystemSoundsOff = m_copy.strSysSounds == "0";
    effects.bTellStereo = before.strMakeStereo != m_copy.strMakeStereo;
    // A restart only when a non-empty name newly takes force; switching tracing off still reaches
    // the driver through bNotifyDriver.
    effects.bRestartTrace = !m_copy.strRMPFileName.empty() && before.strRMPFileName != m_copy.strRMPFileName;
    effects.bNotifyDriver = before.strRealDevice != m_copy.strRealDevice || before.strRealDevIn != m_copy.strRealDevIn ||
                            before.strRMPFileName != m_copy.strRMPFileName;
    m_host.Apply(effects);
    // Only "This folder:" makes the default folder current.
    if (m_copy.strSaveDirType != "0") m_host.SetCurrentDirectory(m_strStartDir);
    // Copy and settings now match, so this disables Apply.
    Changed();
    return true;
}

void CConfigDlg::OnClose(bool bOk) {
    // The checks may have entered another folder.
    if (!bOk) m_host.SetCurrentDirectory(m_strStartDir);
    // Runs on every close, OK or not.
    m_host.RemoveEmptyTraceTestFile();
}
