// The program's one top-level window: caption, the menu tree with its
// accelerators and the recent files, the prompts in the status bar, the
// main view's form, and the about box. Commands go to the view, the "File"
// commands to the application (app/FrameCommands.h).
#pragma once

#include "app/AppInterfaces.h"
#include "app/ViewInterfaces.h"

#include <string>
#include <vector>

#include <wx/frame.h>

class CMainForm;
class wxCloseEvent;
class wxCommandEvent;
class wxDialog;
class wxMenu;

class CMainFrame final : public wxFrame, public IViewRenderer {
public:
    explicit CMainFrame(IFrameHost& app);
    ~CMainFrame() override;

    // The view's refresh: the form, then the menus and the caption.
    void OnViewRefreshed() override;
    // Closes without asking again (the loop has ended).
    void CloseForGood();

private:
    void BuildMenus();
    void UpdateMenus();
    void UpdateRecentFiles();
    void FitToForm();
    void OnMenu(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnQueryEndSession(wxCloseEvent& event);
    void ShowAbout();

    IFrameHost& m_app;
    CMainForm* m_pForm = nullptr;
    wxMenu* m_pFileMenu = nullptr;
    std::vector<std::string> m_recentShown;
    bool m_bRecentBuilt = false;
    bool m_bClosing = false;
    // "Waiting please..." while the session waits for the work to stop.
    wxDialog* m_pWaiting = nullptr;
};
