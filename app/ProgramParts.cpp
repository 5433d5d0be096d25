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
    CVocaryxDoc& doc = *app.m_pDoc;
    m_pTransport = std::make_unique<CDriverTransport>(app, view, doc);
    m_pTransport->SetDeviceEngine(m_pDevices);
    m_pRunner = std::make_unique<CJobRunner>(app, view, doc, *m_pTransport, *m_pTransport);
    m_pTransport->SetJobEvents(m_pRunner.get());
    view.SetEngine(m_pTransport.get());
    view.SetJobRunner(m_pRunner.get());
}

void CProgramParts::Detach() {
    if (m_pView == nullptr) return;
    m_pView->SetJobRunner(nullptr);
    m_pView->SetEngine(nullptr);
    m_pRunner.reset();
    m_pTransport.reset();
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
