// The per-user directory that holds the named objects shared between our
// processes: semaphore lock files, shared-memory files and the message
// endpoints of windows. It is $VOCARYX_HOME/run when VOCARYX_HOME is set,
// else $XDG_RUNTIME_DIR/vocaryx, else /tmp/vocaryx-<uid>.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

namespace platform {

// Any thread. Creates the directory (mode 0700) when it is missing and checks
// it every time: a symlink, something that is not a directory, a directory
// of another user, or one that others may enter is refused. On success
// returns true with the path; on failure false, with the last error set
// (ERROR_ACCESS_DENIED for a refused directory) and, when pErrorText is
// given, a sentence that names the directory and what is wrong with it; the
// same sentence is the last error's detail (GetLastErrorDetail), so that the
// callers of named objects, windows and registered messages can show it.
bool GetRuntimeDir(std::string& path, std::string* pErrorText = nullptr);

}  // namespace platform
