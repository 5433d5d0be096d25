#include "platform/wx/Toolkit.h"

#include <atk/atk.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dataview.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/init.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/loop/MessageLoop.h"

namespace platform {

namespace {

class CApp final : public wxApp {
public:
    // The program's windows decide when the loop ends, not the last frame.
    bool OnInit() override {
        SetExitOnFrameDelete(false);
        return true;
    }
};

void AssertToStandardError(const wxString& file, int line, const wxString& func, const wxString& cond,
                           const wxString& msg) {
    std::fprintf(stderr, "vocaryx: toolkit assertion %s in %s (%s:%d) %s\n", static_cast<const char*>(cond.utf8_str()),
                 static_cast<const char*>(func.utf8_str()), static_cast<const char*>(file.utf8_str()), line,
                 static_cast<const char*>(msg.utf8_str()));
}

std::vector<char*>& ArgStore() {
    static std::vector<char*> args;
    return args;
}

// The display's connection may fail for a moment (a server that has just
// started, or is resetting as its last client leaves); a few tries over
// about two seconds tell that apart from a display that is not there. GDK
// alone opens it, so the toolkit's own start (its locale rule among the
// rest) is the same as without the tries; it then finds the display open.
bool OpenDisplayWithTries(char* pszProgram) {
    constexpr int kTries = 10;
    constexpr gulong kPauseUs = 200000;
    const char* pszName = std::getenv("DISPLAY");
    if (pszName == nullptr || *pszName == '\0') pszName = std::getenv("WAYLAND_DISPLAY");
    for (int n = 1;; ++n) {
        int nArgs = 1;
        char* args[] = {pszProgram, nullptr};
        char** pArgs = args;
        if (gdk_init_check(&nArgs, &pArgs)) {
            if (n > 1) std::fprintf(stderr, "vocaryx: the display %s opened at try %d\n", pszName ? pszName : "", n);
            return true;
        }
        if (n == kTries) break;
        g_usleep(kPauseUs);
    }
    std::fprintf(stderr, "vocaryx: the display %s could not be opened (%d tries)\n", pszName ? pszName : "(none)", kTries);
    return false;
}

}  // namespace

bool StartToolkit(int argc, const char* const* argv) {
    wxSetAssertHandler(AssertToStandardError);
    // The toolkit may keep the vector; it lives as long as the process.
    std::vector<char*>& args = ArgStore();
    args.clear();
    for (int i = 0; i < argc; ++i) args.push_back(const_cast<char*>(argv[i]));
    args.push_back(nullptr);
    int nArgs = 1;  // the program's own switches are not the toolkit's
    if (!OpenDisplayWithTries(args[0])) return false;
    wxApp::SetInstance(new CApp);
    if (!wxEntryStart(nArgs, args.data())) {
        wxApp::SetInstance(nullptr);
        std::fprintf(stderr, "vocaryx: the window toolkit did not start\n");
        return false;
    }
    if (!wxTheApp->CallOnInit()) {
        wxEntryCleanup();
        std::fprintf(stderr, "vocaryx: the window toolkit did not start\n");
        return false;
    }
    return true;
}

void EndToolkit() {
    if (wxTheApp) wxTheApp->OnExit();
    wxEntryCleanup();
}

void RunToolkitLoop() { wxTheApp->MainLoop(); }

void QuitToolkitLoop() {
    if (wxTheApp) wxTheApp->ExitMainLoop();
}

CToolkitLoopDriver::CToolkitLoopDriver(std::function<void(int)> onQuit) : m_onQuit(std::move(onQuit)) {
    const int fd = CMessageLoop::ForThisThread().GetWakeFd();
    // The default main context: nested loops of modal dialogs run it too.
    m_nSource = g_unix_fd_add(
        fd, G_IO_IN,
        [](gint, GIOCondition, gpointer pData) -> gboolean {
            static_cast<CToolkitLoopDriver*>(pData)->Pump();
            return G_SOURCE_CONTINUE;
        },
        this);
}

CToolkitLoopDriver::~CToolkitLoopDriver() {
    if (m_nSource != 0) g_source_remove(m_nSource);
}

bool CToolkitLoopDriver::Pump() {
    CMessageLoop& loop = CMessageLoop::ForThisThread();
    loop.PumpPending();
    int nExit = 0;
    if (!m_bQuitSeen && loop.IsQuitPosted(&nExit)) {
        m_bQuitSeen = true;
        if (m_onQuit) m_onQuit(nExit);
    }
    return !m_bQuitSeen;
}

int CToolkitMessageBoxHost::Show(const std::string& text, UINT nType) {
    long style = 0;
    switch (nType & MB_TYPEMASK) {
        case MB_OKCANCEL:
            style = wxOK | wxCANCEL;
            break;
        case MB_YESNOCANCEL:
            style = wxYES_NO | wxCANCEL;
            break;
        case MB_YESNO:
            style = wxYES_NO;
            break;
        default:
            style = wxOK;
            break;
    }
    switch (nType & MB_ICONMASK) {
        case MB_ICONQUESTION:
            style |= wxICON_QUESTION;
            break;
        case MB_ICONEXCLAMATION:
            style |= wxICON_EXCLAMATION;
            break;
        default:
            style |= wxICON_INFORMATION;
            break;
    }
    if ((nType & MB_DEFMASK) == MB_DEFBUTTON2) style |= (style & wxYES_NO) ? wxNO_DEFAULT : wxCANCEL_DEFAULT;
    if ((nType & MB_DEFMASK) == MB_DEFBUTTON3 && (style & wxCANCEL)) style |= wxCANCEL_DEFAULT;
    wxMessageDialog dlg(m_pParent, wxString::FromUTF8(text), "Vocaryx", style);
    switch (dlg.ShowModal()) {
        case wxID_YES:
            return IDYES;
        case wxID_NO:
            return IDNO;
        case wxID_CANCEL:
            return IDCANCEL;
        default:
            return IDOK;
    }
}

void ShowBusyCursor(bool bShow) {
    if (bShow) {
        wxBeginBusyCursor();
    } else if (wxIsBusy()) {
        wxEndBusyCursor();
    }
}

bool ChooseFile(wxWindow* pParent, bool bSave, const std::string& caption, const std::string& folder,
                const std::string& name, const std::string& filter, std::string* pPath,
                wxFileDialogCustomizeHook* pHook) {
    const long style = bSave ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    wxFileDialog dlg(pParent, wxString::FromUTF8(caption), wxString::FromUTF8(folder), wxString::FromUTF8(name),
                     wxString::FromUTF8(filter), style);
    if (pHook != nullptr) dlg.SetCustomizeHook(*pHook);
    if (dlg.ShowModal() != wxID_OK) return false;
    *pPath = dlg.GetPath().utf8_string();
    return !pPath->empty();
}

bool ChooseFolder(wxWindow* pParent, const std::string& caption, const std::string& start, std::string* pPath) {
    wxDirDialog dlg(pParent, wxString::FromUTF8(caption), wxString::FromUTF8(start), wxDD_DEFAULT_STYLE);
    if (dlg.ShowModal() != wxID_OK) return false;
    *pPath = dlg.GetPath().utf8_string();
    return !pPath->empty();
}

void SetAccessibleName(wxWindow* pWindow, const std::string& name) {
    GtkWidget* pWidget = pWindow ? static_cast<GtkWidget*>(pWindow->GetHandle()) : nullptr;
    if (pWidget == nullptr) return;
    AtkObject* pAccessible = gtk_widget_get_accessible(pWidget);
    if (pAccessible != nullptr) atk_object_set_name(pAccessible, name.c_str());
    // A list's rows are in the tree view inside its scrolled window: the
    // table that assistive tools read carries the name too.
    if (auto* pList = dynamic_cast<wxDataViewCtrl*>(pWindow)) {
        if (AtkObject* pTable = gtk_widget_get_accessible(pList->GtkGetTreeView())) atk_object_set_name(pTable, name.c_str());
    }
}

}  // namespace platform
