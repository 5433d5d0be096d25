// Where a sound server runs, the preferred devices also decide the server's
// default sink and source, since programs on it play to and record from
// those, never from the Sound Mapper key. Switching to the driver saves the
// user's defaults in the registry (SavedDesktop: "Sink", "Source") before
// changing them, so that a crash cannot lose them; switching back puts them
// back and forgets them. Without a server, or without the driver's sink or
// source on it, nothing changes. Main thread only; never called while the
// registry semaphore is held.
#pragma once

#include <string>

#include "settings/Settings.h"  // kSavedDesktopKey

class CServerDefaults {
public:
    // bInput false: the sink, true: the source. bToDriver: make the
    // driver's device the default; otherwise put the user's back.
    void Switch(bool bInput, bool bToDriver);
};
