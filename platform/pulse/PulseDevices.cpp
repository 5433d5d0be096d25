// One short-lived connection per question: the list is read rarely (at
// start-up, in the settings), and a fresh connection always sees the
// server's present devices.
#include "platform/pulse/PulseDevices.h"

#include <pulse/pulseaudio.h>

#include <memory>

namespace platform {

namespace {

// The limit is one second in microseconds, counted once from before connecting, so it bounds
// connecting and listing together.
constexpr pa_usec_t kAnswerTimeoutUs = 1000 * 1000;

// The callbacks and RunUntil share this state through the user-data pointer. bFailed, set by an
// error, the disconnect or the timer, ends any wait.
struct Query {
    pa_mainloop* pLoop = nullptr;
    bool bReady = false;
    bool bDone = false;
    bool bFailed = false;
    std::vector<PulseDevice>* pDevices = nullptr;
};

void OnState(pa_context* pContext, void* pUser) {
    auto* pQuery = static_cast<Query*>(pUser);
    const pa_context_state_t state = pa_context_get_state(pContext);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
        pQuery->bFailed = true;
    } else if (state == PA_CONTEXT_READY) {
        pQuery->bReady = true;
    }
}

void OnTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* pUser) {
    static_cast<Query*>(pUser)->bFailed = true;
}

template <typename Info>
void OnInfo(pa_context*, const Info* pInfo, int nEol, void* pUser) {
    auto* pQuery = static_cast<Query*>(pUser);
    // An error ends the list too, so both bDone and bFailed are set and the result is false.
    if (nEol < 0) pQuery->bFailed = true;
    if (nEol != 0) {
        pQuery->bDone = true;
        return;
    }
    PulseDevice device;
    device.strName = pInfo->name ? pInfo->name : "";
    device.strDescription = pInfo->description ? pInfo->description : device.strName;
    if (!device.strName.empty()) pQuery->pDevices->push_back(std::move(device));
}

// Runs the loop until the flag is set, a failure or the time-out.
void RunUntil(Query& query, const bool& bFlag) {
    while (!bFlag && !query.bFailed) {
        // The call blocks until an event arrives; a negative return means the loop quit or failed.
        if (pa_mainloop_iterate(query.pLoop, 1, nullptr) < 0) {
            query.bFailed = true;
        }
    }
}

}  // namespace

bool ListPulseDevices(bool bInput, std::vector<PulseDevice>* pDevices) {
    pDevices->clear();
    // This frees the loop on every return. Since it is declared first, it is freed after the
    // context and timer, which were made from its API.
    std::unique_ptr<pa_mainloop, decltype(&pa_mainloop_free)> loop(pa_mainloop_new(), &pa_mainloop_free);
    if (!loop) return false;
    pa_mainloop_api* pApi = pa_mainloop_get_api(loop.get());
    Query query;
    query.pLoop = loop.get();
    query.pDevices = pDevices;

    pa_context* pContext = pa_context_new(pApi, "vocaryx device list");
    // No timer exists yet here, so only the loop needs freeing.
    if (!pContext) return false;
    struct timeval deadline;
    pa_timeval_add(pa_gettimeofday(&deadline), kAnswerTimeoutUs);
    // One deadline covers both waits below; OnTimeout sets bFailed when it passes.
    pa_time_event* pTimer = pApi->time_new(pApi, &deadline, &OnTimeout, &query);

    pa_context_set_state_callback(pContext, &OnState, &query);
    bool bOk = false;
    // NOAUTOSPAWN keeps a missing server missing; the failure then arrives through OnState as
    // FAILED.
    if (pa_context_connect(pContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        RunUntil(query, query.bReady);
        // The list is asked for only once the context is ready, not after a failure or time-out.
        if (!query.bFailed) {
            pa_operation* pOp = bInput ? pa_context_get_source_info_list(pContext, &OnInfo<pa_source_info>, &query)
                                       : pa_context_get_sink_info_list(pContext, &OnInfo<pa_sink_info>, &query);
            if (pOp) {
                RunUntil(query, query.bDone);
                pa_operation_unref(pOp);
                // bDone alone is not enough, because an error entry sets both bDone and bFailed.
                bOk = query.bDone && !query.bFailed;
            }
        }
    }
    // The callback is cleared before disconnecting, so the TERMINATED state that follows does not
    // reach the query.
    pa_context_set_state_callback(pContext, nullptr, nullptr);
    pa_context_disconnect(pContext);
    pa_context_unref(pContext);
    // The timer is freed while the loop still exists, since freeing the loop at return would leave
    // it dangling.
    if (pTimer) pApi->time_free(pTimer);
    // A partial list from an interrupted query is discarded.
    if (!bOk) pDevices->clear();
    return bOk;
}

std::vector<WaveDeviceInfo> CPulseDeviceDiscovery::ListDevices(bool bInput) {
    std::vector<PulseDevice> server;
    if (!ListPulseDevices(bInput, &server)) {
        return m_pFallback ? m_pFallback->ListDevices(bInput) : std::vector<WaveDeviceInfo>{};
    }
    std::vector<WaveDeviceInfo> devices;
    for (const PulseDevice& device : server) {
        AddDevice(devices, device.strDescription, "pulse:DEVICE=\"" + device.strName + "\"");
    }
    return devices;
}

}  // namespace platform
