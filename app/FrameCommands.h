// What the main frame does before and beside the view: the "File" commands
// on the document (with the host's open chooser), and whether the window
// may close now. The display host calls these; headless nothing closes a
// window. Main thread only.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

class IFrameHost;

// "New", "Open...", "Save", "Save As...", the recent files; true when the
// command was one of them. The view is refreshed afterwards.
bool RunFileCommand(IFrameHost& app, UINT nId);

// The frame's close: a running job is interrupted, and when it is still
// ending the program exits as soon as it has ended (false: the window
// stays until then); otherwise unsaved data are asked about. True when the
// window may close now.
bool MayCloseFrame(IFrameHost& app);

// The session asks whether it may end (log off, shutdown): a running job is
// interrupted, else playing and recording stop. True when something still
// runs, and the frame shows "Waiting please..." until the application is
// idle (IFrameHost::IsIdle).
bool PrepareForSessionEnd(IFrameHost& app);

// Opens an address or file with the desktop's own handler (xdg-open, by
// argument vector, never through a shell); the answer is not awaited.
void OpenWithDesktop(const std::string& target);
