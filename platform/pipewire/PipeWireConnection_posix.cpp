/*
 * Holds the PipeWire plumbing shared by the driver's nodes: a once-per-process pw_init, the S16
 * format offer for input streams, stream teardown and a Connection. OpenLocked builds a thread
 * loop and context, starts the loop, connects the core under the loop's lock and hooks an error
 * listener that calls onGone. At the end the order is Stop, then the caller destroys its streams,
 * then Close, which undoes the rest in reverse.
 */
#include "platform/pipewire/PipeWireConnection.h"

#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>

#include <cerrno>
#include <mutex>

namespace platform::pipewire {

void InitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

int ConnectS16Input(pw_stream* stream, pw_stream_flags flags, DWORD nRate, WORD nChannels) {
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_S16_LE;
    info.rate = nRate;
    info.channels = nChannels;
    // Any count other than 2 sets only position 0, as mono.
    if (nChannels == 2) {
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
    } else {
        info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    }
    uint8_t podBuffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBuffer, sizeof podBuffer);
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    return pw_stream_connect(stream, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1);
}

void DestroyStream(pw_stream*& stream, spa_hook& listener, bool& bHooked) {
    if (bHooked) spa_hook_remove(&listener);
    bHooked = false;
    if (stream) pw_stream_destroy(stream);
    stream = nullptr;
}

void Connection::OnCoreError(void* pData, uint32_t id, int, int res, const char*) {
    auto* p = static_cast<Connection*>(pData);
    // Only a broken pipe on the core object counts as the server gone; other errors are ignored.
    if (id == PW_ID_CORE && res == -EPIPE && p->m_onGone) p->m_onGone(p->m_pData);
}

bool Connection::OpenLocked(const char* pszLoopName, void (*onGone)(void*), void* pData, std::string& errorText) {
    InitOnce();
    m_onGone = onGone;
    m_pData = pData;
    loop = pw_thread_loop_new(pszLoopName, nullptr);
    if (!loop) {
        errorText = "Cannot make the PipeWire loop.";
        return false;
    }
    context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
    // Close skips members that are still null, so this path cleans up either failure.
    if (!context || pw_thread_loop_start(loop) != 0) {
        errorText = "Cannot start the PipeWire loop.";
        Stop();
        Close();
        return false;
    }
    // The loop thread already runs, so the core is made under its lock.
    pw_thread_loop_lock(loop);
    core = pw_context_connect(context, nullptr, 0);
    if (!core) {
        pw_thread_loop_unlock(loop);
        errorText = "No PipeWire server answers.";
        Stop();
        Close();
        return false;
    }
    // One static table serves every Connection; this is passed as the callback's data.
    static const pw_core_events events = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.error = &Connection::OnCoreError;
        return e;
    }();
    pw_core_add_listener(core, &m_listener, &events, this);
    m_bHooked = true;
    return true;
}

void Connection::Stop() {
    if (loop) pw_thread_loop_stop(loop);
}

void Connection::Close() {
    if (m_bHooked) spa_hook_remove(&m_listener);
    m_bHooked = false;
    if (core) pw_core_disconnect(core);
    core = nullptr;
    if (context) pw_context_destroy(context);
    context = nullptr;
    // The loop goes last, as the context and core were made on it.
    if (loop) pw_thread_loop_destroy(loop);
    loop = nullptr;
}

}  // namespace platform::pipewire
