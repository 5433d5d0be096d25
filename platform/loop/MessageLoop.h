// The message loop of a thread: a queue that any thread (and, through the
// windows' endpoints, any of our processes) may post to, the thread's timers,
// and one wake-up descriptor that becomes readable whenever something is
// waiting. Headless, the thread runs it with Run() or GetMessage() and
// DispatchMessage(). With a display, wxWidgets' loop watches GetWakeFd() and
// calls PumpPending() when it is readable; there is never a second loop on
// the GUI thread.
//
// Adopting it from a worker thread needs nothing of this header: the worker
// calls PostMessage(hwnd, ...) from Window.h with a window that the loop's
// thread created. That is safe from any thread at any time, also after the
// window is gone (the post then fails with ERROR_INVALID_WINDOW_HANDLE).
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "platform/loop/Messages.h"
#include "platform/base/WinTypes.h"

namespace platform {

class CMessageLoop : public std::enable_shared_from_this<CMessageLoop> {
public:
    // At most this many messages wait in one queue; a post beyond it fails
    // with ERROR_NOT_ENOUGH_QUOTA instead of growing without bound.
    static constexpr std::size_t kMaxQueue = 10000;

    // The calling thread's loop, made on first use; it lives as long as the
    // thread, and the thread's windows are destroyed when the thread ends.
    // Raises std::bad_alloc when the system refuses the loop's descriptors.
    static CMessageLoop& ForThisThread();
    // The calling thread's loop, or null when the thread never made one.
    static CMessageLoop* FindForThisThread();
    static std::shared_ptr<CMessageLoop> SharedForThisThread();
    // The same, or null with the last error set when the system refuses the
    // loop's descriptors; the next call tries again.
    static std::shared_ptr<CMessageLoop> TryForThisThread();

    // Any thread. Wakes every loop, so that those waiting for a timer look
    // at the installed clock again; a clock that jumps calls it.
    static void NotifyClockMoved();

    ~CMessageLoop();
    CMessageLoop(const CMessageLoop&) = delete;
    CMessageLoop& operator=(const CMessageLoop&) = delete;

    // Any thread. Readable (poll/epoll, POLLIN) while messages, due timers or
    // incoming datagrams wait; PumpPending() takes them and it quietens.
    int GetWakeFd() const { return m_fdEpoll; }

    // Owner thread. Dispatches what is waiting now (sent messages, posted
    // messages, due timers) without blocking; a message posted while this
    // runs waits for the next call. Returns how many were dispatched.
    std::size_t PumpPending();

    // Owner thread. Waits for the next posted or timer message and fills
    // msg; sent messages that arrive meanwhile are dispatched here. False
    // when the message is WM_QUIT.
    bool GetMessage(MSG& msg);
    // Owner thread. The same without waiting: false when nothing is there.
    bool PeekMessage(MSG& msg, UINT wRemoveMsg);
    // Owner thread. GetMessage and DispatchMessage until WM_QUIT; returns its
    // exit code.
    int Run();

    // Owner thread. Makes GetMessage return false once the queue is empty.
    void PostQuit(int nExitCode);
    // Owner thread. True after PostQuit, with the exit code.
    bool IsQuitPosted(int* pnExitCode = nullptr) const;

    // Owner thread. Starts or restarts a periodic timer of a window of this
    // thread: WM_TIMER with wParam = nIDEvent every uElapse ms (at least
    // 10) of the tick count (Clock.h), so that an installed clock drives
    // them. Timers that fall due together are delivered in the order in
    // which they fell due.
    UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse);
    BOOL KillTimer(HWND hWnd, UINT_PTR nIDEvent);

    // Platform-internal (Window_posix.cpp).
    // Any thread. Queues a message; with fdReply >= 0 it is a sent message
    // whose result goes back through that descriptor, which the loop owns
    // from now on. ERROR_SUCCESS or ERROR_NOT_ENOUGH_QUOTA.
    DWORD Enqueue(const MSG& msg, int fdReply = -1);
    // Owner thread. Watches a window's endpoint socket; the loop does not
    // own the descriptor.
    bool AddEndpoint(HWND hwnd, int fd);
    void RemoveEndpoint(HWND hwnd);
    void KillTimersOf(HWND hwnd);
    // Owner thread. Drops the messages still queued for a window that goes
    // away, so that none reaches a later window given the same handle; a
    // sender waiting on one sees the window gone.
    void PurgeMessagesOf(HWND hwnd);
    // Owner thread. Waits until fdReply is readable or the deadline passes,
    // dispatching sent messages that arrive meanwhile, so that two windows
    // that send to each other never deadlock. True when readable.
    bool WaitReadable(int fdReply, std::chrono::steady_clock::time_point deadline, bool bInfinite);

private:
    CMessageLoop();

    struct Item {
        MSG msg;
        int fdReply;  // -1 for a posted message
    };
    using TimerKey = std::pair<HWND, UINT_PTR>;
    struct Timer {
        ULONGLONG nDue;  // on the loop's own time line, see Now()
        ULONGLONG nPeriod;
        unsigned long long nOrder;  // breaks ties between equal due times
    };
    // A timer's place in the due-time order.
    struct DueEntry {
        ULONGLONG nDue;
        unsigned long long nOrder;
        TimerKey key;
        bool operator<(const DueEntry& other) const {
            return nDue != other.nDue ? nDue < other.nDue : nOrder < other.nOrder;
        }
    };

    bool Init();
    // Owner thread. Milliseconds of the tick count since the loop began,
    // in 64 bits so that the tick count's wrap does not matter; a clock set
    // back holds it still instead of moving it back.
    ULONGLONG Now();
    // Owner thread. Gives the timer its due time and its place in the order.
    void Schedule(const TimerKey& key, Timer& timer, ULONGLONG nDue);
    void EraseTimer(std::map<TimerKey, Timer>::iterator it);
    // Any thread. Makes the wake-up descriptor readable.
    void Wake();

    // Owner thread. Takes wake-ups, timer expiries and datagrams off the
    // descriptors; waits up to nTimeoutMs (-1: without limit) for the first.
    // True when a reply descriptor that WaitReadable added became readable.
    bool Collect(int nTimeoutMs);
    // Owner thread, within Collect: queues what the endpoint holds. The
    // caller of Collect looks at the queue next, so no wake-up is written.
    void ReceiveFrom(HWND hwnd, int fd);
    // Queues a message; Enqueue also wakes the loop.
    DWORD Queue(const MSG& msg, int fdReply);
    // Owner thread. PeekMessage after a look at the descriptors, or without
    // one when the caller has just taken them (GetMessage after its wait).
    bool Peek(MSG& msg, UINT wRemoveMsg, bool bCollect);
    void ArmTimerFd();
    bool TakeDueTimer(MSG& msg);
    bool TakeSent(Item& item);
    bool TakePosted(Item& item, bool bRemove);
    void DispatchSent(Item& item);

    int m_fdEpoll = -1;
    int m_fdWake = -1;   // eventfd
    int m_fdTimer = -1;  // timerfd

    mutable std::mutex m_mutex;  // guards the queues; any thread
    std::deque<Item> m_posted;
    std::deque<Item> m_sent;

    // Owner thread only.
    std::map<HWND, int> m_endpoints;
    std::map<TimerKey, Timer> m_timers;
    std::set<DueEntry> m_dueOrder;  // the same timers, soonest first
    unsigned long long m_nNextOrder = 0;
    DWORD m_dwLastTick = 0;
    ULONGLONG m_nNow = 0;
    bool m_bQuit = false;
    int m_nExitCode = 0;
};

}  // namespace platform

// The Windows-shaped calls on the calling thread's loop. Message filters
// are not supported: pass 0 for hWnd and both bounds.
BOOL GetMessage(MSG* pMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL PeekMessage(MSG* pMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// Any thread that owns the window: calls its window procedure.
LRESULT DispatchMessage(const MSG* pMsg);
void PostQuitMessage(int nExitCode);
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, void* pTimerProc);
BOOL KillTimer(HWND hWnd, UINT_PTR nIDEvent);
