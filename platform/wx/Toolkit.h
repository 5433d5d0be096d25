// The toolkit (wxWidgets on GTK) as the program uses it: started once for
// the process, its loop driving this thread's message loop, message boxes,
// the busy cursor, the file and folder choosers and accessible names.
// Main thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/loop/MessageBox.h"

class wxFileDialogCustomizeHook;
class wxWindow;

namespace platform {

// Opens the display and starts the toolkit; false (nothing started) when
// there is no display to open. Assertions of the toolkit go to standard
// error, never into a window.
bool StartToolkit(int argc, const char* const* argv);
void EndToolkit();

// The toolkit's loop until QuitToolkitLoop.
void RunToolkitLoop();
void QuitToolkitLoop();

// Drives this thread's message loop from the toolkit's for its lifetime:
// whenever the loop's wake descriptor is readable the waiting messages are
// dispatched, also while a modal dialog runs a loop of its own. Once a quit
// is posted, onQuit runs once with its exit code.
class CToolkitLoopDriver {
public:
    explicit CToolkitLoopDriver(std::function<void(int)> onQuit);
    ~CToolkitLoopDriver();
    CToolkitLoopDriver(const CToolkitLoopDriver&) = delete;
    CToolkitLoopDriver& operator=(const CToolkitLoopDriver&) = delete;

    // Dispatches what waits now; false once a quit was seen.
    bool Pump();

private:
    std::function<void(int)> m_onQuit;
    unsigned int m_nSource = 0;
    bool m_bQuitSeen = false;
};

// Message boxes as toolkit dialogs over the given parent (may be null):
// the buttons and icon of the box type, the default button focused.
class CToolkitMessageBoxHost final : public IMessageBoxHost {
public:
    int Show(const std::string& text, UINT nType) override;
    void SetParent(wxWindow* pParent) { m_pParent = pParent; }

private:
    wxWindow* m_pParent = nullptr;
};

// The hourglass over every window of the program; calls nest.
void ShowBusyCursor(bool bShow);

// The file chooser: filter is "text|patterns" pairs joined by '|'. A full
// path typed into the name is taken as it is. pHook (may be null) adds its
// controls below the chooser's own. False when cancelled.
bool ChooseFile(wxWindow* pParent, bool bSave, const std::string& caption, const std::string& folder,
                const std::string& name, const std::string& filter, std::string* pPath,
                wxFileDialogCustomizeHook* pHook = nullptr);
bool ChooseFolder(wxWindow* pParent, const std::string& caption, const std::string& start, std::string* pPath);

// The name assistive tools read for a control without a label of its own.
void SetAccessibleName(wxWindow* pWindow, const std::string& name);

}  // namespace platform
