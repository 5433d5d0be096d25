/*
 * Supplies the display-backed host services and runs the main frame on the wx event loop.
 * CDisplayHost answers message-box, file-chooser, folder and modal-dialog requests with toolkit
 * windows parented to the main frame, which exists only while RunWindow runs. RunWindow creates
 * the frame, drives the loop until the driver's callback ends it with an exit code, then detaches
 * and closes the frame. Destroying the host ends the toolkit that MakeDisplayHost started.
 */
#include "gui/DisplayHost.h"

#include "app/VocaryxApp.h"
#include "gui/DialogViews.h"
#include "gui/MainFrame.h"
#include "gui/SaveFormatHook.h"
#include "platform/wx/Toolkit.h"

#include <wx/app.h>

namespace {

class CDisplayHost final : public CHostServices, public IDisplayHost {
public:
    ~CDisplayHost() override { platform::EndToolkit(); }

    IMessageBoxHost& MessageBoxes() override { return m_boxes; }
    // No clock is offered by this host.
    IClock* Clock() override { return nullptr; }
    bool HasDisplay() const override { return true; }
    // Dialogs shown before or after RunWindow get a null parent, because m_pFrame is set only
    // inside it.
    int RunModal(CDialogController& dlg) override { return RunDialogView(m_pFrame, dlg); }
    bool ChooseOpenFile(const FileChooserRequest& request, std::string* pPath) override {
        return platform::ChooseFile(m_pFrame, false, request.caption, request.folder, request.name, request.filter,
                                    pPath);
    }
    bool ChooseSaveFile(const FileChooserRequest& request, SaveChoice* pChoice) override {
        return ChooseSaveFileWithFormat(m_pFrame, request, pChoice);
    }
    bool ChooseFolder(const std::string& caption, const std::string& start, std::string* pPath) override {
        return platform::ChooseFolder(m_pFrame, caption, start, pPath);
    }

    CHostServices& Host() override { return *this; }

    int RunWindow(IFrameHost& app) override {
        int nExit = 0;
        m_pFrame = new CMainFrame(app);
        // Message boxes are parented to the frame while it exists and unparented before it closes.
        m_boxes.SetParent(m_pFrame);
        {
            // The callback records the exit code and then stops the toolkit loop, which returns
            // RunToolkitLoop to this function.
            platform::CToolkitLoopDriver driver([&nExit](int nCode) {
                nExit = nCode;
                platform::QuitToolkitLoop();
            });
            m_pFrame->Show();
            // Start-up may have posted before the toolkit's loop watched.
            if (driver.Pump()) platform::RunToolkitLoop();
        }
        m_boxes.SetParent(nullptr);
        // m_pFrame is cleared right after the frame closes, so later requests are not parented to
        // a closed window.
        m_pFrame->CloseForGood();
        m_pFrame = nullptr;
        // Lets the frame go before shutdown.
        if (wxTheApp) wxTheApp->ProcessIdle();
        return nExit;
    }

private:
    void ShowHostWaitCursor(BOOL bShow) override { platform::ShowBusyCursor(bShow); }

    platform::CToolkitMessageBoxHost m_boxes;
    CMainFrame* m_pFrame = nullptr;
};

}  // namespace

std::unique_ptr<IDisplayHost> MakeDisplayHost(int argc, const char* const* argv) {
    // The host is not built when the toolkit fails to start, so the destructor's EndToolkit only
    // runs after a successful start.
    if (!platform::StartToolkit(argc, argv)) return nullptr;
    return std::make_unique<CDisplayHost>();
}
