#include "app/HostServices.h"

namespace {

IHostServices* g_pInstalled = nullptr;

}  // namespace

void InstallHostServices(IHostServices* pHost) {
    g_pInstalled = pHost;
    InstallMessageBoxHost(pHost ? &pHost->MessageBoxes() : nullptr);
    // Only a host with a clock of its own replaces the system's.
    IClock* pClock = pHost ? pHost->Clock() : nullptr;
    if (pClock != nullptr || pHost == nullptr) InstallClock(pClock);
    InstallLogWriter(pHost ? pHost->LogWriter() : nullptr);
    InstallJobContext(pHost ? &pHost->Job() : nullptr);
    InstallScanProgress(pHost ? &pHost->Progress() : nullptr);
    InstallModifiedObserver(pHost ? &pHost->ModifiedNotice() : nullptr);
}

IHostServices* InstalledHostServices() { return g_pInstalled; }

void CHostServices::SetLogWriter(ILogWriter* pLog) {
    m_pLog = pLog;
    // The reporter holds the writer itself, so a later one is handed on.
    if (g_pInstalled == this) InstallLogWriter(pLog);
}

void CHostServices::SetViewSinks(IScanProgress* pProgress, IModifiedObserver* pModified) {
    m_pViewProgress = pProgress;
    m_pViewModified = pModified;
}

void CHostServices::SetRemainingBytes(ULONGLONG nBytes) {
    if (m_pViewProgress) m_pViewProgress->SetRemainingBytes(nBytes);
}

void CHostServices::ShowWaitCursor(BOOL bShow) {
    ShowHostWaitCursor(bShow);
}

void CHostServices::OnSoundModifiedChanged() {
    if (m_pViewModified) m_pViewModified->OnSoundModifiedChanged();
}
