/*
 * Sends the frame's File commands and recent-file entries to the document, and decides whether the
 * frame may close or the session may end. Each function reaches the document, view and job through
 * IFrameHost. While a job runs, the document commands change nothing. Closing and session end both
 * interrupt a running job through the view's ID_INTERRUPT command before they decide.
 */
#include "app/FrameCommands.h"

#include "app/CommandIds.h"
#include "app/AppInterfaces.h"
#include "app/HostServices.h"
#include "app/RecentFileList.h"
#include "app/VocaryxDoc.h"
#include "app/VocaryxView.h"
#include "platform/process/Process.h"
#include "settings/Settings.h"

namespace {

constexpr const char* kWaveFilter = "WAVE files (*.wav)|*.wav;*.WAV|All files|*";

}  // namespace

bool RunFileCommand(IFrameHost& app, UINT nId) {
    CVocaryxDoc* pDoc = app.Document();
    if (pDoc == nullptr) return false;
    const bool bJob = app.Job().Runs();
    // During a job each File command still counts as handled, so it returns true, but it leaves
    // the document alone.
    switch (nId) {
        case ID_FILE_NEW:
            if (!bJob) pDoc->OnFileNew();
            break;
        case ID_FILE_OPEN: {
            if (bJob) break;
            std::string path;
            const FileChooserRequest request{"Open", app.Settings().strLastUsedDir, "", kWaveFilter, {}, 0};
            if (app.Host().ChooseOpenFile(request, &path)) pDoc->OnFileOpen(path);
            break;
        }
        case ID_FILE_SAVE:
            if (!bJob) pDoc->OnFileSave();
            break;
        case ID_FILE_SAVE_AS:
            if (!bJob) pDoc->OnFileSaveAs();
            break;
        default: {
            // An id outside the recent-file range is no File command: false, with no refresh.
            if (nId < ID_FILE_MRU_FIRST || nId > ID_FILE_MRU_LAST) return false;
            const auto& entries = app.RecentFiles().Entries();
            // For example, ID_FILE_MRU_FIRST + 2 picks the third entry; an index past the list's
            // end opens nothing.
            const std::size_t nIndex = nId - ID_FILE_MRU_FIRST;
            // A copy: opening reorders the list.
            if (!bJob && nIndex < entries.size()) pDoc->OnFileOpen(std::string(entries[nIndex]));
            break;
        }
    }
    if (app.View()) app.View()->RefreshView();
    return true;
}

bool MayCloseFrame(IFrameHost& app) {
    if (app.Job().Runs() && app.View()) app.View()->OnCommand(ID_INTERRUPT);
    // The interrupt may end the job at once; if it still runs, clearing bNoClose makes its end
    // quit the program instead of keeping the window.
    if (app.Job().Runs()) {
        app.Job().params.bNoClose = 0;
        return false;
    }
    // Without a document there is nothing unsaved to ask about.
    return app.Document() == nullptr || app.Document()->SaveModified();
}

bool PrepareForSessionEnd(IFrameHost& app) {
    if (app.View()) {
        if (app.Job().Runs()) {
            app.View()->OnCommand(ID_INTERRUPT);
        } else {
            app.View()->StopPlayingAndRecording();
        }
    }
    return !app.IsIdle();
}

void OpenWithDesktop(const std::string& target) {
    DWORD dwProcessId = 0;
    if (StartProgram("/usr/bin/xdg-open", {target}, &dwProcessId)) IsProgramRunning(dwProcessId);
}
