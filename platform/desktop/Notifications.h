// Desktop notifications through the session bus (the freedesktop
// notification service, reached with GDBus). Without a session bus, or
// without a notification service on it, nothing is shown and the calls
// say so. Main thread only.
#pragma once

#include <string>

namespace platform {

// A session bus is named in the environment or sits at its usual place in
// the runtime directory.
bool SessionBusAvailable();

// Shows one notification from "Vocaryx"; the body may hold the simple
// markup of the service (a link to a folder). False when it could not be
// handed to the service within two seconds.
bool SendDesktopNotification(const std::string& strSummary, const std::string& strBody);

}  // namespace platform
