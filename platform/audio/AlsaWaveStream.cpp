// One ALSA PCM as a wave stream: non-blocking reads and writes on the
// device thread, and a poll on the PCM's descriptors plus an eventfd that
// Interrupt writes, so that the device thread sleeps until the device or
// the program needs it.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/audio/AlsaAudio.h"
#include "platform/base/FaultInjection.h"
#include "platform/base/Syscalls.h"

namespace platform {

namespace {

// About 250 ms of sound buffered at the device in 50 ms periods: playback
// starts with the first frame written whatever the size, and a busy machine
// does not underrun between two wake-ups of the device thread.
constexpr unsigned kBufferTimeUs = 250000;
constexpr unsigned kPeriodTimeUs = 50000;
// The lowest rate opened. Below it no device makes sound of it, and the
// sound server's plugin keeps a least buffer in frames that lasts for ever
// at such a rate (half a minute at 8 Hz): its delay misleads and closing
// waits for it. A file that claims such a rate gets a clear "format not
// supported" instead.
constexpr unsigned kMinRate = 1000;
// How long an input device sleeps while the PCM polls readable with nothing
// to read.
constexpr int kStaleWaitMs = 10;
// How far reading or writing may run ahead of the time since the start:
// the device's own buffer, and a little for the clocks' difference.
constexpr unsigned kAheadUs = kBufferTimeUs + 50000;

MMRESULT FromAlsaOpenError(int nError) {
    switch (-nError) {
    case EBUSY:
    case EAGAIN:
        return MMSYSERR_ALLOCATED;
    case EINVAL:
        return WAVERR_BADFORMAT;
    case ENOMEM:
        return MMSYSERR_NOMEM;
    default:
        return MMSYSERR_NODRIVER;
    }
}

bool AlsaFormat(const WAVEFORMATEX& wf, snd_pcm_format_t* pFormat) {
    switch (wf.wBitsPerSample) {
    case 8:
        *pFormat = SND_PCM_FORMAT_U8;
        return true;
    case 16:
        *pFormat = SND_PCM_FORMAT_S16_LE;
        return true;
    case 24:
        *pFormat = SND_PCM_FORMAT_S24_3LE;
        return true;
    case 32:
        *pFormat = SND_PCM_FORMAT_S32_LE;
        return true;
    default:
        return false;
    }
}

class CAlsaWaveStream final : public IWaveStream {
public:
    CAlsaWaveStream(snd_pcm_t* pPcm, bool bInput, int fdWake, DWORD nRate)
        : m_pPcm(pPcm), m_bInput(bInput), m_fdWake(fdWake), m_nRate(nRate) {
        const int nCount = snd_pcm_poll_descriptors_count(m_pPcm);
        m_fds.resize(static_cast<std::size_t>(nCount > 0 ? nCount : 0) + 1);
        m_fds[0] = pollfd{m_fdWake, POLLIN, 0};
        if (nCount > 0) snd_pcm_poll_descriptors(m_pPcm, m_fds.data() + 1, static_cast<unsigned>(nCount));
    }
    ~CAlsaWaveStream() override {
        snd_pcm_close(m_pPcm);
        sys::Close(m_fdWake);
    }

    MMRESULT Write(const BYTE* pData, DWORD nFrames, DWORD* pnDone) override {
        *pnDone = 0;
        // Never further ahead of the time since playback began than the
        // buffer: a device that takes sound faster than it plays it (ALSA's
        // null device) would otherwise "play" a file in an instant.
        const snd_pcm_state_t state = snd_pcm_state(m_pPcm);
        if (state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_PAUSED) MarkStart();
        const ULONGLONG llClock = FramesSinceStart();
        // Behind the clock (the program wrote nothing for a while): the
        // device has played everything, so the clock begins again here.
        if (m_llFrames < llClock) MarkStart(m_llFrames);
        const ULONGLONG llDue = FramesSinceStart() + FramesOf(kAheadUs);
        if (m_llFrames >= llDue) {
            m_bHoldIo = true;
            return MMSYSERR_NOERROR;
        }
        m_bHoldIo = false;
        nFrames = static_cast<DWORD>(std::min<ULONGLONG>(nFrames, llDue - m_llFrames));
        for (int nTry = 0; nTry < 2; ++nTry) {
            const snd_pcm_sframes_t n = snd_pcm_writei(m_pPcm, pData, nFrames);
            if (n >= 0) {
                *pnDone = static_cast<DWORD>(n);
                m_llFrames += static_cast<ULONGLONG>(n);
                return MMSYSERR_NOERROR;
            }
            if (n == -EAGAIN) return MMSYSERR_NOERROR;
            if (!Recover(static_cast<int>(n))) return MMSYSERR_NODRIVER;
        }
        return MMSYSERR_NOERROR;
    }

    MMRESULT Read(BYTE* pData, DWORD nFrames, DWORD* pnDone) override {
        *pnDone = 0;
        // Never more than the time since the start can have brought: the
        // sound server's plugin can report a full buffer after every read
        // for ever once its server holds more than the buffer, and a
        // recording would then run far ahead of the clock.
        const ULONGLONG llDue = FramesSinceStart() + FramesOf(kAheadUs);
        if (m_llFrames >= llDue) {
            m_bHoldIo = true;
            return MMSYSERR_NOERROR;
        }
        nFrames = static_cast<DWORD>(std::min<ULONGLONG>(nFrames, llDue - m_llFrames));
        // Only what is there: asking for more while less than a period is
        // there gives EAGAIN, although the sound server's plugin polls
        // readable for any sound, and the device thread would spin.
        snd_pcm_sframes_t n = snd_pcm_avail_update(m_pPcm);
        if (n > 0) n = snd_pcm_readi(m_pPcm, pData, std::min<snd_pcm_uframes_t>(nFrames, n));
        if (n > 0) {
            *pnDone = static_cast<DWORD>(n);
            m_llFrames += static_cast<ULONGLONG>(n);
            m_bHoldIo = false;
            m_bWokeReadable = false;
            return MMSYSERR_NOERROR;
        }
        if (n == 0 || n == -EAGAIN) {
            // Readable with nothing to read: the sound server's plugin keeps
            // signalling while part of its fragment is left (it counts the
            // part already taken); the next waits sleep instead of spinning.
            if (m_bWokeReadable) m_bHoldIo = true;
            m_bWokeReadable = false;
            return MMSYSERR_NOERROR;
        }
        // An overrun loses the sound that did not fit; recording goes on.
        if (!Recover(static_cast<int>(n))) return MMSYSERR_NODRIVER;
        MarkStart();
        return snd_pcm_start(m_pPcm) < 0 ? MMSYSERR_NODRIVER : MMSYSERR_NOERROR;
    }

    DWORD Delay() override {
        if (m_bInput) return 0;
        const snd_pcm_state_t state = snd_pcm_state(m_pPcm);
        if (state == SND_PCM_STATE_XRUN) {
            // Everything written has been played; be ready for more.
            snd_pcm_prepare(m_pPcm);
            return 0;
        }
        if (state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_PAUSED && state != SND_PCM_STATE_PREPARED &&
            state != SND_PCM_STATE_DRAINING) {
            return 0;
        }
        snd_pcm_sframes_t nDelay = 0;
        if (snd_pcm_delay(m_pPcm, &nDelay) < 0 || nDelay < 0) return 0;
        if (state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_DRAINING) return static_cast<DWORD>(nDelay);
        // Sound cannot be played faster than the clock, so what the clock
        // leaves unplayed is the least the delay can be (ALSA's null device
        // reports none), and a period more the most: under PipeWire's pulse
        // server the plugin's delay stays at its latency once the last frame
        // is written, and the last buffer would never come back. Closing
        // drains what is really left.
        const ULONGLONG llClock = FramesSinceStart();
        const ULONGLONG llLeast = m_llFrames > llClock ? m_llFrames - llClock : 0;
        const ULONGLONG llLate = llClock - std::min(llClock, FramesOf(kPeriodTimeUs));
        const ULONGLONG llMost = m_llFrames > llLate ? m_llFrames - llLate : 0;
        return static_cast<DWORD>(std::clamp<ULONGLONG>(static_cast<ULONGLONG>(nDelay), llLeast, llMost));
    }

    MMRESULT Start() override {
        if (int nFault = TakeFault("snd_pcm_start")) return static_cast<MMRESULT>(nFault);
        const snd_pcm_state_t state = snd_pcm_state(m_pPcm);
        if (state != SND_PCM_STATE_PREPARED && snd_pcm_prepare(m_pPcm) < 0) return MMSYSERR_NODRIVER;
        MarkStart();
        return snd_pcm_start(m_pPcm) < 0 ? MMSYSERR_NODRIVER : MMSYSERR_NOERROR;
    }

    void Stop() override {
        snd_pcm_drop(m_pPcm);
        snd_pcm_prepare(m_pPcm);
        m_bPaused = false;
        m_bHoldIo = false;
    }

    void Drain() override {
        if (m_bInput || snd_pcm_state(m_pPcm) != SND_PCM_STATE_RUNNING) return;
        // Blocking for the drain: the device holds at most a buffer's worth
        // plus the sound server's latency.
        snd_pcm_nonblock(m_pPcm, 0);
        snd_pcm_drain(m_pPcm);
        snd_pcm_nonblock(m_pPcm, 1);
    }

    void Pause(bool bPause) override {
        if (bPause == m_bPaused) return;
        const snd_pcm_state_t state = snd_pcm_state(m_pPcm);
        // A device that cannot pause plays out the little it holds; the
        // device thread writes nothing more meanwhile.
        if ((bPause && state == SND_PCM_STATE_RUNNING) || (!bPause && state == SND_PCM_STATE_PAUSED)) {
            snd_pcm_pause(m_pPcm, bPause ? 1 : 0);
        }
        // The clock stands while paused.
        const auto now = std::chrono::steady_clock::now();
        if (bPause) {
            m_tPaused = now;
        } else {
            m_tStart += now - m_tPaused;
        }
        m_bPaused = bPause;
    }

    void Wait(bool bForIo, int nTimeoutMs) override {
        if (bForIo && m_bHoldIo) {
            bForIo = false;
            if (nTimeoutMs < 0 || nTimeoutMs > kStaleWaitMs) nTimeoutMs = kStaleWaitMs;
        }
        const nfds_t nFds = bForIo ? static_cast<nfds_t>(m_fds.size()) : 1;
        for (pollfd& fd : m_fds) fd.revents = 0;
        int nResult;
        do {
            nResult = sys::Poll(m_fds.data(), nFds, nTimeoutMs);
        } while (nResult < 0 && errno == EINTR);
        if (nResult > 0 && (m_fds[0].revents & POLLIN)) {
            unsigned long long value = 0;
            sys::EventFdRead(m_fdWake, &value);
        }
        if (nResult > 0 && nFds > 1) {
            // Plugins (the sound server's among them) clear their own wake-up
            // here; without it the next poll would return at once.
            unsigned short nRevents = 0;
            snd_pcm_poll_descriptors_revents(m_pPcm, m_fds.data() + 1, static_cast<unsigned>(nFds - 1), &nRevents);
            bool bFdReady = false;
            for (nfds_t i = 1; i < nFds; ++i) bFdReady = bFdReady || m_fds[i].revents != 0;
            m_bWokeReadable = (nRevents & POLLIN) != 0;
            // Its descriptor ready while the PCM has nothing: see Read.
            if (m_bInput && bFdReady && nRevents == 0) m_bHoldIo = true;
        }
    }

    void Interrupt() override { sys::EventFdWrite(m_fdWake, 1); }

private:
    // The clock begins now, as if llFrames had been moved at its pace.
    void MarkStart(ULONGLONG llFrames = 0) {
        m_tStart = std::chrono::steady_clock::now() -
                   std::chrono::microseconds(static_cast<long long>(llFrames * 1000000 / std::max<DWORD>(m_nRate, 1)));
        m_llFrames = llFrames;
        m_bHoldIo = false;
    }

    // The frames that the time since the start is worth.
    ULONGLONG FramesSinceStart() const {
        const auto us =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_tStart).count();
        return FramesOf(static_cast<ULONGLONG>(std::max<long long>(us, 0)));
    }
    ULONGLONG FramesOf(ULONGLONG llUs) const { return llUs * m_nRate / 1000000; }

    // Brings the PCM back after an underrun, overrun or suspend; false when
    // it is gone.
    bool Recover(int nError) {
        if (nError == -ESTRPIPE) {
            while (snd_pcm_resume(m_pPcm) == -EAGAIN) usleep(1000);
        }
        return snd_pcm_recover(m_pPcm, nError, 1) == 0;
    }

    snd_pcm_t* const m_pPcm;
    const bool m_bInput;
    const int m_fdWake;
    const DWORD m_nRate;
    std::vector<pollfd> m_fds;
    std::chrono::steady_clock::time_point m_tStart = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_tPaused;
    ULONGLONG m_llFrames = 0;  // read or written since the start
    bool m_bPaused = false;
    bool m_bWokeReadable = false;  // input: the last wait ended with sound to read
    // The next wait sleeps briefly instead of polling the PCM: reading or
    // writing is ahead of the clock, or the PCM was readable with nothing to
    // read.
    bool m_bHoldIo = false;
};

MMRESULT Configure(snd_pcm_t* pPcm, bool bInput, const WAVEFORMATEX& wf) {
    snd_pcm_format_t format;
    if (!AlsaFormat(wf, &format) || wf.nSamplesPerSec < kMinRate) return WAVERR_BADFORMAT;
    snd_pcm_hw_params_t* pHw;
    snd_pcm_hw_params_alloca(&pHw);
    if (snd_pcm_hw_params_any(pPcm, pHw) < 0) return MMSYSERR_NODRIVER;
    if (snd_pcm_hw_params_set_access(pPcm, pHw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_format(pPcm, pHw, format) < 0 ||
        snd_pcm_hw_params_set_channels(pPcm, pHw, wf.nChannels) < 0 ||
        snd_pcm_hw_params_set_rate(pPcm, pHw, wf.nSamplesPerSec, 0) < 0) {
        return WAVERR_BADFORMAT;
    }
    unsigned nBufferUs = kBufferTimeUs;
    unsigned nPeriodUs = kPeriodTimeUs;
    int nDir = 0;
    snd_pcm_hw_params_set_buffer_time_near(pPcm, pHw, &nBufferUs, &nDir);
    nDir = 0;
    snd_pcm_hw_params_set_period_time_near(pPcm, pHw, &nPeriodUs, &nDir);
    if (snd_pcm_hw_params(pPcm, pHw) < 0) return WAVERR_BADFORMAT;

    snd_pcm_uframes_t nPeriod = 0;
    snd_pcm_hw_params_get_period_size(pHw, &nPeriod, &nDir);
    snd_pcm_sw_params_t* pSw;
    snd_pcm_sw_params_alloca(&pSw);
    if (snd_pcm_sw_params_current(pPcm, pSw) < 0) return MMSYSERR_NODRIVER;
    snd_pcm_sw_params_set_avail_min(pPcm, pSw, nPeriod > 0 ? nPeriod : 1);
    // Playback starts with the first frame written; recording with Start.
    snd_pcm_sw_params_set_start_threshold(pPcm, pSw, bInput ? static_cast<snd_pcm_uframes_t>(-1) / 2 : 1);
    if (snd_pcm_sw_params(pPcm, pSw) < 0) return MMSYSERR_NODRIVER;
    return snd_pcm_prepare(pPcm) < 0 ? MMSYSERR_NODRIVER : MMSYSERR_NOERROR;
}

}  // namespace

MMRESULT OpenAlsaStream(const std::string& strPcm, bool bInput, const WAVEFORMATEX& wf,
                        std::unique_ptr<IWaveStream>* ppStream) {
    if (int nFault = TakeFault("snd_pcm_open")) return static_cast<MMRESULT>(nFault);
    snd_pcm_t* pPcm = nullptr;
    const int nError = snd_pcm_open(&pPcm, strPcm.c_str(), bInput ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                                    SND_PCM_NONBLOCK);
    if (nError < 0) return FromAlsaOpenError(nError);
    if (MMRESULT nResult = Configure(pPcm, bInput, wf)) {
        snd_pcm_close(pPcm);
        return nResult;
    }
    const int fdWake = sys::EventFd(0, EFD_NONBLOCK);
    if (fdWake < 0) {
        snd_pcm_close(pPcm);
        return MMSYSERR_NOMEM;
    }
    *ppStream = std::make_unique<CAlsaWaveStream>(pPcm, bInput, fdWake, wf.nSamplesPerSec);
    return MMSYSERR_NOERROR;
}

}  // namespace platform
