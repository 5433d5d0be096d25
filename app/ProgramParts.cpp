#include "app/ProgramParts.h"

#include "app/DriverTransport.h"
#include "app/JobRunner.h"
#include "app/VocaryxDoc.h"
#include "app/VocaryxView.h"
#include "platform/loop/MessageLoop.h"

CProgramParts::CProgramParts() = default;

CProgramParts::~CProgramParts() { Detach(); }

void CProgramParts::Attach(CVocaryxApp& app, CVocaryxView& view) {
    m_pApp = &app;
    m_pView = &view;
    IDocumentHost& docHost = *this;
    m_pDoc = std::make_unique<CVocaryxDoc>(app.m_openedFile, app.m_workFile, app.m_settings, m_recent, docHost);
    m_pTransport = std::make_unique<CDriverTransport>(app, view, *m_pDoc);
    m_pTransport->SetDeviceEngine(m_pDevices);
    m_pRunner = std::make_unique<CJobRunner>(app, view, *m_pDoc, *m_pTransport, *m_pTransport);
    m_pTransport->SetJobEvents(m_pRunner.get());
    view.SetDocument(this);
    view.SetEngine(m_pTransport.get());
    view.SetJobRunner(m_pRunner.get());
}

void CProgramParts::Detach() {
    if (m_pView == nullptr) return;
    m_pView->SetJobRunner(nullptr);
    m_pView->SetEngine(nullptr);
    m_pView->SetDocument(nullptr);
    m_pRunner.reset();
    m_pTransport.reset();
    m_pDoc.reset();
    m_pView = nullptr;
    m_pApp = nullptr;
}

void CProgramParts::OnTerminationSignal() {
    if (m_pRunner) {
        m_pRunner->OnTerminationSignal();
    } else if (!m_bSignalled) {
        // Before the view exists: start-up ends as soon as the loop runs.
        PostQuitMessage(m_pApp != nullptr ? m_pApp->m_nExitCode : 0);
    }
    m_bSignalled = true;
}

void CProgramParts::StopPlayingAndRecording() {
    if (m_pTransport && (m_pView->m_bPlaying || m_pView->m_bRecording)) m_pTransport->Stop();
}

void CProgramParts::ResetMarkersAndPosition() {
    m_pView->m_dPosition = 0;
    m_pView->m_dLeftMark = 0;
    m_pView->m_dRightMark = CVocaryxView::kNoRightMark;
}

void CProgramParts::SetSavingProgress(ULONGLONG nRest) {
    m_pView->m_nSaveRest = nRest;
    m_pView->RefreshView();
}

BOOL CProgramParts::HasPath() { return m_pDoc && !m_pDoc->GetPathName().empty(); }

BOOL CProgramParts::HasUnsavedData() { return m_pDoc && m_pDoc->IsModified(); }
