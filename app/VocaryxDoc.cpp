/*
 * Each user command reaches the data through this class. The current sound is the work file while
 * it has data and the opened file otherwise. Open and New first pass through SaveModified. Every
 * save goes through DoSave, which switches conversion on, asks the host for a target when no name
 * is given, and calls SaveWaveFile with a progress host. A replacing save then reopens the file
 * under the document's path. The selection fields are set only for the length of one "Save
 * selection as" and hold kWholeSound at all other times.
 */
#include "app/VocaryxDoc.h"


#include "app/JobState.h"
#include "app/RecentFileList.h"
#include "platform/loop/MessageBox.h"
#include "settings/Settings.h"
#include "shell/Reporter.h"
#include "shell/StringTable.h"
#include "shell/TextFormat.h"
#include "storage/OpenWave.h"
#include "storage/WrkFile.h"
#include "ui/Markers.h"

namespace {

constexpr const char* kUntitled = "Untitled";
constexpr const char* kTitleMark = " *";
constexpr const char* kSaveChanges = "Save changes to %1?";
constexpr const char* kFilterExtension = ".WAV";
// Named saves cut their path to this many characters.
constexpr std::size_t kMaxPath = 260;

// A snapshot of a sound's normalization, taken before the save so that it can be put back after
// the opened file is closed and reopened.
struct Normalization {
    BOOL bNormalize;
    int nPercent;
};

Normalization NormalizationOf(const CFileWave& wave) { return {wave.GetNormalize(), wave.GetPercent()}; }

// The reporter's save host, with the progress text on the view.
class CDocSaveHost final : public CReporterSaveHost {
public:
    explicit CDocSaveHost(IDocumentHost& host) : m_host(host) {}
    void SetSavingProgress(ULONGLONG nRest) override { m_host.SetSavingProgress(nRest); }

private:
    IDocumentHost& m_host;
};

}  // namespace

CVocaryxDoc::CVocaryxDoc(CFileWave& opened, WrkFile& work, const CSettings& settings, CRecentFileList& recent,
                         IDocumentHost& host)
    : m_opened(opened), m_work(work), m_settings(settings), m_recent(recent), m_host(host) {}

// An emptied work file, with data length 0, hands the document back to the opened file.
bool CVocaryxDoc::IsWorkFileCurrent() { return m_work.GetDataLength() > 0; }

CFileWave& CVocaryxDoc::CurrentSound() { return IsWorkFileCurrent() ? static_cast<CFileWave&>(m_work) : m_opened; }

// With m_bNoPrompt set, SaveModified returns TRUE without asking and the title carries no " *".
BOOL CVocaryxDoc::IsModified() { return !m_bNoPrompt && CurrentSound().IsModified(); }

std::string CVocaryxDoc::GetTitle() {
    std::string title = m_strPathName.empty() ? kUntitled : m_strPathName;
    if (IsModified()) title += kTitleMark;
    return title;
}

// Both a successful open and a successful replacing save come through here, so each path the
// document takes also enters the recent list.
void CVocaryxDoc::SetPathName(const std::string& path) {
    std::string full = path;
    MakeFullPath(full);
    m_strPathName = full;
    m_recent.Add(full);
}

// Yes returns what the save returned. For an untitled document m_strPathName is empty, so
// OnFileSave reaches DoSave with no name and the dialog is shown.
BOOL CVocaryxDoc::SaveModified() {
    if (!IsModified()) return TRUE;
    std::string text = kSaveChanges;
    const std::string name = m_strPathName.empty() ? kUntitled : m_strPathName;
    // kSaveChanges always contains "%1", so find never returns npos here.
    text.replace(text.find("%1"), 2, name);
    switch (DoMessageBox(text, MB_YESNOCANCEL | MB_ICONEXCLAMATION)) {
        case IDYES:
            return OnFileSave();
        case IDNO:
            return TRUE;
        default:
            return FALSE;
    }
}

// The && stops the command when the prompt is cancelled or its save failed.
BOOL CVocaryxDoc::OnFileNew() { return SaveModified() && OnNewDocument(); }

BOOL CVocaryxDoc::OnFileOpen(const std::string& path) { return SaveModified() && OnOpenDocument(path); }

BOOL CVocaryxDoc::OnFileSave() { return DoSave(m_strPathName, TRUE); }

BOOL CVocaryxDoc::OnFileSaveAs() { return DoSave(std::string(), TRUE); }

// The selection's start and length are computed for the source format. DoSave runs with bReplace
// FALSE, so the document keeps its path. The length goes back to kWholeSound whether or not the
// save succeeded.
BOOL CVocaryxDoc::OnFileSaveSelection(const CMarkers& markers, double dLength) {
    WAVEFORMATEX wf{};
    CurrentSound().GetSrcFormat(&wf);
    markers.GetSelection(wf, dLength, &m_llSelStart, &m_llSelLength);
    const BOOL bSaved = DoSave(std::string(), FALSE);
    m_llSelLength = kWholeSound;
    return bSaved;
}

// Stopping comes first so that nothing plays from or records into the sounds while they are reset.
// Normalization is switched off but keeps its percent.
BOOL CVocaryxDoc::OnNewDocument() {
    m_host.StopPlayingAndRecording();
    m_strPathName.clear();
    m_opened.Close();
    m_opened.SetNormalization(FALSE, m_opened.GetPercent());
    m_work.ResetRecording();
    m_host.ResetMarkersAndPosition();
    return TRUE;
}

// If OpenWaveReporting fails, the steps after it do not run: the work file, the markers and the
// path stay as they were, and the error text is in m_strOpenError.
BOOL CVocaryxDoc::OnOpenDocument(const std::string& path) {
    m_host.StopPlayingAndRecording();
    if (!OpenWaveReporting(m_opened, path, &m_strOpenError)) return FALSE;
    m_opened.SetModified(FALSE);
    m_work.ResetRecording();
    m_host.ResetMarkersAndPosition();
    SetPathName(path);
    return TRUE;
}

// Untitled: kUntitled is cut at the first of " #%;/\\" and gets ".WAV", giving "Untitled.WAV". The
// folder is everything up to and including the last '/', for example "/home/a/b.wav" gives
// "/home/a/" and "b.wav". Without any '/' the folder is ".".
void CVocaryxDoc::ProposeName(std::string* pFolder, std::string* pName) const {
    std::string proposed = m_strPathName;
    if (proposed.empty()) {
        proposed = kUntitled;
        proposed = proposed.substr(0, proposed.find_first_of(" #%;/\\")) + kFilterExtension;
    }
    MakeFullPath(proposed);
    const std::size_t nSlash = proposed.rfind('/');
    *pFolder = nSlash == std::string::npos ? "." : proposed.substr(0, nSlash + 1);
    *pName = nSlash == std::string::npos ? proposed : proposed.substr(nSlash + 1);
}

BOOL CVocaryxDoc::DoSave(const std::string& name, BOOL bReplace) {
    // The source is decided before playback and recording are stopped, and its destination format
    // defaults to its own format.
    const bool bOpenedSource = !IsWorkFileCurrent();
    CFileWave& source = CurrentSound();
    const Normalization sourceNorm = NormalizationOf(source);
    const Normalization openedNorm = NormalizationOf(m_opened);
    m_host.StopPlayingAndRecording();
    WAVEFORMATEX wfOwn{};
    source.GetSrcFormat(&wfOwn);
    source.SetDstFormat(wfOwn);
    source.SetConvert(TRUE);

    SaveChoice choice;
    const bool bNamed = !name.empty();
    if (bNamed) {
        choice.path = name.substr(0, kMaxPath);
    } else {
        std::string folder;
        std::string proposed;
        ProposeName(&folder, &proposed);
        UINT nWarning = 0;
        // The format warning is shown only for a whole-sound save, and its wording depends on
        // which sound is saved.
        if (m_llSelLength == kWholeSound) nWarning = bOpenedSource ? IDS_FORMAT_WARNING_FILE : IDS_FORMAT_WARNING_WORKFILE;
        if (!m_host.ChooseSaveTarget(folder, proposed, wfOwn, nWarning, &choice)) {
            // A cancelled dialog must also switch conversion off, as the normal path does at the
            // end.
            source.SetConvert(FALSE);
            return FALSE;
        }
        // Tag 0 means the host chose no format, so the source's own format stays.
        if (choice.wfFormat.wFormatTag != 0) source.SetDstFormat(choice.wfFormat);
    }

    SaveRequest req;
    req.path = choice.path;
    req.bOpenedFile = bOpenedSource;
    req.llSelStart = m_llSelStart;
    req.llSelLength = m_llSelLength;
    req.bJob = m_pJob != nullptr && m_pJob->Runs();
    req.bKeepPartial = bNamed && m_pJob != nullptr && m_pJob->bSaving;
    CDocSaveHost saveHost(m_host);
    // m_bNamedSave is TRUE only while SaveWaveFile runs.
    m_bNamedSave = bNamed;
    const BOOL bSaved = SaveWaveFile(source, req, saveHost);
    m_bNamedSave = FALSE;
    // Nothing to delete after a failure: the saver wrote only its own
    // temporary file, removed it, and left the target as it was.
    source.SetConvert(FALSE);
    // A selection save ends here, leaving the path and the opened file untouched.
    if (!bReplace) return bSaved;

    // The opened file is reopened from m_strPathName: the new path after success, the old one
    // after failure. With no path, or when reopening fails, the path is cleared and FALSE is
    // returned even if the save itself succeeded.
    if (bSaved) SetPathName(choice.path);
    m_opened.Close();
    if (m_strPathName.empty() || !OpenWaveReporting(m_opened, m_strPathName)) {
        m_strPathName.clear();
        return FALSE;
    }
    // On success both sounds take the source's normalization and count as saved. On failure the
    // opened file gets its own earlier normalization back.
    if (bSaved) {
        source.SetNormalization(sourceNorm.bNormalize, sourceNorm.nPercent);
        m_opened.SetNormalization(sourceNorm.bNormalize, sourceNorm.nPercent);
        source.SetModified(FALSE);
        m_opened.SetModified(FALSE);
    } else {
        m_opened.SetNormalization(openedNorm.bNormalize, openedNorm.nPercent);
    }
    return bSaved;
}

CVocaryxDoc::RecordStart CVocaryxDoc::OnStartRecording() {
    // "2" always appends without asking. "1" asks only when there are unsaved data, and any answer
    // but Yes cancels. Any other value starts fresh.
    if (m_settings.strAppendMode == "2") return RecordStart::Append;
    if (m_settings.strAppendMode == "1" && IsModified() &&
        DoMessageBox(LoadString(IDS_OVERWRITE_RECORD), MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) {
        return RecordStart::Cancel;
    }
    return RecordStart::Fresh;
}
