// The host services: everything the lower layers ask of whoever hosts the
// program (message boxes, the clock, the log writer, the job context, the
// progress text and wait cursor, the document-modified notice), as one
// bundle installed once at start-up; the modal dialogs and the file and
// folder choosers too. The headless host and the display host (gui/)
// implement it. Main thread only unless a method says otherwise.
#pragma once

#include <string>

#include "app/DocumentHost.h"
#include "platform/base/WaveFormat.h"
#include "platform/base/Clock.h"
#include "platform/loop/MessageBox.h"
#include "shell/JobContext.h"
#include "shell/Reporter.h"
#include "storage/ScanProgress.h"
#include "ui/DialogController.h"

// What a file chooser starts with. The filter is "text|patterns" pairs
// joined by '|', e.g. "WAVE files (*.wav)|*.wav;*.WAV". A save chooser
// with a format (tag not 0) also shows it with "&Change..." (which shows
// the warning, when not 0, once first) and answers the chosen one.
struct FileChooserRequest {
    std::string caption;
    std::string folder;
    std::string name;
    std::string filter;
    WAVEFORMATEX wfFormat{};
    UINT nFormatWarning = 0;
};

class IHostServices {
public:
    virtual ~IHostServices() = default;
    virtual IMessageBoxHost& MessageBoxes() = 0;
    // Null: the system's clock.
    virtual IClock* Clock() = 0;
    // Null: no log yet, so entries fall back to boxes.
    virtual ILogWriter* LogWriter() = 0;
    virtual const JobContext& Job() = 0;
    virtual IScanProgress& Progress() = 0;
    virtual IModifiedObserver& ModifiedNotice() = 0;

    // Whether a user can see and answer a window.
    virtual bool HasDisplay() const = 0;
    // Shows the controller's dialog modally: IDOK or IDCANCEL. The program's
    // messages keep being dispatched meanwhile.
    virtual int RunModal(CDialogController& dlg) = 0;
    // The choosers: false when the user cancels.
    virtual bool ChooseOpenFile(const FileChooserRequest& request, std::string* pPath) = 0;
    virtual bool ChooseSaveFile(const FileChooserRequest& request, SaveChoice* pChoice) = 0;
    virtual bool ChooseFolder(const std::string& caption, const std::string& start, std::string* pPath) = 0;
};

// Hands every service of the bundle to the layer that uses it; null takes
// them all out again. The bundle must outlive its installation.
void InstallHostServices(IHostServices* pHost);
// The installed bundle, or null.
IHostServices* InstalledHostServices();

// What every host shares: the job context and the log writer as the
// application sets them, and the progress and modified notices passed on to
// the main view once it exists. A host adds its boxes, clock and cursor.
class CHostServices : public IHostServices, private IScanProgress, private IModifiedObserver {
public:
    ILogWriter* LogWriter() override { return m_pLog; }
    const JobContext& Job() override { return m_job; }
    IScanProgress& Progress() override { return *this; }
    IModifiedObserver& ModifiedNotice() override { return *this; }
    bool HasDisplay() const override { return false; }
    int RunModal(CDialogController&) override { return IDCANCEL; }
    bool ChooseOpenFile(const FileChooserRequest&, std::string*) override { return false; }
    bool ChooseSaveFile(const FileChooserRequest&, SaveChoice*) override { return false; }
    bool ChooseFolder(const std::string&, const std::string&, std::string*) override { return false; }

    void SetJob(const JobContext& job) { m_job = job; }
    void SetLogWriter(ILogWriter* pLog);
    // The main view's side of the progress text and the modified notice;
    // null while there is no view.
    void SetViewSinks(IScanProgress* pProgress, IModifiedObserver* pModified);

protected:
    // The host's own wait cursor.
    virtual void ShowHostWaitCursor(BOOL bShow) = 0;

private:
    void SetRemainingBytes(ULONGLONG nBytes) override;
    void ShowWaitCursor(BOOL bShow) override;
    void OnSoundModifiedChanged() override;

    JobContext m_job;
    ILogWriter* m_pLog = nullptr;
    IScanProgress* m_pViewProgress = nullptr;
    IModifiedObserver* m_pViewModified = nullptr;
};

// Installs a bundle for the lifetime of the object.
class CScopedHostServices {
public:
    explicit CScopedHostServices(IHostServices& host) { InstallHostServices(&host); }
    ~CScopedHostServices() { InstallHostServices(nullptr); }
    CScopedHostServices(const CScopedHostServices&) = delete;
    CScopedHostServices& operator=(const CScopedHostServices&) = delete;
};
