// The work file's conversion worker: one thread that converts the blocks
// waiting in the intermediate file into the recording's format and appends
// them to the main file, with neighbouring blocks as lead-in and tail so
// that separately converted blocks join without seams. This class owns the
// thread, its wake-up, its priority and the batching of its appends; the
// work file keeps the queue, the records and the files, and the worker
// reaches them under the work file's lock.
//
// Priorities: the worker runs below normal while paced sound arrives, so
// that recording and playback run ahead of it, and gets the caller's
// priority or the highest one when someone waits for it. A thread that has
// lowered itself may not be allowed to come back (an ordinary user without
// an allowance to raise priorities), so the worker never lowers itself
// below a priority it could not return from.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/ThreadPriority.h"
#include "platform/base/WinTypes.h"
#include "storage/CIntermReusFile.h"

class WrkFile;
class CWrkLockGuard;
class CSampleConverter;
struct DMB_Buf;

class CWrkConvWorker {
public:
    explicit CWrkConvWorker(WrkFile& wf) : m_wf(wf) {}
    ~CWrkConvWorker() { Stop(); }
    CWrkConvWorker(const CWrkConvWorker&) = delete;
    CWrkConvWorker& operator=(const CWrkConvWorker&) = delete;

    // Main thread. Starts the thread below normal priority; a thread that
    // cannot be created is reported and the worker stays stopped.
    void Start();
    // Main thread. Stops the thread and waits for its end.
    void Stop();
    // Any thread.
    bool IsStarted() const { return m_bStarted.load(); }
    // Any thread: the thread has left its loop (stopped or failed) and
    // converts nothing more.
    bool HasEnded() const { return m_bEnded.load(); }
    // Main thread, without the lock: the worker drops its queue's raw
    // blocks and what it holds back; returns as soon as it has done so, or
    // when the work file has failed.
    void Reset();
    // Main thread, under the lock, with the thread stopped after a failure:
    // forgets converted blocks not yet appended.
    void DiscardConverted();

    // Any thread. The priority the worker is to take at its next wake-up.
    void SetPriority(int nPriority);
    // Main thread. Gives the worker the calling thread's priority.
    void Boost();
    // Main thread, under the lock: the intake of a queued block of the
    // stream's kind (paced or not) and its raw length.
    void NoteQueued(bool bUnpaced, DWORD dwLength);
    // Main thread, under the lock: a stream was closed, so its last queued
    // block is ready.
    void NoteStreamClosed();
    // Main thread, under the lock: convert every queued block now, ready or
    // not (the recording is finished or is being read). False when the queue
    // is empty or the work file failed, so that nothing is asked.
    bool RequestFinishNow();
    // Main thread, under the lock: a new block cancels that request.
    void CancelFinishNow() { m_bFinishNow.store(false); }
    // Any thread. The worker looks at its flags and queue now instead of at
    // the end of its 50 ms.
    void Wake();
    // Main thread, without the lock: when a block of dwLength raw bytes
    // would push unconverted sound out of the intermediate file's memory,
    // gives the worker a short time to release some first.
    void WaitForIntermRoom(DWORD dwLength);
    // Under the lock: blocks taken for conversion whose sound is not in the
    // main file yet.
    int GetPendingBlocks() const { return m_nPending; }
    // Any thread. A count that the worker moves on after each pass over its
    // queue, after a reset, and when it ends: read it under the work file's
    // lock together with the state waited for, release the lock, then
    // WaitForProgress returns once the worker has changed anything since.
    unsigned GetProgress();
    // Any thread, without the work file's lock; returns at once when the
    // thread has ended.
    void WaitForProgress(unsigned nSeen);

    // Any thread. The priority the worker thread last took (read back from
    // the system), or THREAD_PRIORITY_ERROR_RETURN before it ran.
    int GetAppliedPriority() const { return m_nApplied.load(); }
    // Any thread. The most converted bytes the worker held in memory at once.
    std::size_t GetPeakHeldBytes() const { return m_nPeakHeld.load(); }

    // Converted bytes held back for one append, and the most converted bytes
    // of one block held in memory: a longer block is converted and written
    // piece by piece, so memory stays bounded whatever the format ratio.
    static constexpr DWORD kAppendBatch = 65536;

private:
    void ThreadMain();
    void Loop();
    bool ConvertOne(CSampleConverter& conv, CWrkLockGuard& guard);
    // Converts a long block into its reserved place of the main file piece
    // by piece; the lock is released meanwhile.
    void ConvertInPieces(CSampleConverter& conv, CWrkLockGuard& guard, DMB_Buf* pBuf, const BYTE* pSource,
                         LONGLONG llSourceFirst, ULONGLONG ullTarget, DWORD dwLength);
    // Under the lock: appends the converted blocks held back, in one write,
    // and gives them their main-file positions.
    void AppendConverted(CWrkLockGuard& guard);
    bool IsReady(const DMB_Buf* pBuf) const;
    // Worker thread: takes up the wanted priority when it changed.
    void ApplyPriority(int* pnCurrent);
    // Worker thread, without the lock: up to 50 ms, less when woken; after
    // a pass that left nothing ready (m_bIdle, set under the lock) up to
    // kIdleWaitMs, as whatever makes a block ready wakes it.
    void WaitForWakeUp();
    void NoteHeld(std::size_t nBytes);
    // Worker thread: moves the progress count on and wakes its waiters.
    void NoteProgress();

    WrkFile& m_wf;
    std::thread m_thread;
    std::atomic<bool> m_bStarted{false};
    std::atomic<bool> m_bEnded{false};
    std::atomic<bool> m_bStopRequest{false};
    std::atomic<bool> m_bResetRequest{false};
    std::atomic<bool> m_bFinishNow{false};
    std::atomic<int> m_nWanted{-1};  // below normal
    std::atomic<int> m_nApplied{THREAD_PRIORITY_ERROR_RETURN};
    std::atomic<std::size_t> m_nPeakHeld{0};
    // Worker thread only: the priority it started with.
    int m_nHome = THREAD_PRIORITY_NORMAL;
    // Main thread, under the lock.
    bool m_bAtCallerPriority = false;
    // Raw bytes queued since the worker was last woken. Sound that arrives
    // faster than in real time wakes it every eighth of an intermediate
    // block, so that it converts the backlog while the intermediate file
    // still holds it in memory.
    DWORD m_dwQueuedSinceWake = 0;
    // Set by the worker under the lock after a pass, which leaves nothing
    // ready; NoteQueued and NoteStreamClosed then wake it at once. So a
    // real-time recording wakes it once a block (none without conversion),
    // not 20 times a second to find nothing new. kIdleWaitMs only bounds
    // the delay of a block made ready some other way.
    std::atomic<bool> m_bIdle{false};
    static constexpr int kIdleWaitMs = 1000;
    static constexpr DWORD kWakeEvery = CIntermReusFile::kBlockSize / 8;
    // Under the lock.
    int m_nPending = 0;
    // Worker thread only: buffers kept between blocks. A backlog is
    // converted into m_output block after block and appended in writes of
    // about kAppendBatch bytes; the blocks wait in m_blocks with the length
    // they were converted to (a block sent again meanwhile may change its
    // record's).
    std::vector<BYTE> m_source;
    std::vector<BYTE> m_output;
    std::vector<std::pair<DMB_Buf*, DWORD>> m_blocks;
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCv;
    bool m_bWake = false;  // under m_wakeMutex
    // Told by the worker whenever it has released raw blocks.
    std::condition_variable m_roomCv;
    // Told by the worker with each move of m_nProgress (under m_wakeMutex).
    std::condition_variable m_progressCv;
    unsigned m_nProgress = 0;
};
