// The program's one document. It holds no sound itself: the current sound
// is the work file when it holds data, otherwise the opened file, both
// owned by the application. The document answers whether there are unsaved
// data, keeps the path and title, opens files, asks before data are lost,
// and runs "Save", "Save As" and "Save selection as" through the saver
// (storage/WaveSaver.h). Main thread only.
#pragma once

#include <string>

#include "app/DocumentHost.h"
#include "platform/base/WinTypes.h"
#include "storage/WaveSaver.h"

class CFileWave;
class CMarkers;
class CRecentFileList;
class CSettings;
struct JobState;
class WrkFile;

class CVocaryxDoc {
public:
    // What a new recording does with the data already there.
    enum class RecordStart {
        Cancel,  // the user kept the previous recording
        Fresh,   // the work file was emptied; the recording starts at 0
        Append,  // the recording goes on at the end of the existing data
    };

    CVocaryxDoc(CFileWave& opened, WrkFile& work, const CSettings& settings, CRecentFileList& recent,
                IDocumentHost& host);

    CFileWave& CurrentSound();
    bool IsWorkFileCurrent();

    // False while m_bNoPrompt; otherwise the current sound's unsaved state.
    BOOL IsModified();
    const std::string& GetPathName() const { return m_strPathName; }
    // The full path, or "Untitled", with " *" while there are unsaved data.
    std::string GetTitle();

    // The command handlers: each asks about unsaved data first.
    BOOL OnFileNew();
    BOOL OnFileOpen(const std::string& path);
    BOOL OnFileSave();
    BOOL OnFileSaveAs();
    // The selection between the markers of a sound dLength seconds long.
    BOOL OnFileSaveSelection(const CMarkers& markers, double dLength);

    BOOL OnNewDocument();
    BOOL OnOpenDocument(const std::string& path);
    // "Save changes to %1?": Yes saves, No discards; false to stop the
    // command (Cancel, or the save failed).
    BOOL SaveModified();
    // The save flow: a non-empty name is used as given (a named save);
    // otherwise the dialog is asked. bReplace: the document takes the new
    // name ("Save", "Save As"), else it keeps its own ("Save selection as").
    BOOL DoSave(const std::string& name, BOOL bReplace);
    // The "AppendMode" rules, when a recording starts.
    RecordStart OnStartRecording();

    // The application's job: while one runs, saves report as the job does,
    // and the runner's own save keeps what a failed named save wrote. Null:
    // no job.
    void SetJob(const JobState* pJob) { m_pJob = pJob; }

    LONGLONG m_llSelStart = 0;
    LONGLONG m_llSelLength = kWholeSound;
    BOOL m_bNoPrompt = FALSE;
    std::string m_strOpenError;
    BOOL m_bNamedSave = FALSE;

private:
    void SetPathName(const std::string& path);
    // The dialog's starting name and folder.
    void ProposeName(std::string* pFolder, std::string* pName) const;

    CFileWave& m_opened;
    WrkFile& m_work;
    const CSettings& m_settings;
    CRecentFileList& m_recent;
    IDocumentHost& m_host;
    const JobState* m_pJob = nullptr;
    std::string m_strPathName;
};
