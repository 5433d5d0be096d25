#include "app/FrameCommands.h"

#include "app/CommandIds.h"
#include "app/VocaryxApp.h"
#include "app/VocaryxDoc.h"
#include "app/VocaryxView.h"
#include "platform/process/Process.h"

namespace {

constexpr const char* kWaveFilter = "WAVE files (*.wav)|*.wav;*.WAV|All files|*";

}  // namespace

bool RunFileCommand(CVocaryxApp& app, UINT nId) {
    CVocaryxDoc* pDoc = app.m_pDoc;
    if (pDoc == nullptr) return false;
    const bool bJob = app.JobRuns();
    switch (nId) {
        case ID_FILE_NEW:
            if (!bJob) pDoc->OnFileNew();
            break;
        case ID_FILE_OPEN: {
            if (bJob) break;
            std::string path;
            const FileChooserRequest request{"Open", app.m_settings.strLastUsedDir, "", kWaveFilter, {}, 0};
            if (app.Env().host.ChooseOpenFile(request, &path)) pDoc->OnFileOpen(path);
            break;
        }
        case ID_FILE_SAVE:
            if (!bJob) pDoc->OnFileSave();
            break;
        case ID_FILE_SAVE_AS:
            if (!bJob) pDoc->OnFileSaveAs();
            break;
        default: {
            if (nId < ID_FILE_MRU_FIRST || nId > ID_FILE_MRU_LAST) return false;
            const auto& entries = app.m_recentFiles.Entries();
            const std::size_t nIndex = nId - ID_FILE_MRU_FIRST;
            // A copy: opening reorders the list.
            if (!bJob && nIndex < entries.size()) pDoc->OnFileOpen(std::string(entries[nIndex]));
            break;
        }
    }
    if (app.m_pView) app.m_pView->RefreshView();
    return true;
}

bool MayCloseFrame(CVocaryxApp& app) {
    if (app.JobRuns() && app.m_pView) app.m_pView->OnCommand(ID_INTERRUPT);
    if (app.JobRuns()) {
        app.m_cmdLine.bNoClose = 0;
        return false;
    }
    return app.m_pDoc == nullptr || app.m_pDoc->SaveModified();
}

bool PrepareForSessionEnd(CVocaryxApp& app) {
    if (app.m_pView) {
        if (app.JobRuns()) {
            app.m_pView->OnCommand(ID_INTERRUPT);
        } else {
            app.m_pView->StopPlayingAndRecording();
        }
    }
    return !app.IsIdle();
}

void OpenWithDesktop(const std::string& target) {
    DWORD dwProcessId = 0;
    if (StartProgram("/usr/bin/xdg-open", {target}, &dwProcessId)) IsProgramRunning(dwProcessId);
}
