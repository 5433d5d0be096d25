#include "platform/pipewire/PipeWireSink.h"

#include <time.h>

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

// The sound of cycles not yet taken: a retried trigger can bring two.
constexpr std::size_t kCyclesHeld = 4;

unsigned long long MonotonicNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<unsigned long long>(ts.tv_sec) * 1000000000ull + static_cast<unsigned long long>(ts.tv_nsec);
}

// A connection to the server on a loop of its own, for the one-off
// questions (does it answer, which version).
struct Probe {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    Probe() {
        pipewire::InitOnce();
        loop = pw_thread_loop_new("vx-pw-probe", nullptr);
        if (!loop) return;
        context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
        if (!context) return;
        if (pw_thread_loop_start(loop) != 0) return;
        pw_thread_loop_lock(loop);
        core = pw_context_connect(context, nullptr, 0);
        pw_thread_loop_unlock(loop);
    }
    ~Probe() {
        if (loop) pw_thread_loop_stop(loop);
        if (core) pw_core_disconnect(core);
        if (context) pw_context_destroy(context);
        if (loop) pw_thread_loop_destroy(loop);
    }
};

}  // namespace

struct CPipeWireSink::Impl {
    pipewire::Connection conn;
    pw_stream* stream = nullptr;
    spa_hook streamListener{};
    bool bStreamHooked = false;

    DWORD nRate = 44100;
    DWORD nFrameBytes = 4;
    DWORD nQuantum = 1024;
    unsigned long long nPosition = 0;

    // Shared with the server's threads.
    std::mutex mutex;
    spa_io_clock* pClock = nullptr;  // the graph's clock, which this node fills as its driver
    std::condition_variable cv;
    std::atomic<bool> bGone{false};
    std::atomic<bool> bStreaming{false};
    unsigned long long nDone = 0;  // cycles that came back
    std::vector<BYTE> cycle;       // what the cycles gave that Cycle has not taken
    std::size_t nCycle = 0;
    bool bInFlight = false;

    static void OnGone(void* pData) { static_cast<Impl*>(pData)->MarkGone(); }
    static void OnStateChanged(void* pData, pw_stream_state, pw_stream_state state, const char*) {
        auto* p = static_cast<Impl*>(pData);
        if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) {
            p->MarkGone();
            return;
        }
        std::lock_guard lock(p->mutex);
        p->bStreaming = state == PW_STREAM_STATE_STREAMING;
        p->cv.notify_all();
    }
    static void OnIoChanged(void* pData, uint32_t id, void* pArea, uint32_t nSize) {
        auto* p = static_cast<Impl*>(pData);
        std::lock_guard lock(p->mutex);
        if (id == SPA_IO_Clock) p->pClock = nSize >= sizeof(spa_io_clock) ? static_cast<spa_io_clock*>(pArea) : nullptr;
        // Whether the node drives follows the clock and the position.
        p->cv.notify_all();
    }
    // The data thread: the players' quantum.
    static void OnProcess(void* pData) {
        auto* p = static_cast<Impl*>(pData);
        pw_buffer* pBuffer = pw_stream_dequeue_buffer(p->stream);
        if (!pBuffer) return;
        spa_buffer* pSpa = pBuffer->buffer;
        {
            // Appended: a cycle that came back late, after a retried
            // trigger, adds its sound instead of replacing the other's.
            std::lock_guard lock(p->mutex);
            if (pSpa->n_datas > 0 && pSpa->datas[0].data && pSpa->datas[0].chunk) {
                const spa_data& d = pSpa->datas[0];
                const uint32_t nOffset = std::min(d.chunk->offset, d.maxsize);
                uint32_t nSize = std::min(d.chunk->size, d.maxsize - nOffset);
                nSize = std::min<uint32_t>(nSize, static_cast<uint32_t>(p->cycle.size() - p->nCycle));
                nSize -= nSize % p->nFrameBytes;
                std::memcpy(p->cycle.data() + p->nCycle, static_cast<const BYTE*>(d.data) + nOffset, nSize);
                p->nCycle += nSize;
            }
        }
        pw_stream_queue_buffer(p->stream, pBuffer);
    }
    static void OnTriggerDone(void* pData) {
        auto* p = static_cast<Impl*>(pData);
        std::lock_guard lock(p->mutex);
        ++p->nDone;
        p->cv.notify_all();
    }
    void MarkGone() {
        std::lock_guard lock(mutex);
        bGone = true;
        bStreaming = false;
        cv.notify_all();
    }
};

CPipeWireSink::CPipeWireSink() : m_p(std::make_unique<Impl>()) {}

CPipeWireSink::~CPipeWireSink() { Close(); }

bool CPipeWireSink::ServerAnswers() {
    Probe probe;
    return probe.core != nullptr;
}

std::string CPipeWireSink::ServerVersion() {
    if (!ServerAnswers()) return {};
    // The library and the server come in one package; the library's
    // version is the one the server was built with.
    const char* psz = pw_get_library_version();
    return psz ? psz : "";
}

bool CPipeWireSink::IsOpen() const { return m_p->stream != nullptr; }

bool CPipeWireSink::ServerGone() const { return m_p->bGone; }

bool CPipeWireSink::IsStreaming() const { return m_p->bStreaming; }

bool CPipeWireSink::Open(const std::string& nodeName, const std::string& description, DWORD nRate, WORD nChannels,
                         DWORD nQuantum, std::string& errorText) {
    Close();
    Impl& s = *m_p;
    s.nRate = nRate;
    s.nFrameBytes = 2u * nChannels;
    s.nQuantum = nQuantum;
    s.cycle.assign(static_cast<std::size_t>(nQuantum) * s.nFrameBytes * kCyclesHeld, 0);
    s.nCycle = 0;
    s.bGone = false;
    s.bStreaming = false;
    s.nDone = 0;
    s.bInFlight = false;

    if (!s.conn.OpenLocked("vx-pw-sink", &Impl::OnGone, &s, errorText)) return false;

    const std::string rate = std::to_string(nRate);
    const std::string quantum = std::to_string(nQuantum);
    const std::string latency = quantum + "/" + rate;
    pw_properties* pProps = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                                              PW_KEY_MEDIA_CLASS, "Audio/Sink", PW_KEY_NODE_NAME, nodeName.c_str(),
                                              PW_KEY_NODE_DESCRIPTION, description.c_str(), PW_KEY_PRIORITY_DRIVER,
                                              "30000", PW_KEY_NODE_LATENCY, latency.c_str(), nullptr);
    pw_properties_set(pProps, "node.force-rate", rate.c_str());
    pw_properties_set(pProps, "node.force-quantum", quantum.c_str());
    pw_properties_setf(pProps, PW_KEY_NODE_RATE, "1/%u", static_cast<unsigned>(nRate));
    s.stream = pw_stream_new(s.conn.core, nodeName.c_str(), pProps);
    if (!s.stream) {
        pw_thread_loop_unlock(s.conn.loop);
        errorText = "Cannot make the PipeWire node \"" + description + "\".";
        Close();
        return false;
    }
    static const pw_stream_events streamEvents = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = &Impl::OnStateChanged;
        e.io_changed = &Impl::OnIoChanged;
        e.process = &Impl::OnProcess;
        e.trigger_done = &Impl::OnTriggerDone;
        return e;
    }();
    pw_stream_add_listener(s.stream, &s.streamListener, &streamEvents, &s);
    s.bStreamHooked = true;

    const int nResult = pipewire::ConnectS16Input(
        s.stream,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_MAP_BUFFERS),
        nRate, nChannels);
    pw_thread_loop_unlock(s.conn.loop);
    if (nResult < 0) {
        errorText = "Cannot connect the PipeWire node \"" + description + "\": " + std::strerror(-nResult) + ".";
        Close();
        return false;
    }
    return true;
}

void CPipeWireSink::Close() {
    Impl& s = *m_p;
    s.conn.Stop();
    pipewire::DestroyStream(s.stream, s.streamListener, s.bStreamHooked);
    s.conn.Close();
    s.pClock = nullptr;
    s.bStreaming = false;
}

long CPipeWireSink::Cycle(BYTE* pBuf, DWORD nRoom, int nTimeoutMs) {
    Impl& s = *m_p;
    if (!s.stream || s.bGone) return kGone;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(nTimeoutMs, 0));
    std::unique_lock lock(s.mutex);
    // What the players gave is handed over whenever it is there, also when
    // its cycle has not said that it is done (the last cycle of a player
    // that leaves may never say so): kept, it would reach the next
    // recording.
    const auto take = [&]() -> long {
        const DWORD nCopy = static_cast<DWORD>(std::min<std::size_t>(s.nCycle, nRoom / s.nFrameBytes * s.nFrameBytes));
        std::memcpy(pBuf, s.cycle.data(), nCopy);
        std::memmove(s.cycle.data(), s.cycle.data() + nCopy, s.nCycle - nCopy);
        s.nCycle -= nCopy;
        return static_cast<long>(nCopy);
    };
    // One cycle in flight at a time: a trigger while one runs mixes two
    // cycles' buffers.
    if (s.bInFlight) {
        const unsigned long long nSeen = s.nDone;
        s.cv.wait_until(lock, std::max(deadline, Clock::now() + std::chrono::milliseconds(500)),
                        [&] { return s.nDone != nSeen || s.bGone || !s.bStreaming; });
        s.bInFlight = false;
        if (s.bGone) return kGone;
        if (s.nDone == nSeen) return take();
    }
    for (;;) {
        if (s.bGone) return kGone;
        if (!s.bStreaming) {
            s.cv.wait_until(lock, deadline, [&] { return s.bStreaming || s.bGone; });
            if (s.bGone) return kGone;
            if (!s.bStreaming) return take();
        }
        // A trigger before the node drives its graph asks the server for a
        // cycle that no driver runs: it is lost. So the first cycle waits
        // until the node drives, and a trigger is never tried again while
        // its cycle may still run (a second trigger then runs the players
        // twice for one cycle of this node, or this node twice on one
        // buffer: a quantum lost or doubled).
        if (!pw_stream_is_driving(s.stream)) {
            s.cv.wait_until(lock, deadline, [&] { return s.bGone || !s.bStreaming || pw_stream_is_driving(s.stream); });
            if (s.bGone) return kGone;
            if (!s.bStreaming || !pw_stream_is_driving(s.stream)) {
                if (Clock::now() >= deadline) return take();
                continue;
            }
        }
        const unsigned long long nSeen = s.nDone;
        // The clock of the cycle: this node drives, so the graph's time is
        // the time it says.
        if (spa_io_clock* pClock = s.pClock) {
            pClock->nsec = MonotonicNs();
            pClock->position = s.nPosition;
            pClock->duration = s.nQuantum;
            pClock->delay = 0;
            pClock->rate = SPA_FRACTION(1, s.nRate);
            pClock->rate_diff = 1.0;
            pClock->next_nsec = pClock->nsec + 1000000000ull * s.nQuantum / s.nRate;
        }
        s.nPosition += s.nQuantum;
        s.bInFlight = true;
        lock.unlock();
        pw_stream_trigger_process(s.stream);
        lock.lock();
        // A node that stops streaming (its last player left) ends the
        // wait: that cycle may never come back.
        s.cv.wait_until(lock, Clock::now() + std::chrono::milliseconds(500),
                        [&] { return s.nDone != nSeen || s.bGone || !s.bStreaming; });
        if (s.bGone) return kGone;
        if (s.nDone != nSeen) s.bInFlight = false;
        return take();  // when still in flight, waited for by the next call
    }
}

}  // namespace platform
