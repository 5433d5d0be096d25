/*
 * Runs one open wave device for playing or recording. The program's threads queue buffers and hand
 * over commands, and a single device thread moves sound between those buffers and the stream, then
 * posts each finished buffer back. All state sits under m_mutex, which the device thread drops
 * only while it sleeps in the stream's Wait; Queue and Run wake that sleep through Interrupt. An
 * output buffer counts as played once the frames written, less the stream's delay, reach its end
 * frame. Input fills the front buffer in place.
 */
#include "platform/audio/WaveDevice.h"

#include <algorithm>

#include "platform/loop/Window.h"

namespace platform {

namespace {

// Longest sleep of an idle device thread; it also bounds how late a done
// message can be when the stream's delay is not a good guide.
constexpr int kIdleWaitMs = 50;
// Input read granularity while no buffer of the program waits.
constexpr DWORD kScratchFrames = 1024;

}  // namespace

// The frame size is at least 1, so a zero nBlockAlign cannot divide by zero in the steps. Only
// input gets a scratch area of 1024 frames. The thread is started last because it reads the
// members above at once.
CWaveDevice::CWaveDevice(bool bInput, std::unique_ptr<IWaveStream> pStream, const WAVEFORMATEX& wf,
                         HWND hwndCallback, std::uintptr_t hHandle)
    : m_bInput(bInput),
      m_pStream(std::move(pStream)),
      m_wf(wf),
      m_dwFrameBytes(std::max<DWORD>(wf.nBlockAlign, 1)),
      m_hwndCallback(hwndCallback),
      m_hHandle(hHandle),
      m_scratch(bInput ? kScratchFrames * std::max<DWORD>(wf.nBlockAlign, 1) : 0),
      m_thread([this] { ThreadMain(); }) {}

// Close has already joined the thread, so only an unclosed device gets here with it running.
// m_bQuit is set directly rather than through Run, and Interrupt makes the thread leave Wait to
// see it.
CWaveDevice::~CWaveDevice() {
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_bQuit = true;
        }
        m_pStream->Interrupt();
        m_thread.join();
    }
}

MMRESULT CWaveDevice::Prepare(WAVEHDR* pwh) {
    std::lock_guard lock(m_mutex);
    if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    pwh->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT CWaveDevice::Unprepare(WAVEHDR* pwh) {
    std::lock_guard lock(m_mutex);
    if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    pwh->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT CWaveDevice::Queue(WAVEHDR* pwh) {
    {
        std::lock_guard lock(m_mutex);
        if (!(pwh->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
        if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
        // After Fail the error is reported here; the device thread would only hand a queued buffer
        // straight back.
        if (m_bFailed) return MMSYSERR_NODRIVER;
        // WHDR_DONE is cleared so a reused buffer does not look finished early. The recorded count
        // restarts at zero because StepInput appends at dwBytesRecorded.
        pwh->dwFlags = (pwh->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        if (m_bInput) pwh->dwBytesRecorded = 0;
        m_queue.push_back(Entry{pwh, 0});
    }
    // Interrupt is called after the lock is dropped; the woken thread takes the lock itself to see
    // the new entry.
    m_pStream->Interrupt();
    return MMSYSERR_NOERROR;
}

MMRESULT CWaveDevice::Pause() { return Run(Command::Pause); }
MMRESULT CWaveDevice::Restart() { return Run(Command::Restart); }
MMRESULT CWaveDevice::Reset() { return Run(Command::Reset); }
MMRESULT CWaveDevice::Start() { return Run(Command::Start); }
MMRESULT CWaveDevice::Stop() { return Run(Command::Stop); }

ULONGLONG CWaveDevice::Position() {
    std::lock_guard lock(m_mutex);
    return m_bInput ? m_llFrames : m_llPlayed;
}

MMRESULT CWaveDevice::Close() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_queue.empty()) return WAVERR_STILLPLAYING;
    }
    Run(Command::Quit);
    m_thread.join();
    if (m_hwndCallback) PostMessage(m_hwndCallback, m_bInput ? MM_WIM_CLOSE : MM_WOM_CLOSE, m_hHandle, 0);
    return MMSYSERR_NOERROR;
}

void CWaveDevice::PostOpen() {
    if (m_hwndCallback) PostMessage(m_hwndCallback, m_bInput ? MM_WIM_OPEN : MM_WOM_OPEN, m_hHandle, 0);
}

// Only one command runs at a time: a later caller waits until the slot is None again. The caller
// that set a command clears it only after reading the result, so the next command cannot overwrite
// it.
MMRESULT CWaveDevice::Run(Command command) {
    std::unique_lock lock(m_mutex);
    m_cvCommand.wait(lock, [this] { return m_command == Command::None; });
    m_command = command;
    m_bCommandDone = false;
    m_pStream->Interrupt();
    m_cvCommand.wait(lock, [this] { return m_bCommandDone; });
    m_bCommandDone = false;
    const MMRESULT nResult = m_nCommandResult;
    m_command = Command::None;
    m_cvCommand.notify_all();
    return nResult;
}

void CWaveDevice::ThreadMain() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Commands come before the step, so a Reset or Stop acts before more sound is moved.
        if (m_command != Command::None && !m_bCommandDone) {
            m_nCommandResult = Execute(m_command);
            m_bCommandDone = true;
            m_cvCommand.notify_all();
        }
        // Quit is checked after Execute, so a Quit command is marked done before the loop ends;
        // otherwise Close's Run would never return.
        if (m_bQuit) break;
        // With nothing to move, the thread sleeps until a call wakes it.
        bool bForIo = false;
        int nTimeoutMs = -1;
        if (m_bInput) {
            StepInput(&bForIo, &nTimeoutMs);
        } else {
            StepOutput(&bForIo, &nTimeoutMs);
        }
        // Only Wait runs without the lock, so the program's calls get in while the thread sleeps.
        lock.unlock();
        m_pStream->Wait(bForIo, nTimeoutMs);
        lock.lock();
    }
    // Closing after the last buffer came back must not cut off the sound
    // that the device still holds.
    if (!m_bInput && !m_bPaused && !m_bFailed) m_pStream->Drain();
    m_pStream->Stop();
}

MMRESULT CWaveDevice::Execute(Command command) {
    switch (command) {
    case Command::None:
        break;
    case Command::Pause:
        if (!m_bInput && !m_bPaused) {
            m_pStream->Pause(true);
            m_bPaused = true;
        }
        break;
    case Command::Restart:
        if (!m_bInput && m_bPaused) {
            m_pStream->Pause(false);
            m_bPaused = false;
        }
        break;
    case Command::Reset:
        m_pStream->Stop();
        // A paused device stays paused across a reset: the stream is paused again after Stop so
        // that it agrees with m_bPaused, which Reset leaves unchanged.
        if (m_bPaused) m_pStream->Pause(true);
        m_bStarted = false;
        CompleteAll();
        m_llFrames = 0;
        m_llPlayed = 0;
        break;
    case Command::Start:
        if (m_bInput && !m_bStarted && !m_bFailed) {
            const MMRESULT nResult = m_pStream->Start();
            // A failed Start leaves m_bStarted false, so a later Start tries again. The error
            // reaches the caller through Run.
            if (nResult != MMSYSERR_NOERROR) return nResult;
            m_bStarted = true;
        }
        break;
    case Command::Stop:
        if (m_bInput && m_bStarted) {
            m_pStream->Stop();
            m_bStarted = false;
            // A buffer holding some sound comes back on Stop. An untouched one stays queued for
            // the next Start.
            if (!m_queue.empty() && m_queue.front().pwh->dwBytesRecorded > 0) CompleteFront();
        }
        break;
    case Command::Quit:
        m_bQuit = true;
        break;
    }
    return MMSYSERR_NOERROR;
}

void CWaveDevice::StepOutput(bool* pbForIo, int* pnTimeoutMs) {
    if (m_bFailed) {
        CompleteAll();
        return;
    }
    // Feed the stream until it is full or nothing is left to write.
    while (!m_bPaused && m_nWritten < m_queue.size()) {
        Entry& entry = m_queue[m_nWritten];
        // Only whole frames are written. With nBlockAlign 4 and dwBufferLength 4102 there are 1025
        // frames, and the last 2 bytes are skipped.
        const DWORD dwFrames = (entry.pwh->dwBufferLength - m_dwWriteOffset) / m_dwFrameBytes;
        DWORD dwDone = 0;
        if (dwFrames > 0) {
            const MMRESULT nResult = m_pStream->Write(
                reinterpret_cast<const BYTE*>(entry.pwh->lpData) + m_dwWriteOffset, dwFrames, &dwDone);
            if (nResult != MMSYSERR_NOERROR) {
                Fail();
                return;
            }
            m_dwWriteOffset += dwDone * m_dwFrameBytes;
            m_llFrames += dwDone;
        }
        // The stream took less than offered, so it is full; the rest is written from
        // m_dwWriteOffset later. A buffer without a whole frame passes both branches and counts as
        // written at once.
        if (dwDone < dwFrames) {
            *pbForIo = true;
            *pnTimeoutMs = kIdleWaitMs;
            break;
        }
        // llEnd is the total written once this buffer's last frame is in.
        entry.llEnd = m_llFrames;
        m_dwWriteOffset = 0;
        ++m_nWritten;
    }
    CompletePlayed();
    // The bound below replaces the full-stream one. At 44100 Hz with 441 frames of the front
    // buffer unplayed the sleep is 10 ms; 0 left gives 2 ms, and anything past 50 ms is cut to 50.
    // Paused output gets no bound.
    if (m_nWritten > 0 && !m_bPaused) {
        // Sleep about until the oldest buffer has been played.
        const DWORD dwDelay = m_pStream->Delay();
        const ULONGLONG llPlayed = m_llFrames - std::min<ULONGLONG>(dwDelay, m_llFrames);
        const ULONGLONG llLeft = m_queue.front().llEnd > llPlayed ? m_queue.front().llEnd - llPlayed : 0;
        const ULONGLONG llMs = llLeft * 1000 / std::max<DWORD>(m_wf.nSamplesPerSec, 1);
        *pnTimeoutMs = static_cast<int>(std::clamp<ULONGLONG>(llMs, 2, kIdleWaitMs));
    }
}

void CWaveDevice::CompletePlayed() {
    const DWORD dwDelay = m_pStream->Delay();
    // The min keeps a delay larger than the count from wrapping. With 10000 written and a delay of
    // 3000, 7000 are played: a buffer ending at 6000 comes back, and one ending at 8000 waits.
    const ULONGLONG llPlayed = m_llFrames - std::min<ULONGLONG>(dwDelay, m_llFrames);
    m_llPlayed = std::max(m_llPlayed, llPlayed);
    // Each completion pops the front, so m_nWritten drops to keep pointing at the same unwritten
    // entry.
    while (m_nWritten > 0 && m_queue.front().llEnd <= llPlayed) {
        CompleteFront();
        --m_nWritten;
    }
}

void CWaveDevice::StepInput(bool* pbForIo, int* pnTimeoutMs) {
    if (m_bFailed) {
        CompleteAll();
        return;
    }
    // Before Start nothing is read, and the thread sleeps until a call.
    if (!m_bStarted) return;
    *pbForIo = true;
    *pnTimeoutMs = kIdleWaitMs;
    // A stream that always has more to give must not keep the thread from
    // the program's calls: after a second's worth it waits for them.
    DWORD dwBudget = std::max<DWORD>(m_wf.nSamplesPerSec, kScratchFrames);
    for (;;) {
        if (dwBudget == 0) {
            *pbForIo = false;
            *pnTimeoutMs = 0;
            return;
        }
        // With no buffer queued, sound goes to m_scratch and is dropped, yet m_llFrames still
        // counts it for Position.
        BYTE* pTarget = m_scratch.data();
        DWORD dwRoom = kScratchFrames;
        WAVEHDR* pwh = m_queue.empty() ? nullptr : m_queue.front().pwh;
        if (pwh) {
            dwRoom = (pwh->dwBufferLength - pwh->dwBytesRecorded) / m_dwFrameBytes;
            // A buffer queued with less than a frame of room, zero length included, comes back
            // unchanged, and the next one is tried.
            if (dwRoom == 0) {
                CompleteFront();
                continue;
            }
            pTarget = reinterpret_cast<BYTE*>(pwh->lpData) + pwh->dwBytesRecorded;
        }
        DWORD dwDone = 0;
        const MMRESULT nResult = m_pStream->Read(pTarget, dwRoom, &dwDone);
        if (nResult != MMSYSERR_NOERROR) {
            Fail();
            return;
        }
        if (dwDone == 0) return;
        dwBudget -= std::min(dwBudget, dwDone);
        m_llFrames += dwDone;
        if (pwh) {
            pwh->dwBytesRecorded += dwDone * m_dwFrameBytes;
            // The buffer comes back once less than a frame of room is left, so a whole-frame
            // length comes back full.
            if (pwh->dwBufferLength - pwh->dwBytesRecorded < m_dwFrameBytes) CompleteFront();
        }
    }
}

// Callers ensure the queue is not empty. The flags are set before the post, so the receiver sees
// WHDR_DONE.
void CWaveDevice::CompleteFront() {
    WAVEHDR* pwh = m_queue.front().pwh;
    m_queue.pop_front();
    pwh->dwFlags = (pwh->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    Post(m_bInput ? MM_WIM_DATA : MM_WOM_DONE, pwh);
}

void CWaveDevice::CompleteAll() {
    while (!m_queue.empty()) CompleteFront();
    // The next output step starts at the new front from offset 0.
    m_nWritten = 0;
    m_dwWriteOffset = 0;
}

void CWaveDevice::Fail() {
    // A device that has gone away hands every buffer back, so that the
    // program is never left waiting for buffers that no one will return; its
    // next write or add-buffer reports the failure.
    m_bFailed = true;
    // Clearing m_bStarted keeps a later Stop from stopping the stream again.
    m_bStarted = false;
    m_pStream->Stop();
    CompleteAll();
}

void CWaveDevice::Post(UINT uMsg, WAVEHDR* pwh) {
    // Without a callback window the buffer is still marked done; only the message is skipped.
    if (!m_hwndCallback) return;
    // A window that has gone cannot take the message; the buffer is done
    // either way.
    PostMessage(m_hwndCallback, uMsg, m_hHandle, reinterpret_cast<LPARAM>(pwh));
}

}  // namespace platform
