// The login manager's inhibitor: while it is held, shutdown and sleep wait
// for the program (delay) and the idle action does not happen (block).
// Where there is no system bus or no login manager (a container, a test)
// there is nothing to hold, and taking it says so without complaint.
// Main thread only.
#pragma once

#include <string>

namespace platform {

class CSessionInhibitor {
public:
    CSessionInhibitor() = default;
    ~CSessionInhibitor() { Release(); }
    CSessionInhibitor(const CSessionInhibitor&) = delete;
    CSessionInhibitor& operator=(const CSessionInhibitor&) = delete;

    // Takes (or renews, under the new reason) the inhibitor; false when the
    // login manager cannot be reached.
    bool Take(const std::string& strWhy);
    void Release();
    bool IsHeld() const { return m_fdDelay >= 0 || m_fdBlock >= 0; }

private:
    int m_fdDelay = -1;
    int m_fdBlock = -1;
};

}  // namespace platform
