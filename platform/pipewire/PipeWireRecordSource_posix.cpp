/*
 * Records one PipeWire input through two pieces on one connection: a loopback module that shows
 * the input as a new Audio/Source node, and a reader stream on the same input whose data thread
 * appends 16-bit frames to a ring of two seconds. Read, on the owner thread, waits on the
 * condition variable and takes whole frames from the ring. The server's callbacks set the gone
 * flag when the connection fails, the loopback destroys itself, or the stream errors or
 * disconnects; Interrupt ends every Read. Open starts with Close, and Close is also the cleanup of
 * an Open that failed.
 */
#include "platform/pipewire/PipeWireRecordSource.h"

#include <pipewire/impl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/pipewire/PipeWireConnection.h"

namespace platform {

namespace {

// What the reading may fall behind before the oldest sound is dropped.
constexpr DWORD kHeldSeconds = 2;
// Marks the name of a sink's monitor; without it, the name is the sink's own node.
constexpr const char kMonitorSuffix[] = ".monitor";

// A string for the loopback's arguments (SPA JSON).
std::string Quoted(const std::string& text) {
    // Escapes quotes and backslashes, so a"b becomes "a\"b".
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

struct CPipeWireRecordSource::Impl {
    pipewire::Connection conn;
    pw_impl_module* pModule = nullptr;
    spa_hook moduleListener{};
    pw_stream* stream = nullptr;
    spa_hook streamListener{};
    bool bStreamHooked = false;
    // Bytes per frame: 2 per 16-bit sample times the channels, so 4 means stereo.
    DWORD nFrameBytes = 4;

    // Shared with the server's threads.
    std::mutex mutex;
    std::condition_variable cv;
    std::atomic<bool> bGone{false};
    std::atomic<bool> bInterrupted{false};
    // Sized by Open and never resized while open; nStart is the oldest byte and nHeld the bytes
    // after it, wrapping, with nHeld never above ring.size().
    std::vector<BYTE> ring;  // what arrived and Read has not taken
    std::size_t nStart = 0;
    std::size_t nHeld = 0;

    static void OnGone(void* pData) { static_cast<Impl*>(pData)->MarkGone(); }
    // The loop thread: the loopback ends itself when its input goes.
    static void OnModuleDestroy(void* pData) {
        auto* p = static_cast<Impl*>(pData);
        // The hook goes first and pModule is cleared, so Close does not destroy a module that is
        // already ending.
        spa_hook_remove(&p->moduleListener);
        p->pModule = nullptr;
        p->MarkGone();
    }
    static void OnStateChanged(void* pData, pw_stream_state, pw_stream_state state, const char*) {
        // The input went (the stream is not moved to another), or the
        // server refused the stream.
        if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
            static_cast<Impl*>(pData)->MarkGone();
    }
    // The data thread: one quantum of the input.
    static void OnProcess(void* pData) {
        auto* p = static_cast<Impl*>(pData);
        pw_buffer* pBuffer = pw_stream_dequeue_buffer(p->stream);
        if (!pBuffer) return;
        const spa_buffer* pSpa = pBuffer->buffer;
        if (pSpa->n_datas > 0 && pSpa->datas[0].data && pSpa->datas[0].chunk) {
            const spa_data& d = pSpa->datas[0];
            // Clamps the chunk to the mapped size: offset 100 with maxsize 64 gives offset 64 and
            // size 0.
            const uint32_t nOffset = std::min(d.chunk->offset, d.maxsize);
            uint32_t nSize = std::min(d.chunk->size, d.maxsize - nOffset);
            // Drops a partial frame: 1023 stereo bytes become 1020.
            nSize -= nSize % p->nFrameBytes;
            p->Append(static_cast<const BYTE*>(d.data) + nOffset, nSize);
        }
        // The buffer goes back even when nothing was taken from it.
        pw_stream_queue_buffer(p->stream, pBuffer);
    }
    void Append(const BYTE* pData, std::size_t nSize) {
        std::lock_guard lock(mutex);
        const std::size_t nCap = ring.size();
        // More than the ring holds: only the newest nCap bytes are kept.
        if (nSize > nCap) {
            pData += nSize - nCap;
            nSize = nCap;
        }
        // A reader that fell this far behind loses the oldest sound.
        if (nHeld + nSize > nCap) {
            // With cap 8, held 6 and 4 arriving, 2 bytes are dropped and the start moves 2.
            const std::size_t nDrop = nHeld + nSize - nCap;
            nStart = (nStart + nDrop) % nCap;
            nHeld -= nDrop;
        }
        // The copy splits at the wrap: cap 8, start 5, held 2 gives end 7, and 3 bytes go as 1 at
        // 7 and 2 at 0.
        std::size_t nEnd = (nStart + nHeld) % nCap;
        const std::size_t nFirst = std::min(nSize, nCap - nEnd);
        std::memcpy(ring.data() + nEnd, pData, nFirst);
        std::memcpy(ring.data(), pData + nFirst, nSize - nFirst);
        nHeld += nSize;
        // Wakes a Read waiting for sound.
        cv.notify_all();
    }
    void MarkGone() {
        std::lock_guard lock(mutex);
        // Set under the mutex, so a Read between checking its condition and sleeping cannot miss
        // the wakeup.
        bGone = true;
        cv.notify_all();
    }
};

CPipeWireRecordSource::CPipeWireRecordSource() : m_p(std::make_unique<Impl>()) {}

CPipeWireRecordSource::~CPipeWireRecordSource() { Close(); }

bool CPipeWireRecordSource::ServerGone() const { return m_p->bGone; }

void CPipeWireRecordSource::Interrupt() {
    std::lock_guard lock(m_p->mutex);
    // Cleared only by Open, so every later Read returns kEnded until the source is opened again.
    m_p->bInterrupted = true;
    m_p->cv.notify_all();
}

bool CPipeWireRecordSource::Open(const std::string& nodeName, const std::string& description, const std::string& input,
                                 DWORD nRate, WORD nChannels, std::string& errorText) {
    Close();
    Impl& s = *m_p;
    s.nFrameBytes = 2u * nChannels;
    // Two seconds of frames: 48000 Hz stereo gives 48000 * 4 * 2 = 384000 bytes.
    s.ring.assign(static_cast<std::size_t>(nRate) * s.nFrameBytes * kHeldSeconds, 0);
    s.nStart = 0;
    s.nHeld = 0;
    s.bGone = false;
    s.bInterrupted = false;

    // A sink's monitor is the sink's node, captured.
    const std::size_t nSuffix = sizeof kMonitorSuffix - 1;
    // Only a name longer than the suffix counts: "speakers.monitor" targets "speakers" with sink
    // capture, and ".monitor" alone is taken as it is.
    const bool bMonitor = input.size() > nSuffix && input.compare(input.size() - nSuffix, nSuffix, kMonitorSuffix) == 0;
    const std::string target = bMonitor ? input.substr(0, input.size() - nSuffix) : input;

    // On success the connection's loop is left locked; every path below unlocks it once.
    if (!s.conn.OpenLocked("vx-pw-record", &Impl::OnGone, &s, errorText)) return false;
    // Unlocks before Close, as the success path does, and turns any failure into one sentence and
    // a full teardown.
    const auto fail = [&](const std::string& sentence) {
        pw_thread_loop_unlock(s.conn.loop);
        errorText = sentence;
        Close();
        return false;
    };

    // The loopback's streams run on this connection: its capture side takes
    // the input and never moves to another, its playback side is the node.
    const std::string position = nChannels == 2 ? "[ FL FR ]" : "[ MONO ]";
    // Capture side named nodeName.input, bound to the target without reconnecting (and to the
    // sink's output for a monitor); playback side named nodeName, shown as an Audio/Source.
    const std::string args =
        "{ node.description = " + Quoted(description) + " audio.channels = " + std::to_string(nChannels) +
        " audio.position = " + position + " capture.props = { node.name = " + Quoted(nodeName + ".input") +
        " target.object = " + Quoted(target) + " node.dont-reconnect = true" +
        (bMonitor ? " stream.capture.sink = true" : "") + " }" + " playback.props = { node.name = " + Quoted(nodeName) +
        " media.class = Audio/Source node.description = " + Quoted(description) + " } }";
    // Loaded into this process's context; a null result leaves the reason in errno.
    s.pModule = pw_context_load_module(s.conn.context, "libpipewire-module-loopback", args.c_str(), nullptr);
    if (!s.pModule) return fail("Cannot make the PipeWire node \"" + description + "\": " + std::strerror(errno) + ".");
    // One table built once and shared by all instances; the data pointer &s tells them apart.
    static const pw_impl_module_events moduleEvents = [] {
        pw_impl_module_events e{};
        e.version = PW_VERSION_IMPL_MODULE_EVENTS;
        e.destroy = &Impl::OnModuleDestroy;
        return e;
    }();
    // Lets OnModuleDestroy clear pModule and mark the source gone when the loopback ends itself.
    pw_impl_module_add_listener(s.pModule, &s.moduleListener, &moduleEvents, &s);

    // The owner's reading of the same input, at its rate: a server allowed
    // to switch the graph to it (default.clock.allowed-rates) need not
    // resample.
    pw_properties* pProps = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                                              PW_KEY_NODE_NAME, (nodeName + ".reader").c_str(), PW_KEY_TARGET_OBJECT,
                                              target.c_str(), PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
    if (bMonitor) pw_properties_set(pProps, PW_KEY_STREAM_CAPTURE_SINK, "true");
    // Asks the graph for the reader's rate, written as 1/nRate.
    pw_properties_setf(pProps, PW_KEY_NODE_RATE, "1/%u", static_cast<unsigned>(nRate));
    s.stream = pw_stream_new(s.conn.core, (nodeName + ".reader").c_str(), pProps);
    if (!s.stream) return fail("Cannot make the PipeWire stream that reads \"" + input + "\".");
    static const pw_stream_events streamEvents = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = &Impl::OnStateChanged;
        e.process = &Impl::OnProcess;
        return e;
    }();
    pw_stream_add_listener(s.stream, &s.streamListener, &streamEvents, &s);
    // Tells DestroyStream that the listener must be removed.
    s.bStreamHooked = true;

    // Autoconnects to the target, runs OnProcess on the data thread, and maps buffers so
    // datas[0].data is readable.
    const int nResult =
        pipewire::ConnectS16Input(s.stream,
                                  static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_RT_PROCESS |
                                                               PW_STREAM_FLAG_MAP_BUFFERS),
                                  nRate, nChannels);
    if (nResult < 0)
        return fail("Cannot connect the PipeWire stream that reads \"" + input + "\": " + std::strerror(-nResult) +
                    ".");
    pw_thread_loop_unlock(s.conn.loop);
    return true;
}

void CPipeWireRecordSource::Close() {
    Impl& s = *m_p;
    // Stops the connection, then releases the stream, then the module, then closes the connection.
    s.conn.Stop();
    pipewire::DestroyStream(s.stream, s.streamListener, s.bStreamHooked);
    if (s.pModule) {
        // Removing the hook first keeps our own destroy from calling OnModuleDestroy; pModule is
        // cleared by hand below.
        spa_hook_remove(&s.moduleListener);
        pw_impl_module_destroy(s.pModule);
    }
    s.pModule = nullptr;
    s.conn.Close();
}

long CPipeWireRecordSource::Read(BYTE* pBuf, DWORD nRoom, int nTimeoutMs) {
    Impl& s = *m_p;
    std::unique_lock lock(s.mutex);
    // A negative timeout only checks once; the wait ends as soon as sound, gone or interrupt is
    // there.
    s.cv.wait_for(lock, std::chrono::milliseconds(std::max(nTimeoutMs, 0)),
                  [&] { return s.nHeld > 0 || s.bGone || s.bInterrupted; });
    // An interrupt wins over held sound; a gone source still hands over what it holds before
    // ending.
    if (s.bInterrupted || (s.bGone && s.nHeld == 0)) return kEnded;
    const std::size_t nCap = s.ring.size();
    // Whole frames only: 10 bytes of room in stereo take 8; after a timeout with nothing held this
    // gives 0.
    const std::size_t nCopy = std::min<std::size_t>(s.nHeld, nRoom / s.nFrameBytes * s.nFrameBytes);
    const std::size_t nFirst = std::min(nCopy, nCap - s.nStart);
    std::memcpy(pBuf, s.ring.data() + s.nStart, nFirst);
    std::memcpy(pBuf + nFirst, s.ring.data(), nCopy - nFirst);
    // Advances past what was taken, wrapping at the capacity.
    s.nStart = (s.nStart + nCopy) % nCap;
    s.nHeld -= nCopy;
    return static_cast<long>(nCopy);
}

}  // namespace platform
