// One open wave device: its queue of buffers, its state and its device
// thread. Platform-internal; the program uses the calls of WaveAudio.h.
//
// The device thread alone talks to the stream. Calls that only queue a
// buffer take the lock and wake the thread; calls that change the stream's
// state (reset, pause, start, ...) hand the thread a command and wait until
// it has been carried out, so that, for example, every buffer is back when
// waveOutReset returns. Done and data messages are posted by the device
// thread under the lock, which keeps them in queue order.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/WaveAudio.h"
#include "platform/audio/WaveBackend.h"

namespace platform {

class CWaveDevice {
public:
    CWaveDevice(bool bInput, std::unique_ptr<IWaveStream> pStream, const WAVEFORMATEX& wf, HWND hwndCallback,
                std::uintptr_t hHandle);
    // Stops the device thread (as a close does) if it still runs.
    ~CWaveDevice();
    CWaveDevice(const CWaveDevice&) = delete;
    CWaveDevice& operator=(const CWaveDevice&) = delete;

    bool IsInput() const { return m_bInput; }
    const WAVEFORMATEX& Format() const { return m_wf; }

    // Any thread. Mark and unmark a buffer as prepared.
    MMRESULT Prepare(WAVEHDR* pwh);
    MMRESULT Unprepare(WAVEHDR* pwh);
    // Any thread. Queues a prepared buffer for playing or filling.
    MMRESULT Queue(WAVEHDR* pwh);
    // Any thread; wait for the device thread.
    MMRESULT Pause();
    MMRESULT Restart();
    MMRESULT Reset();
    MMRESULT Start();
    MMRESULT Stop();
    // Any thread. Frames played (output) or recorded (input) since the open
    // or the last reset.
    ULONGLONG Position();
    // Any thread. WAVERR_STILLPLAYING while buffers are queued; otherwise
    // ends the device thread and posts the close message.
    MMRESULT Close();
    // Any thread. Posts the open message.
    void PostOpen();

private:
    enum class Command { None, Pause, Restart, Reset, Start, Stop, Quit };
    struct Entry {
        WAVEHDR* pwh;
        ULONGLONG llEnd;  // output: frame count once the buffer is fully written
    };

    MMRESULT Run(Command command);
    void ThreadMain();
    // Device thread, under the lock.
    MMRESULT Execute(Command command);
    void StepOutput(bool* pbForIo, int* pnTimeoutMs);
    void StepInput(bool* pbForIo, int* pnTimeoutMs);
    void CompletePlayed();
    void CompleteFront();
    void CompleteAll();
    void Fail();
    void Post(UINT uMsg, WAVEHDR* pwh);

    const bool m_bInput;
    const std::unique_ptr<IWaveStream> m_pStream;
    const WAVEFORMATEX m_wf;
    const DWORD m_dwFrameBytes;
    const HWND m_hwndCallback;
    const std::uintptr_t m_hHandle;

    std::mutex m_mutex;  // guards everything below
    std::condition_variable m_cvCommand;
    Command m_command = Command::None;
    bool m_bCommandDone = false;
    MMRESULT m_nCommandResult = MMSYSERR_NOERROR;
    std::deque<Entry> m_queue;
    std::size_t m_nWritten = 0;    // output: entries of m_queue fully written
    DWORD m_dwWriteOffset = 0;     // output: bytes of the next entry written
    ULONGLONG m_llFrames = 0;      // frames written (output) or recorded (input)
    ULONGLONG m_llPlayed = 0;      // output: frames played, as of the last step
    bool m_bPaused = false;
    bool m_bStarted = false;
    bool m_bFailed = false;        // the stream failed; buffers come back at once
    bool m_bQuit = false;
    std::vector<BYTE> m_scratch;   // input: where sound goes while no buffer waits
    std::thread m_thread;          // last: starts after the members it uses
};

}  // namespace platform
