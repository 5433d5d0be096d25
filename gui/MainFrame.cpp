/*
 * Builds the program's main window and keeps its menus in step with the view. One static menu
 * table serves two purposes: it creates the menu bar once, and it is walked again on every view
 * refresh to set each item's enabled state, check mark and label from the view's command state.
 * The recent-file entries are rebuilt in the File menu only when the list changes. Menu commands
 * go to the file commands first and otherwise to the view. Closing the window and ending the
 * session both pass through the application, which decides whether work has to stop first.
 */
#include "gui/MainFrame.h"

#include "app/CommandIds.h"
#include "app/FrameCommands.h"
#include "app/RecentFileList.h"
#include "app/VocaryxDoc.h"
#include "app/VocaryxView.h"
#include "gui/MainForm.h"
#include "gui/WxIds.h"
#include "platform/loop/MessageLoop.h"
#include "platform/wx/Toolkit.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/hyperlink.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace {

constexpr const char* kProgramTitle = "Vocaryx";
constexpr const char* kWebAddress = "https://vocaryx.example.org/";
constexpr UINT kSeparator = 0;

// One row of the menu table; bCheck makes it a check item, which is the only kind whose check mark
// is updated from the view.
struct MenuItem {
    const char* pszText;
    UINT nId;  // kSeparator: a separator
    const char* pszPrompt;
    bool bCheck = false;
};

struct Menu {
    const char* pszTitle;
    std::vector<MenuItem> items;
};

// Built on the first call and shared by BuildMenus and UpdateMenus, so the items that are created
// and the items that are updated come from the same rows. Text after a tab is the accelerator the
// toolkit shows and binds, such as Ctrl+N for New.
const std::vector<Menu>& MenuTree() {
    static const std::vector<Menu> tree = {
        {"&File",
         {{"&New\tCtrl+N", ID_FILE_NEW, "Create a new document"},
          {"&Open...\tCtrl+O", ID_FILE_OPEN, "Open an existing document"},
          {"&Save\tCtrl+S", ID_FILE_SAVE, "Save the active document"},
          {"Save &As...", ID_FILE_SAVE_AS, "Save the active document with a new name"},
          {"Save selection as...", ID_SAVE_SELECTION, "Save the part between the markers"},
          {"-", kSeparator, ""},
          {"Recent File", ID_FILE_MRU_FIRST, "Open this document"},
          {"View &Log...", ID_VIEW_LOG, "The Log"},
          {"-", kSeparator, ""},
          {"E&xit", ID_APP_EXIT, "Quit the application; prompts to save documents"}}},
        {"&Play/Record",
         {{"To St&art\tCtrl+A", ID_TO_START, "Go to the start"},
          {"&Left\tCtrl+L", ID_LEFT, "Move left by the step"},
          {"Righ&t\tCtrl+T", ID_RIGHT, "Move right by the step"},
          {"Pla&y\tCtrl+Y", ID_PLAY, "Play"},
          {"Pa&use\tCtrl+U", ID_PAUSE, "Pause or continue"},
          {"Sto&p\tCtrl+P", ID_STOP, "Stop playing or recording"},
          {"&Record\tCtrl+R", ID_RECORD, "Record"},
          {"-", kSeparator, ""},
          {"&Interrupt work", ID_INTERRUPT, "Interrupt the running job"}}},
        {"Vol&ume", {{"&Normalize...", ID_NORMALIZE, "Normalize the sound", true}}},
        {"&View", {{"&Show selection", ID_SHOW_SELECTION, "Show markers for selection", true}}},
        {"&Markers",
         {{"Set left mark\tShift+L", ID_SET_LEFT_MARK, "Set the left marker here"},
          {"Go to &Left mark\tL", ID_GO_LEFT_MARK, "Go to the left marker"},
          {"Shift left mark left by 0.1s\tShift+M", ID_LEFT_MARK_EARLIER, "Move the left marker 0.1 s earlier"},
          {"Shift left mark right by 0.1s\tShift+N", ID_LEFT_MARK_LATER, "Move the left marker 0.1 s later"},
          {"-", kSeparator, ""},
          {"&UnDo markers settings\tShift+U", ID_UNDO_MARKS, "Undo the last change of the markers"},
          {"Re&Do markers settings\tShift+D", ID_REDO_MARKS, "Redo the change of the markers"},
          {"-", kSeparator, ""},
          {"Set right mark\tShift+R", ID_SET_RIGHT_MARK, "Set the right marker here"},
          {"Go to &Right mark\tR", ID_GO_RIGHT_MARK, "Go to the right marker"},
          {"Shift right mark left by 0.1s\tShift+S", ID_RIGHT_MARK_EARLIER, "Move the right marker 0.1 s earlier"},
          {"Shift right mark right by 0.1s\tShift+T", ID_RIGHT_MARK_LATER, "Move the right marker 0.1 s later"},
          {"-", kSeparator, ""},
          {"Sto&p playing at the right marker\tP", ID_AUTO_STOP, "Stop playing at the right marker", true}}},
        {"&Options",
         {{"&Settings...", ID_SETTINGS, "Settings"},
          {"&Recording source and parameters...", ID_RCD_SRC_PARAMS, "Recording source and parameters"},
          {"Schedu&le...", ID_SCHEDULER, "Record/Play Schedule"},
          {"-", kSeparator, ""},
          {"S&ystem settings...", ID_SYSTEM_SETTINGS, "Sound devices"}}},
        {"&Help",
         {{"&Help Topics", ID_HELP_FINDER, "List Help topics"},
          {"-", kSeparator, ""},
          {"&About Vocaryx...", ID_APP_ABOUT, "Display program information, version number and copyright"}}},
    };
    return tree;
}

}  // namespace

CMainFrame::CMainFrame(IFrameHost& app)
    : wxFrame(nullptr, wxID_ANY, "Untitled - Vocaryx", wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX),
      m_app(app) {
    // The theme draws the background: nothing of ours erases it, and a
    // changed text then redraws without an erase event and its context.
    SetBackgroundStyle(wxBG_STYLE_SYSTEM);
    // Menus and status bar exist before the form, so the status bar can show the prompts and the
    // first refresh finds every item.
    BuildMenus();
    CreateStatusBar();
    SetStatusBarPane(0);
    // The form is created before the frame registers as renderer, so the refresh just below has a
    // form to render into.
    m_pForm = new CMainForm(this, *app.View(), [this] { FitToForm(); });
    Bind(wxEVT_MENU, &CMainFrame::OnMenu, this);
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    wxTheApp->Bind(wxEVT_QUERY_END_SESSION, &CMainFrame::OnQueryEndSession, this);
    app.View()->SetRenderer(this);
    app.View()->RefreshView();
    // Sized after the first refresh, so the size includes whatever that refresh showed or hid.
    FitToForm();
}

CMainFrame::~CMainFrame() {
    // The session handler was bound on the application object, which can outlive this frame, so it
    // is unbound here. Clearing the renderer keeps the view from calling a destroyed frame.
    if (wxTheApp) wxTheApp->Unbind(wxEVT_QUERY_END_SESSION, &CMainFrame::OnQueryEndSession, this);
    if (m_app.View()) m_app.View()->SetRenderer(nullptr);
}

void CMainFrame::BuildMenus() {
    auto* pBar = new wxMenuBar;
    for (const Menu& menu : MenuTree()) {
        auto* pMenu = new wxMenu;
        for (const MenuItem& item : menu.items) {
            if (item.nId == kSeparator) {
                pMenu->AppendSeparator();
            } else {
                pMenu->Append(WxIdOf(item.nId), item.pszText, item.pszPrompt,
                              item.bCheck ? wxITEM_CHECK : wxITEM_NORMAL);
            }
        }
        // The File menu is recognised by its first item and kept, because UpdateRecentFiles
        // inserts into it and needs it to be set.
        if (menu.items.front().nId == ID_FILE_NEW) m_pFileMenu = pMenu;
        pBar->Append(pMenu, menu.pszTitle);
    }
    SetMenuBar(pBar);
}

void CMainFrame::FitToForm() {
    // No sizing border: the window is as large as its form, and grows and
    // shrinks with the markers area.
    m_pForm->Layout();
    // Layout first, so the best size reflects the current children. The client area is then set to
    // that size.
    SetClientSize(m_pForm->GetBestSize());
}

void CMainFrame::OnViewRefreshed() {
    m_pForm->OnViewRefreshed();
    // The session-end wait dialog closes on the first refresh that finds the application idle.
    if (m_pWaiting != nullptr && m_app.IsIdle()) m_pWaiting->EndModal(wxID_OK);
    UpdateMenus();
    UpdateRecentFiles();
    if (m_app.Document()) {
        const wxString title = wxString::FromUTF8(m_app.Document()->GetTitle() + " - " + kProgramTitle);
        // The title is set only when it differs, which avoids redrawing the caption on every
        // refresh.
        if (GetTitle() != title) SetTitle(title);
    }
}

void CMainFrame::UpdateMenus() {
    wxMenuBar* pBar = GetMenuBar();
    const CVocaryxView& view = *m_app.View();
    for (const Menu& menu : MenuTree()) {
        for (const MenuItem& item : menu.items) {
            // Separators have no item to update, and the recent-file items belong to
            // UpdateRecentFiles.
            if (item.nId == kSeparator || item.nId == ID_FILE_MRU_FIRST) continue;
            wxMenuItem* pItem = pBar->FindItem(WxIdOf(item.nId));
            if (pItem == nullptr) continue;
            const CommandUI ui = view.GetCommandUI(item.nId);
            const bool bEnabled = ui.bEnabled != 0;
            // Each property is changed only when it differs from the view's state, so a refresh
            // that changes nothing makes no toolkit calls. An empty text from the view keeps the
            // label from the table.
            if (pItem->IsEnabled() != bEnabled) pItem->Enable(bEnabled);
            if (item.bCheck && pItem->IsChecked() != static_cast<bool>(ui.bChecked)) pItem->Check(ui.bChecked);
            if (!ui.strText.empty() && pItem->GetItemLabel() != wxString::FromUTF8(ui.strText)) {
                pItem->SetItemLabel(wxString::FromUTF8(ui.strText));
            }
        }
    }
}

void CMainFrame::UpdateRecentFiles() {
    const std::vector<std::string>& entries = m_app.RecentFiles().Entries();
    // Unchanged entries after the first build leave the menu alone.
    if (m_bRecentBuilt && entries == m_recentShown) return;
    // The entries stand where "Recent File" stands; an empty list shows it
    // disabled.
    std::size_t nPos = 0;
    // Removes every recent-file item, including a disabled placeholder, which shares the first id.
    // The position of the first one is remembered as the insertion point. With the table as
    // written, that position is 6: five items and a separator come before it.
    for (std::size_t i = 0; i < CRecentFileList::kSize; ++i) {
        const int nWxId = WxIdOf(ID_FILE_MRU_FIRST + static_cast<UINT>(i));
        size_t nFound = 0;
        if (m_pFileMenu->FindChildItem(nWxId, &nFound) != nullptr) {
            if (i == 0) nPos = nFound;
            m_pFileMenu->Destroy(nWxId);
        }
    }
    if (entries.empty()) {
        m_pFileMenu->Insert(nPos, WxIdOf(ID_FILE_MRU_FIRST), "Recent File", "Open this document");
        m_pFileMenu->Enable(WxIdOf(ID_FILE_MRU_FIRST), false);
    }
    for (std::size_t i = 0; i < entries.size() && i < CRecentFileList::kSize; ++i) {
        wxString path = wxString::FromUTF8(entries[i]);
        // A literal ampersand is doubled so it shows as text rather than marking a mnemonic. "&1 "
        // makes the digit the mnemonic, so the first entry becomes "&1 " followed by its path.
        path.Replace("&", "&&", true);
        const wxString label = wxString::Format("&%zu ", i + 1) + path;
        m_pFileMenu->Insert(nPos + i, WxIdOf(ID_FILE_MRU_FIRST + static_cast<UINT>(i)), label, "Open this document");
    }
    // Remembered so the next refresh can tell whether the list changed.
    m_recentShown = entries;
    m_bRecentBuilt = true;
}

void CMainFrame::OnMenu(wxCommandEvent& event) {
    const UINT nId = CommandOfWxId(event.GetId());
    // Ids that map to no command are left to the toolkit.
    if (nId == 0) {
        event.Skip();
        return;
    }
    switch (nId) {
        case ID_APP_ABOUT:
            // The about box does not open while a job runs.
            if (!m_app.Job().Runs()) ShowAbout();
            return;
        case ID_APP_EXIT:
            Close();
            return;
        case ID_HELP_FINDER:
            // The help item has no effect.
            return;  // no help file comes with the program
        default:
            break;
    }
    // File commands are handled by the application. Anything RunFileCommand does not take goes to
    // the view.
    if (!RunFileCommand(m_app, nId)) m_app.View()->OnCommand(nId);
}

void CMainFrame::OnClose(wxCloseEvent& event) {
    // Once CloseForGood has run, or when the close cannot be refused, the toolkit closes as usual.
    // Otherwise the close is refused, and the application decides whether to end the message loop.
    if (m_bClosing || !event.CanVeto()) {
        event.Skip();
        return;
    }
    event.Veto();
    if (MayCloseFrame(m_app)) PostQuitMessage(0);
}

void CMainFrame::OnQueryEndSession(wxCloseEvent& event) {
    // Skipped first, so the toolkit's own answer stands even when the function returns early.
    event.Skip();  // the toolkit answers as it does
    // A second query while the dialog is already waiting, or an application that needs no wait,
    // shows nothing.
    if (m_pWaiting != nullptr || !PrepareForSessionEnd(m_app)) return;
    wxDialog waiting(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxCAPTION);
    auto* pSizer = new wxBoxSizer(wxVERTICAL);
    pSizer->Add(new wxStaticText(&waiting, wxID_ANY, "Waiting please..."), 0, wxALL, 16);
    waiting.SetSizerAndFit(pSizer);
    waiting.CentreOnParent();
    // The dialog lives on this stack frame. The pointer is cleared right after ShowModal returns,
    // before the dialog is destroyed, so OnViewRefreshed never ends a dialog that is gone.
    m_pWaiting = &waiting;
    // The view's refreshes close it once everything has stopped.
    waiting.ShowModal();
    m_pWaiting = nullptr;
}

void CMainFrame::CloseForGood() {
    // Set before Destroy, so any close event that still arrives passes through OnClose without
    // asking again.
    m_bClosing = true;
    if (m_app.View()) m_app.View()->SetRenderer(nullptr);
    Destroy();
}

void CMainFrame::ShowAbout() {
    // A stack dialog. Its sizers and controls are owned by it and go when it closes.
    wxDialog dlg(this, wxID_ANY, "About Vocaryx");
    auto* pTop = new wxBoxSizer(wxVERTICAL);
    auto* pRow = new wxBoxSizer(wxHORIZONTAL);
    pRow->Add(new wxStaticBitmap(&dlg, wxID_ANY, wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_MESSAGE_BOX)), 0,
              wxALL, 8);
    auto* pTexts = new wxBoxSizer(wxVERTICAL);
    pTexts->Add(new wxStaticText(&dlg, wxID_ANY, "Vocaryx"), 0, wxBOTTOM, 2);
    pTexts->Add(new wxStaticText(&dlg, wxID_ANY, "Version 2.2"), 0, wxBOTTOM, 2);
    pTexts->Add(new wxStaticText(&dlg, wxID_ANY, wxString("Built ") + VX_BUILD_DATE), 0, wxBOTTOM, 6);
    auto* pLink = new wxHyperlinkCtrl(&dlg, wxID_ANY, kWebAddress, kWebAddress);
    // Opened by the desktop's own handler, by argument vector.
    pLink->Bind(wxEVT_HYPERLINK, [](wxHyperlinkEvent& event) { OpenWithDesktop(event.GetURL().utf8_string()); });
    pTexts->Add(pLink);
    pRow->Add(pTexts, 1, wxALL, 8);
    pTop->Add(pRow);
    pTop->Add(new wxButton(&dlg, wxID_OK, "OK"), 0, wxALIGN_RIGHT | wxALL, 8);
    dlg.SetSizerAndFit(pTop);
    dlg.CentreOnParent();
    dlg.ShowModal();
}
