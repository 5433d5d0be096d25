// One short-lived connection to the sound server, for a question or an
// order: connect, run operations to their end, disconnect. Inside
// platform/pulse only. One thread at a time per connection.
#pragma once

#include <pulse/pulseaudio.h>

#include <functional>

namespace platform {

class CPulseConnection {
public:
    // Connects to the server (PULSE_SERVER, else the user's, never
    // autospawned); Ready() is false when none answers within about a
    // second. Every later wait has the same overall limit.
    explicit CPulseConnection(const char* pszClientName);
    ~CPulseConnection();
    CPulseConnection(const CPulseConnection&) = delete;
    CPulseConnection& operator=(const CPulseConnection&) = delete;

    bool Ready() const { return m_bReady && !m_bFailed; }
    pa_context* Context() { return m_pContext; }

    // Starts an operation with Start (which gets the connection to pass as
    // the callback's user data) and runs the loop until a callback calls
    // Finish; false on a failure or the time-out.
    bool Run(const std::function<pa_operation*(CPulseConnection*)>& start);
    // From a callback: the operation has ended, well or not.
    void Finish(bool bOk);

private:
    static void OnState(pa_context* pContext, void* pUser);
    static void OnTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* pUser);
    void RunUntil(const bool& bFlag);

    pa_mainloop* m_pLoop = nullptr;
    pa_context* m_pContext = nullptr;
    pa_time_event* m_pTimer = nullptr;
    bool m_bReady = false;
    bool m_bFailed = false;
    bool m_bDone = false;
    bool m_bOk = false;
};

}  // namespace platform
