/*
 * Wraps a private libpulse main loop and context. The constructor connects and waits for the ready
 * state, Run starts one operation and iterates the loop until a callback calls Finish, and the
 * destructor tears it all down. One timer, armed before connecting, sets m_bFailed at its
 * deadline. That flag stops every wait and never clears, so the limit covers the connection's
 * whole life, not each call.
 */
#include "platform/pulse/PulseConnection.h"

namespace platform {

namespace {

constexpr pa_usec_t kAnswerTimeoutUs = 1000 * 1000;

}  // namespace

CPulseConnection::CPulseConnection(const char* pszClientName) {
    m_pLoop = pa_mainloop_new();
    if (!m_pLoop) {
        m_bFailed = true;
        return;
    }
    pa_mainloop_api* pApi = pa_mainloop_get_api(m_pLoop);
    m_pContext = pa_context_new(pApi, pszClientName);
    if (!m_pContext) {
        m_bFailed = true;
        return;
    }
    struct timeval deadline;
    pa_timeval_add(pa_gettimeofday(&deadline), kAnswerTimeoutUs);
    m_pTimer = pApi->time_new(pApi, &deadline, &OnTimeout, this);
    pa_context_set_state_callback(m_pContext, &OnState, this);
    // NOAUTOSPAWN means no server is started when none runs; the connect then fails through the
    // state callback.
    if (pa_context_connect(m_pContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        m_bFailed = true;
        return;
    }
    RunUntil(m_bReady);
}

CPulseConnection::~CPulseConnection() {
    if (m_pContext) {
        // The callback is cleared first, so the TERMINATED state that disconnecting reports never
        // writes into this object while it is being destroyed.
        pa_context_set_state_callback(m_pContext, nullptr, nullptr);
        pa_context_disconnect(m_pContext);
        pa_context_unref(m_pContext);
    }
    if (m_pTimer) pa_mainloop_get_api(m_pLoop)->time_free(m_pTimer);
    // The loop goes last because the context and timer were made from its API.
    if (m_pLoop) pa_mainloop_free(m_pLoop);
}

bool CPulseConnection::Run(const std::function<pa_operation*(CPulseConnection*)>& start) {
    if (!Ready()) return false;
    m_bDone = false;
    m_bOk = false;
    // The flags are reset first so that an earlier operation's Finish cannot end this wait.
    pa_operation* pOp = start(this);
    if (!pOp) return false;
    RunUntil(m_bDone);
    pa_operation_unref(pOp);
    // A time-out that fires in the same iteration as Finish still makes the result false.
    return m_bDone && m_bOk && !m_bFailed;
}

void CPulseConnection::Finish(bool bOk) {
    m_bDone = true;
    m_bOk = bOk;
}

void CPulseConnection::OnState(pa_context* pContext, void* pUser) {
    auto* pThis = static_cast<CPulseConnection*>(pUser);
    const pa_context_state_t state = pa_context_get_state(pContext);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
        pThis->m_bFailed = true;
    } else if (state == PA_CONTEXT_READY) {
        pThis->m_bReady = true;
    }
}

void CPulseConnection::OnTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* pUser) {
    static_cast<CPulseConnection*>(pUser)->m_bFailed = true;
}

void CPulseConnection::RunUntil(const bool& bFlag) {
    while (!bFlag && !m_bFailed) {
        // The call blocks until an event arrives; a negative return means the loop quit or failed.
        if (pa_mainloop_iterate(m_pLoop, 1, nullptr) < 0) m_bFailed = true;
    }
}

}  // namespace platform
