// One source thread per kind of sound (played, captured): it paces its
// source as the request's mode says, numbers streams and blocks, and hands
// each stream's opening, blocks and closing to the shared channel.
//
// Pacing: real time by the clock (a live pipe is read at its rate, so that
// whoever writes into it runs at normal speed, and its sound is thrown away
// while nobody records); accelerated by the speed factor; unpaced at maximum
// speed. A source that keeps time itself is read as it comes. In real time a
// full block area loses the block (counted in fLostSeconds); in the
// accelerated modes the source waits for the program to take blocks, as
// long as the window that asked for them lives.
//
// A real-time stream holds the sound from the moment the request was seen to
// the moment its stop was seen: when the request is freed, the sound since
// the last whole block goes out as a shorter last block, then the stream's
// closing, while no other recording has claimed the request.
//
// Thread rules: Start and Stop on the main thread; the rest runs on the
// pump's own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "contract/CBH.h"
#include "driver/SharedChannel.h"
#include "driver/SoundSource.h"

// Wakes the source threads when the request changed (code 5) or the driver
// ends, and those that wait for room when blocks were taken (code 6). A
// thread that waits out its pace is not woken by code 6, which the program
// sends after every take: in real time that would be a second wake-up per
// block for nothing. Any thread.
class CWakeup {
public:
    // The request changed or the driver ends: wakes every wait.
    void Notify();
    // Blocks were taken: wakes the waits for room only.
    void NotifyRoom();
    // Counts both kinds, for WaitUntil.
    unsigned long long Generation() const;
    // Waits until a Notify or NotifyRoom after generation nSeen, or the
    // deadline.
    void WaitUntil(unsigned long long nSeen, std::chrono::steady_clock::time_point deadline);
    // Counts Notify only, for WaitForRequestUntil.
    unsigned long long RequestGeneration() const;
    // Waits until a Notify after request generation nSeen, or the deadline.
    void WaitForRequestUntil(unsigned long long nSeen, std::chrono::steady_clock::time_point deadline);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cvRequest;
    std::condition_variable m_cvRoom;
    unsigned long long m_nRequest = 0;
    unsigned long long m_nRoom = 0;
};

class CSourcePump {
public:
    // dwKind is CBH_OUTPUT or CBH_INPUT; stream numbers come from nextStream,
    // which the pumps share.
    CSourcePump(CSharedChannel& channel, CWakeup& wakeup, std::unique_ptr<ISoundSource> pSource, DWORD dwKind,
                std::atomic<LONG>& nextStream);
    // Called on the pump's thread when its source ends (a sound server that
    // went away); the thread then ends. Set before Start.
    void OnSourceEnded(std::function<void()> onEnded) { m_onEnded = std::move(onEnded); }
    // Called on the pump's thread, at most every 300 ms, while a live
    // source that never ends by itself (a pipe the server writes) has given
    // nothing for that long: the owner asks whether the server is still
    // there. Set before Start.
    void OnSourceQuiet(std::function<void()> onQuiet) { m_onQuiet = std::move(onQuiet); }
    ~CSourcePump();
    CSourcePump(const CSourcePump&) = delete;
    CSourcePump& operator=(const CSourcePump&) = delete;

    void Start();
    void Stop();
    // Stop, ending an open stream of a standing request with a closing that
    // says the sound server went away, so that the recording ends with that
    // cause instead of waiting. Main thread.
    void StopServerGone();
    // Main thread, every kCycleCheckMs while a request stands (one wake-up
    // each, so not more often than the notice needs): when the thread has
    // not cycled for twice the block time while the request of its open stream
    // stands, ends that stream with a closing that says it stalled, and
    // says so on standard error. The thread, when it runs again, drops the
    // stream and opens none for the same request. True when it did.
    bool CheckCycling();
    static constexpr unsigned kCycleCheckMs = 200;

private:
    using Clock = std::chrono::steady_clock;

    void Run();
    void OpenStream(const DriverRequest& request, Clock::time_point start);
    // dwFlags: CBH_SERVER_GONE or 0, on the closing.
    void CloseStream(DWORD dwFlags = 0);
    // The request was freed while a real-time stream was open: the sound up
    // to stopSeen that no block has carried yet, then the closing.
    void FinishStream(Clock::time_point stopSeen);
    // The request was freed while an accelerated stream of a live source was
    // open: what is still in the pipe, then the closing.
    void FinishUnpacedStream();
    // Appends one event of that end, waiting for room while the stopped
    // recording's window lives, the request stays free and the driver runs,
    // for kFinalRoomWait at most. False when it was not appended; sound
    // given up for want of room is counted in fLostSeconds.
    bool DeliverFinal(const CBH& event, const BYTE* pData, DWORD nData, HWND hNotify);
    CBH MakeEvent(DWORD dwType, DWORD dwTick) const;
    // Fill, leaving out the first m_nSkip bytes.
    long FillSkipping(DWORD nCount, int nTimeoutMs);
    // How long ago the sound that a live source has buffered was handed over.
    Clock::duration BufferedAge() const;
    // Hands one event over; waits for room in the accelerated modes.
    CSharedChannel::Result Deliver(const CBH& event, const BYTE* pData, DWORD nData);
    // Waits until the deadline or a change of the request; false on a change.
    bool WaitUntil(Clock::time_point deadline, const DriverRequest& request);
    // The thread is cycling and says when it beats next at the latest: after
    // the wait it is about to make, and one hold of the lock, which the
    // other source thread may have. CheckCycling gives it twice the block
    // time more.
    void Beat(Clock::duration wait = {}) {
        m_heartbeat = (Clock::now() + wait + std::chrono::milliseconds(CSharedChannel::kLockWaitMs))
                          .time_since_epoch()
                          .count();
    }
    // What CheckCycling watches: the open stream and its request.
    void Watch(bool bOpen);
    // The watcher ended the open stream: it is dropped, and no stream opens
    // for the same request.
    bool Abandoned();

    CSharedChannel& m_channel;
    CWakeup& m_wakeup;
    std::unique_ptr<ISoundSource> m_pSource;
    const DWORD m_dwKind;
    std::atomic<LONG>& m_nextStream;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bServerGone{false};
    std::thread m_thread;
    std::function<void()> m_onEnded;
    std::function<void()> m_onQuiet;
    std::atomic<Clock::rep> m_heartbeat{0};  // when the thread beats next at the latest
    std::atomic<LONG> m_nAbandoned{0};
    std::mutex m_watchMutex;  // guards the three below
    LONG m_nWatched = 0;      // the open stream, 0 for none
    DriverRequest m_watchedRequest;
    bool m_bWatchedUnpaced = false;

    // Pump thread only.
    bool m_bOpen = false;
    DriverRequest m_streamRequest;
    LONG m_nStream = 0;
    DWORD m_nNextBlock = 1;
    bool m_bUnpaced = false;
    DWORD m_nBlockBytes = 0;
    Clock::duration m_period{};
    int m_nPeriodMs = 0;
    std::vector<BYTE> m_buffer;  // one block; made at start, the loop allocates nothing
    // Where the sound of the last block delivered ended, by the pacing clock.
    Clock::time_point m_soundEnd{};
    // Bytes at the start of m_buffer that the stream owes: a block refused
    // because the request had just been freed.
    DWORD m_nStash = 0;
    // Bytes of a live source still to be thrown away: what it held when the
    // stream opened was handed over before the recording began.
    DWORD m_nSkip = 0;
    // Bytes at the start of m_buffer read while nobody recorded, for the
    // recording whose request came during the read.
    DWORD m_nCarried = 0;
    // A stream ended because its source stalled: no other opens while this
    // request stands (the program ends the recording).
    bool m_bStalled = false;
    DriverRequest m_stalledRequest;
    // When the open stream last had sound from a source that streams
    // steadily.
    Clock::time_point m_lastSound{};
    // The source has given sound: a recorder takes a second or more to
    // begin, which is no stall.
    bool m_bFlowing = false;
};
