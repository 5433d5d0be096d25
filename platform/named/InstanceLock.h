// A lock per living instance of a program, which the kernel drops when the
// process dies: a file "<name>.<pid>-<n>.instance" in the runtime directory,
// held with flock from Hold to Drop. Counting the living instances tries
// every such file: one that can be locked belongs to a process that died
// without dropping it (a kill, a crash) and is removed. So a counter that a
// dead instance left raised never outlives it.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

namespace platform {

class CInstanceLock {
public:
    CInstanceLock() = default;
    ~CInstanceLock() { Drop(); }
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;

    // Main thread. Creates and locks this instance's file for name; false
    // with the last error set when it cannot.
    bool Hold(const std::string& name);
    // Unlocks and removes the file; nothing when none is held.
    void Drop();
    bool IsHeld() const { return m_fd >= 0; }

    // Any thread. The instances of name whose lock is held (this one's
    // included), removing the files of dead ones.
    static DWORD CountLiving(const std::string& name);

private:
    int m_fd = -1;
    std::string m_path;
};

}  // namespace platform
