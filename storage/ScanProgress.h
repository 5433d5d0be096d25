// What the normalization scan needs from the main view: the progress text
// ("Normalizing: %s byte(s) rest") and the wait cursor. The view installs
// itself at start-up; without a view the scan shows nothing. Main thread only.
#pragma once

#include "platform/base/WinTypes.h"

class IScanProgress {
public:
    virtual ~IScanProgress() = default;
    // The bytes still to scan; 0 at the end removes the text.
    virtual void SetRemainingBytes(ULONGLONG nBytes) = 0;
    virtual void ShowWaitCursor(BOOL bShow) = 0;
};

// Null uninstalls. The view must outlive its installation.
void InstallScanProgress(IScanProgress* pProgress);
IScanProgress* GetScanProgress();

// The document's side of the modified state: told when a sound's modified
// state changes so that it refreshes its display. Null: no main view yet.
class IModifiedObserver {
public:
    virtual ~IModifiedObserver() = default;
    virtual void OnSoundModifiedChanged() = 0;
};

void InstallModifiedObserver(IModifiedObserver* pObserver);
IModifiedObserver* GetModifiedObserver();
