/*
 * Gives tests a wave backend whose time moves only when the test calls Advance. Each stream counts
 * frames pending in a device buffer of fixed size. Output writes are kept by the backend and
 * played frames counted, while input is produced by a signal or a counting byte pattern. Advance
 * and Settle walk all open streams and wait for each device thread to act on the current state.
 * Failures are scripted per kind of call and taken one at a time. m_recordMutex guards recorded
 * sound and scripts, which streams reach while Advance holds m_mutex.
 */
#include "platform/audio/testing/FakeWaveBackend.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <utility>

namespace platform {

// One open fake device. Its clock is the backend's: Advance moves frames
// between the program's side and the "speaker" or "microphone".
class CFakeWaveStream final : public IWaveStream {
public:
    CFakeWaveStream(CFakeWaveBackend* pBackend, bool bInput, const WAVEFORMATEX& wf, DWORD dwBufferMs,
                    CFakeWaveBackend::InputSignal signal)
        : m_pBackend(pBackend),
          m_bInput(bInput),
          m_wf(wf),
          m_dwCapacity(std::max<DWORD>(1, static_cast<DWORD>(ULONGLONG{wf.nSamplesPerSec} * dwBufferMs / 1000))),
          m_signal(std::move(signal)) {}
    // The stream leaves the backend's list, so Advance and Settle reach only live streams.
    ~CFakeWaveStream() override { m_pBackend->Forget(this); }

    MMRESULT Write(const BYTE* pData, DWORD nFrames, DWORD* pnDone) override {
        // The script is checked first, so a failing Write moves no frames.
        if (MMRESULT nCode = m_pBackend->TakeFailure(FakeWaveFailure::Write)) return nCode;
        std::lock_guard lock(m_mutex);
        // Only free room is taken; a full device takes 0, which makes the device thread wait.
        const DWORD dwTake = std::min(nFrames, m_dwCapacity - m_dwPending);
        m_dwPending += dwTake;
        *pnDone = dwTake;
        m_pBackend->Record(pData, std::size_t{dwTake} * m_wf.nBlockAlign, 0);
        return MMSYSERR_NOERROR;
    }

    MMRESULT Read(BYTE* pData, DWORD nFrames, DWORD* pnDone) override {
        if (MMRESULT nCode = m_pBackend->TakeFailure(FakeWaveFailure::Read)) return nCode;
        std::lock_guard lock(m_mutex);
        const DWORD dwTake = std::min(nFrames, m_dwPending);
        if (dwTake > 0) {
            if (m_signal) {
                m_signal(pData, dwTake, m_llRead, m_wf);
            } else {
                // Without a signal each byte is the low byte of its offset in everything recorded,
                // so a test can see which part of the stream a buffer holds and where sound was
                // dropped.
                for (DWORD i = 0; i < dwTake * m_wf.nBlockAlign; ++i) {
                    pData[i] = static_cast<BYTE>(m_llRead * m_wf.nBlockAlign + i);
                }
            }
        }
        m_llRead += dwTake;
        m_dwPending -= dwTake;
        *pnDone = dwTake;
        return MMSYSERR_NOERROR;
    }

    DWORD Delay() override {
        std::lock_guard lock(m_mutex);
        return m_bInput ? 0 : m_dwPending;
    }

    MMRESULT Start() override {
        if (MMRESULT nCode = m_pBackend->TakeFailure(FakeWaveFailure::Start)) return nCode;
        std::lock_guard lock(m_mutex);
        m_bRunning = true;
        return MMSYSERR_NOERROR;
    }

    void Stop() override {
        std::lock_guard lock(m_mutex);
        // Pending frames are dropped without being counted as played.
        m_dwPending = 0;
        m_bRunning = false;
    }

    // What is buffered is played out at once; the clock does not move.
    void Drain() override {
        std::lock_guard lock(m_mutex);
        if (!m_bInput && !m_bPaused) {
            m_pBackend->Record(nullptr, 0, m_dwPending);
            m_dwPending = 0;
        }
    }

    void Pause(bool bPause) override {
        std::lock_guard lock(m_mutex);
        m_bPaused = bPause;
    }

    void Wait(bool, int nTimeoutMs) override {
        std::unique_lock lock(m_mutex);
        // The step just done saw the clock as it was when the thread woke:
        // a move made during the step wakes it again at once, so that
        // Settle never takes a step that missed it for one that acted on it.
        m_nSeenGen = m_nStepGen;
        // Being idle is set and announced before waiting; this is what Settle looks for.
        m_bIdle = true;
        m_cv.notify_all();
        auto woken = [this] { return m_bInterrupt || m_nGen != m_nSeenGen; };
        if (nTimeoutMs < 0) {
            m_cv.wait(lock, woken);
        } else {
            m_cv.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), woken);
        }
        // This wake uses up the interrupt. The generation current now is the one the next step
        // acts on.
        m_bInterrupt = false;
        m_bIdle = false;
        m_nStepGen = m_nGen;
    }

    void Interrupt() override {
        std::lock_guard lock(m_mutex);
        m_bInterrupt = true;
        m_cv.notify_all();
    }

    // Test thread. Moves the stream's clock by dwMs.
    void Advance(DWORD dwMs) {
        std::unique_lock lock(m_mutex);
        m_llElapsedMs += dwMs;
        // Frames due come from the total elapsed time, so rounding does not drift: at 11025 Hz,
        // forty 1 ms moves give 441 frames, not 440.
        const ULONGLONG llDue = m_llElapsedMs * m_wf.nSamplesPerSec / 1000;
        const DWORD dwFrames = static_cast<DWORD>(llDue - m_llClockFrames);
        m_llClockFrames = llDue;
        if (m_bInput) {
            // A full device buffer drops its oldest sound, as a real one does.
            if (m_bRunning) {
                const ULONGLONG llTotal = ULONGLONG{m_dwPending} + dwFrames;
                // Capacity 4410 with 4000 pending and 1000 new gives 5000. m_llRead skips the 590
                // oldest frames, and 4410 remain.
                if (llTotal > m_dwCapacity) m_llRead += llTotal - m_dwCapacity;
                m_dwPending = static_cast<DWORD>(std::min<ULONGLONG>(llTotal, m_dwCapacity));
            }
        } else if (!m_bPaused) {
            // At most the pending frames are played; paused output plays nothing.
            const DWORD dwPlayed = std::min(dwFrames, m_dwPending);
            m_dwPending -= dwPlayed;
            m_pBackend->Record(nullptr, 0, dwPlayed);
        }
        // Every move bumps the generation, even one without frames, so the device thread takes a
        // step for it.
        ++m_nGen;
        m_cv.notify_all();
    }

    // Test thread. Waits until the device thread sleeps with nothing left
    // to act on.
    void Settle() {
        std::unique_lock lock(m_mutex);
        // Settled means asleep in Wait, no interrupt pending, and the last step began at the
        // current generation. After 10 seconds it throws rather than hang.
        if (!m_cv.wait_for(lock, std::chrono::seconds(10),
                           [this] { return m_bIdle && !m_bInterrupt && m_nSeenGen == m_nGen; })) {
            throw std::runtime_error("fake wave device: the device thread did not settle");
        }
    }

private:
    CFakeWaveBackend* const m_pBackend;
    const bool m_bInput;
    const WAVEFORMATEX m_wf;
    const DWORD m_dwCapacity;  // frames
    const CFakeWaveBackend::InputSignal m_signal;

    std::mutex m_mutex;
    std::condition_variable m_cv;
    DWORD m_dwPending = 0;  // output: written, not played; input: recorded, not read
    ULONGLONG m_llRead = 0;
    ULONGLONG m_llElapsedMs = 0;
    ULONGLONG m_llClockFrames = 0;
    bool m_bRunning = false;
    bool m_bPaused = false;
    bool m_bInterrupt = false;
    bool m_bIdle = false;
    unsigned long long m_nGen = 0;
    unsigned long long m_nSeenGen = 0;  // the clock as the last finished step saw it
    unsigned long long m_nStepGen = 0;  // the clock as the running step sees it
};

CFakeWaveBackend::CFakeWaveBackend() {
    WaveDeviceInfo out;
    out.strName = "Fake Speakers";
    out.strOpen = "fake-out";
    // Index 0 holds output devices, index 1 input devices.
    m_devices[0].push_back(out);
    WaveDeviceInfo in;
    in.strName = "Fake Microphone";
    in.strOpen = "fake-in";
    m_devices[1].push_back(in);
}

CFakeWaveBackend::~CFakeWaveBackend() = default;

void CFakeWaveBackend::SetDevices(bool bInput, std::vector<WaveDeviceInfo> devices) {
    std::lock_guard lock(m_mutex);
    m_devices[bInput ? 1 : 0] = std::move(devices);
}

void CFakeWaveBackend::SetDeviceBufferMs(DWORD dwMs) {
    std::lock_guard lock(m_mutex);
    m_dwBufferMs = dwMs;
}

void CFakeWaveBackend::ScriptFailure(FakeWaveFailure kind, MMRESULT nCode, unsigned nSkip) {
    std::lock_guard lock(m_recordMutex);
    m_scripts.push_back(Script{kind, nCode, nSkip});
}

void CFakeWaveBackend::SetInputSignal(InputSignal signal) {
    std::lock_guard lock(m_mutex);
    m_signal = std::move(signal);
}

void CFakeWaveBackend::Advance(DWORD dwMs) {
    std::lock_guard lock(m_mutex);
    // The first Settle makes each device act on what the test did before the clock moves; the last
    // lets the test see the result. Holding m_mutex throughout keeps streams from being opened or
    // forgotten in between.
    for (CFakeWaveStream* pStream : m_streams) pStream->Settle();
    for (CFakeWaveStream* pStream : m_streams) pStream->Advance(dwMs);
    for (CFakeWaveStream* pStream : m_streams) pStream->Settle();
}

void CFakeWaveBackend::Settle() {
    std::lock_guard lock(m_mutex);
    for (CFakeWaveStream* pStream : m_streams) pStream->Settle();
}

std::vector<BYTE> CFakeWaveBackend::TakeWritten() {
    std::lock_guard lock(m_recordMutex);
    return std::exchange(m_written, {});
}

ULONGLONG CFakeWaveBackend::PlayedFrames() const {
    std::lock_guard lock(m_recordMutex);
    return m_llPlayed;
}

std::vector<std::string> CFakeWaveBackend::Opened() const {
    std::lock_guard lock(m_mutex);
    return m_opened;
}

int CFakeWaveBackend::OpenStreams() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_streams.size());
}

std::vector<WaveDeviceInfo> CFakeWaveBackend::ListDevices(bool bInput) {
    std::lock_guard lock(m_mutex);
    return m_devices[bInput ? 1 : 0];
}

MMRESULT CFakeWaveBackend::OpenStream(const WaveDeviceInfo* pDevice, bool bInput, const WAVEFORMATEX& wf,
                                      std::unique_ptr<IWaveStream>* ppStream) {
    // A failed open adds no stream and no name.
    if (MMRESULT nCode = TakeFailure(FakeWaveFailure::Open)) return nCode;
    std::lock_guard lock(m_mutex);
    // The stream takes the buffer size and signal as they are now; later changes reach only
    // streams opened after it.
    auto pStream = std::make_unique<CFakeWaveStream>(this, bInput, wf, m_dwBufferMs, m_signal);
    m_streams.push_back(pStream.get());
    m_opened.push_back(pDevice ? pDevice->strOpen : "default");
    *ppStream = std::move(pStream);
    return MMSYSERR_NOERROR;
}

MMRESULT CFakeWaveBackend::TakeFailure(FakeWaveFailure kind) {
    std::lock_guard lock(m_recordMutex);
    // Only the first script of the kind counts. With nSkip 2 the first two calls succeed and the
    // third returns the code and removes the script.
    for (auto it = m_scripts.begin(); it != m_scripts.end(); ++it) {
        if (it->kind != kind) continue;
        if (it->nSkip > 0) {
            --it->nSkip;
            return 0;
        }
        const MMRESULT nCode = it->nCode;
        m_scripts.erase(it);
        return nCode;
    }
    return 0;
}

// Streams call this with their own lock held; a write passes bytes, and playing passes frames.
void CFakeWaveBackend::Record(const BYTE* pData, std::size_t nBytes, ULONGLONG llPlayed) {
    std::lock_guard lock(m_recordMutex);
    if (nBytes > 0) m_written.insert(m_written.end(), pData, pData + nBytes);
    m_llPlayed += llPlayed;
}

void CFakeWaveBackend::Forget(CFakeWaveStream* pStream) {
    std::lock_guard lock(m_mutex);
    m_streams.erase(std::remove(m_streams.begin(), m_streams.end(), pStream), m_streams.end());
}

}  // namespace platform
