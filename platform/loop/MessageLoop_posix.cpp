#include "platform/loop/MessageLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>

#include <cerrno>
#include <algorithm>
#include <vector>
#include <cstdint>
#include <ctime>
#include <new>

#include "platform/base/Clock.h"
#include "platform/base/ErrorCodes.h"
#include "platform/base/Syscalls.h"
#include "platform/loop/WindowTable.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// What an epoll event stands for: the kind in the upper half, a window id in
// the lower.
constexpr std::uint64_t kTagWake = 1ULL << 32;
constexpr std::uint64_t kTagTimer = 2ULL << 32;
constexpr std::uint64_t kTagEndpoint = 3ULL << 32;
constexpr std::uint64_t kTagReply = 4ULL << 32;  // only during WaitReadable

constexpr UINT kMinTimerMs = 10;

struct LoopHolder {
    std::shared_ptr<CMessageLoop> pLoop;
    ~LoopHolder() {
        if (pLoop) DestroyWindowsOf(pLoop.get());
    }
};

thread_local LoopHolder t_holder;

// Every live loop, for NotifyClockMoved.
struct LoopList {
    std::mutex mutex;
    std::set<CMessageLoop*> loops;
};

LoopList& Loops() {
    static LoopList* pList = new LoopList;  // never destroyed: threads may end during exit
    return *pList;
}

bool Watch(int fdEpoll, int fd, std::uint64_t nTag) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = nTag;
    return sys::EpollCtl(fdEpoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

}  // namespace

CMessageLoop& CMessageLoop::ForThisThread() { return *SharedForThisThread(); }

std::shared_ptr<CMessageLoop> CMessageLoop::SharedForThisThread() {
    // A loop that cannot wait is a broken program, not a bad input: running
    // out of descriptors ends it here with a clear cause. CreateWindow asks
    // through TryForThisThread and reports the failure instead.
    auto pLoop = TryForThisThread();
    if (!pLoop) throw std::bad_alloc();
    return pLoop;
}

std::shared_ptr<CMessageLoop> CMessageLoop::TryForThisThread() {
    if (!t_holder.pLoop) {
        std::shared_ptr<CMessageLoop> pLoop(new CMessageLoop);
        if (!pLoop->Init()) {
            SetLastError(ErrorFromErrno(errno));
            return nullptr;  // its destructor closes what was made
        }
        t_holder.pLoop = std::move(pLoop);
    }
    return t_holder.pLoop;
}

void CMessageLoop::NotifyClockMoved() {
    LoopList& list = Loops();
    std::lock_guard lock(list.mutex);
    for (CMessageLoop* pLoop : list.loops) pLoop->Wake();
}

CMessageLoop* CMessageLoop::FindForThisThread() { return t_holder.pLoop.get(); }

CMessageLoop::CMessageLoop() = default;

bool CMessageLoop::Init() {
    m_fdEpoll = sys::EpollCreate();
    if (m_fdEpoll < 0) return false;
    m_fdWake = sys::EventFd(0, EFD_NONBLOCK);
    if (m_fdWake < 0) return false;
    m_fdTimer = sys::TimerFdCreate(CLOCK_MONOTONIC, TFD_NONBLOCK);
    if (m_fdTimer < 0 || !Watch(m_fdEpoll, m_fdWake, kTagWake) || !Watch(m_fdEpoll, m_fdTimer, kTagTimer)) return false;
    m_dwLastTick = GetTickCount();
    LoopList& list = Loops();
    std::lock_guard lock(list.mutex);
    list.loops.insert(this);
    return true;
}

CMessageLoop::~CMessageLoop() {
    {
        LoopList& list = Loops();
        std::lock_guard lock(list.mutex);
        list.loops.erase(this);
    }
    for (auto* pQueue : {&m_posted, &m_sent}) {
        for (const Item& item : *pQueue) {
            if (item.fdReply >= 0) sys::Close(item.fdReply);
        }
    }
    for (const int fd : {m_fdTimer, m_fdWake, m_fdEpoll}) {
        if (fd >= 0) sys::Close(fd);
    }
}

void CMessageLoop::Wake() {
    // The counter only saturates after 2^64 - 1 wake-ups, and a failed
    // wake-up still leaves the message queued for the next look.
    sys::EventFdWrite(m_fdWake, 1);
}

ULONGLONG CMessageLoop::Now() {
    const DWORD dwTick = GetTickCount();
    const DWORD dwStep = dwTick - m_dwLastTick;  // modulo 2^32: the wrap is a step like any other
    m_dwLastTick = dwTick;
    if (dwStep < 0x80000000u) m_nNow += dwStep;
    return m_nNow;
}

DWORD CMessageLoop::Queue(const MSG& msg, int fdReply) {
    std::lock_guard lock(m_mutex);
    if (m_posted.size() + m_sent.size() >= kMaxQueue) return ERROR_NOT_ENOUGH_QUOTA;
    (fdReply >= 0 ? m_sent : m_posted).push_back(Item{msg, fdReply});
    return ERROR_SUCCESS;
}

DWORD CMessageLoop::Enqueue(const MSG& msg, int fdReply) {
    const DWORD dwError = Queue(msg, fdReply);
    if (dwError == ERROR_SUCCESS) Wake();
    return dwError;
}

bool CMessageLoop::AddEndpoint(HWND hwnd, int fd) {
    if (!Watch(m_fdEpoll, fd, kTagEndpoint | hwnd)) {
        SetLastError(ErrorFromErrno(errno));
        return false;
    }
    m_endpoints[hwnd] = fd;
    return true;
}

void CMessageLoop::RemoveEndpoint(HWND hwnd) {
    const auto it = m_endpoints.find(hwnd);
    if (it == m_endpoints.end()) return;
    sys::EpollCtl(m_fdEpoll, EPOLL_CTL_DEL, it->second, nullptr);
    m_endpoints.erase(it);
}

void CMessageLoop::ReceiveFrom(HWND hwnd, int fd) {
    for (;;) {
        {
            // A full queue leaves the rest in the socket, whose own limit then
            // pushes back on the senders.
            std::lock_guard lock(m_mutex);
            if (m_posted.size() + m_sent.size() >= kMaxQueue) return;
        }
        MSG msg{};
        int fdReply = -1;
        bool bValid = false;
        if (!ReceiveDatagram(fd, hwnd, msg, fdReply, bValid)) return;
        if (bValid && Queue(msg, fdReply) != ERROR_SUCCESS && fdReply >= 0) sys::Close(fdReply);
    }
}

bool CMessageLoop::Collect(int nTimeoutMs) {
    bool bReply = false;
    epoll_event events[16];
    int n = 0;
    do {
        n = sys::EpollWait(m_fdEpoll, events, 16, nTimeoutMs);
    } while (n < 0 && errno == EINTR);
    for (int i = 0; i < n; ++i) {
        const std::uint64_t nTag = events[i].data.u64 & ~0xFFFFFFFFULL;
        if (nTag == kTagWake || nTag == kTagTimer) {
            unsigned long long nCount = 0;
            sys::EventFdRead(nTag == kTagWake ? m_fdWake : m_fdTimer, &nCount);
            // An expiry a little before the tick count reaches the due time
            // would otherwise leave the timer unarmed.
            if (nTag == kTagTimer && !m_dueOrder.empty() && m_dueOrder.begin()->nDue > Now()) ArmTimerFd();
        } else if (nTag == kTagEndpoint) {
            const auto hwnd = static_cast<HWND>(events[i].data.u64 & 0xFFFFFFFFULL);
            const auto it = m_endpoints.find(hwnd);
            if (it != m_endpoints.end()) ReceiveFrom(hwnd, it->second);
        } else if (nTag == kTagReply) {
            bReply = true;
        }
    }
    return bReply;
}

void CMessageLoop::ArmTimerFd() {
    itimerspec spec{};
    if (!m_dueOrder.empty()) {
        const ULONGLONG nNow = Now();
        const ULONGLONG nDue = m_dueOrder.begin()->nDue;
        if (IsClockInstalled()) {
            // The system's timer knows nothing of an installed clock, which
            // wakes the loops itself when it moves.
            if (nDue <= nNow) Wake();
        } else if (nDue > nNow) {
            // The system's tick count is the monotonic clock in whole
            // milliseconds: the timer falls due at the start of the
            // millisecond nDue - nNow ahead of the one just read (read after
            // it, so that a millisecond passing in between can only make the
            // expiry late, never early).
            timespec ts{};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            const ULONGLONG nAtMs = static_cast<ULONGLONG>(ts.tv_sec) * 1000 +
                                    static_cast<ULONGLONG>(ts.tv_nsec) / 1000000 + (nDue - nNow);
            spec.it_value.tv_sec = static_cast<time_t>(nAtMs / 1000);
            spec.it_value.tv_nsec = static_cast<long>(nAtMs % 1000 * 1000000);
        } else {
            spec.it_value.tv_nsec = 1;  // due already; zero would disarm it
        }
    }
    sys::TimerFdSetTime(m_fdTimer, TFD_TIMER_ABSTIME, &spec);
}

void CMessageLoop::Schedule(const TimerKey& key, Timer& timer, ULONGLONG nDue) {
    timer.nDue = nDue;
    timer.nOrder = m_nNextOrder++;
    m_dueOrder.insert(DueEntry{timer.nDue, timer.nOrder, key});
}

void CMessageLoop::EraseTimer(std::map<TimerKey, Timer>::iterator it) {
    m_dueOrder.erase(DueEntry{it->second.nDue, it->second.nOrder, it->first});
    m_timers.erase(it);
}

bool CMessageLoop::TakeDueTimer(MSG& msg) {
    if (m_dueOrder.empty()) return false;
    const ULONGLONG nNow = Now();
    const DueEntry first = *m_dueOrder.begin();
    if (first.nDue > nNow) return false;
    m_dueOrder.erase(m_dueOrder.begin());
    // Like the platform's timers, a late timer fires once, not once per
    // period missed.
    Timer& timer = m_timers.at(first.key);
    Schedule(first.key, timer, nNow + timer.nPeriod);
    ArmTimerFd();
    msg = MSG{first.key.first, WM_TIMER, first.key.second, 0, GetTickCount()};
    return true;
}

bool CMessageLoop::TakeSent(Item& item) {
    std::lock_guard lock(m_mutex);
    if (m_sent.empty()) return false;
    item = m_sent.front();
    m_sent.pop_front();
    return true;
}

bool CMessageLoop::TakePosted(Item& item, bool bRemove) {
    std::lock_guard lock(m_mutex);
    if (m_posted.empty()) return false;
    item = m_posted.front();
    if (bRemove) m_posted.pop_front();
    return true;
}

void CMessageLoop::DispatchSent(Item& item) {
    const auto pWindow = FindLocalWindow(item.msg.hwnd);
    if (!pWindow || pWindow->pLoop.get() != this) {
        sys::Close(item.fdReply);  // the sender sees the window gone
        return;
    }
    SendReply(item.fdReply, CallWindowProc(item.msg.hwnd, item.msg.message, item.msg.wParam, item.msg.lParam));
}

std::size_t CMessageLoop::PumpPending() {
    Collect(0);
    std::size_t nDone = 0;
    Item item{};
    while (TakeSent(item)) {
        DispatchSent(item);
        ++nDone;
    }
    std::size_t nPosted = 0;
    {
        std::lock_guard lock(m_mutex);
        nPosted = m_posted.size();
    }
    for (; nPosted > 0 && TakePosted(item, true); --nPosted) {
        DispatchMessage(&item.msg);
        ++nDone;
    }
    MSG msg{};
    while (TakeDueTimer(msg)) {
        DispatchMessage(&msg);
        ++nDone;
    }
    return nDone;
}

bool CMessageLoop::PeekMessage(MSG& msg, UINT wRemoveMsg) { return Peek(msg, wRemoveMsg, true); }

bool CMessageLoop::Peek(MSG& msg, UINT wRemoveMsg, bool bCollect) {
    const bool bRemove = (wRemoveMsg & PM_REMOVE) != 0;
    if (bCollect) Collect(0);
    Item item{};
    while (TakeSent(item)) DispatchSent(item);
    if (TakePosted(item, bRemove)) {
        msg = item.msg;
        return true;
    }
    if (m_bQuit) {
        msg = MSG{0, WM_QUIT, static_cast<WPARAM>(m_nExitCode), 0, GetTickCount()};
        if (bRemove) m_bQuit = false;
        return true;
    }
    if (bRemove) return TakeDueTimer(msg);
    if (m_dueOrder.empty() || m_dueOrder.begin()->nDue > Now()) return false;
    const TimerKey& key = m_dueOrder.begin()->key;
    msg = MSG{key.first, WM_TIMER, key.second, 0, GetTickCount()};
    return true;
}

bool CMessageLoop::GetMessage(MSG& msg) {
    // The wait has just taken what the descriptors held: the look after it
    // goes straight to the queue.
    for (bool bCollect = true;; bCollect = false) {
        if (Peek(msg, PM_REMOVE, bCollect)) return msg.message != WM_QUIT;
        Collect(-1);
    }
}

int CMessageLoop::Run() {
    MSG msg{};
    while (GetMessage(msg)) DispatchMessage(&msg);
    return static_cast<int>(msg.wParam);
}

void CMessageLoop::PostQuit(int nExitCode) {
    m_bQuit = true;
    m_nExitCode = nExitCode;
    Wake();
}

bool CMessageLoop::IsQuitPosted(int* pnExitCode) const {
    if (m_bQuit && pnExitCode != nullptr) *pnExitCode = m_nExitCode;
    return m_bQuit;
}

UINT_PTR CMessageLoop::SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse) {
    const auto pWindow = FindLocalWindow(hWnd);
    if (!pWindow || pWindow->pLoop.get() != this) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const TimerKey key{hWnd, nIDEvent};
    auto it = m_timers.find(key);
    if (it != m_timers.end()) {
        m_dueOrder.erase(DueEntry{it->second.nDue, it->second.nOrder, key});
    } else {
        it = m_timers.emplace(key, Timer{}).first;
    }
    it->second.nPeriod = std::max(uElapse, kMinTimerMs);
    Schedule(key, it->second, Now() + it->second.nPeriod);
    ArmTimerFd();
    return nIDEvent != 0 ? nIDEvent : 1;
}

BOOL CMessageLoop::KillTimer(HWND hWnd, UINT_PTR nIDEvent) {
    const auto it = m_timers.find({hWnd, nIDEvent});
    if (it == m_timers.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    EraseTimer(it);
    ArmTimerFd();
    return TRUE;
}

void CMessageLoop::KillTimersOf(HWND hwnd) {
    for (auto it = m_timers.lower_bound({hwnd, 0}); it != m_timers.end() && it->first.first == hwnd;) {
        EraseTimer(it++);
    }
    ArmTimerFd();
}

void CMessageLoop::PurgeMessagesOf(HWND hwnd) {
    std::vector<int> replies;
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_posted, [hwnd](const Item& item) { return item.msg.hwnd == hwnd; });
        std::erase_if(m_sent, [hwnd, &replies](const Item& item) {
            if (item.msg.hwnd != hwnd) return false;
            replies.push_back(item.fdReply);
            return true;
        });
    }
    for (const int fd : replies) sys::Close(fd);
}

bool CMessageLoop::WaitReadable(int fdReply, Clock::time_point deadline, bool bInfinite) {
    // The reply descriptor joins the loop's set for the wait, so that one
    // epoll_wait sees both the reply and messages sent to us meanwhile.
    if (!Watch(m_fdEpoll, fdReply, kTagReply)) return false;
    bool bReadable = false;
    for (;;) {
        Item item{};
        while (TakeSent(item)) DispatchSent(item);
        int nTimeoutMs = -1;
        if (!bInfinite) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;
            nTimeoutMs = static_cast<int>(std::min<long long>(left, 1000 * 1000));
        }
        // Wake-ups and timer expiries are taken here so that epoll does not
        // stay ready; they are signalled again below.
        if (Collect(nTimeoutMs)) {
            bReadable = true;
            break;
        }
    }
    sys::EpollCtl(m_fdEpoll, EPOLL_CTL_DEL, fdReply, nullptr);
    // Whatever the wait took off the wake-up and timer descriptors is still
    // due: make the loop's descriptor readable again for whoever drives it.
    ArmTimerFd();
    bool bPending = false;
    {
        std::lock_guard lock(m_mutex);
        bPending = !m_posted.empty() || !m_sent.empty();
    }
    if (bPending || m_bQuit) Wake();
    return bReadable;
}

}  // namespace platform

BOOL GetMessage(MSG* pMsg, HWND, UINT, UINT) { return platform::CMessageLoop::ForThisThread().GetMessage(*pMsg) ? TRUE : FALSE; }

BOOL PeekMessage(MSG* pMsg, HWND, UINT, UINT, UINT wRemoveMsg) {
    return platform::CMessageLoop::ForThisThread().PeekMessage(*pMsg, wRemoveMsg) ? TRUE : FALSE;
}

LRESULT DispatchMessage(const MSG* pMsg) {
    if (pMsg->message == WM_QUIT) return 0;
    return platform::CallWindowProc(pMsg->hwnd, pMsg->message, pMsg->wParam, pMsg->lParam);
}

void PostQuitMessage(int nExitCode) { platform::CMessageLoop::ForThisThread().PostQuit(nExitCode); }

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, void*) {
    return platform::CMessageLoop::ForThisThread().SetTimer(hWnd, nIDEvent, uElapse);
}

BOOL KillTimer(HWND hWnd, UINT_PTR nIDEvent) { return platform::CMessageLoop::ForThisThread().KillTimer(hWnd, nIDEvent); }
