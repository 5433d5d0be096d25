#include "platform/loop/MessageLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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

bool Watch(int fdEpoll, int fd, std::uint64_t nTag) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = nTag;
    return ::epoll_ctl(fdEpoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

}  // namespace

CMessageLoop& CMessageLoop::ForThisThread() { return *SharedForThisThread(); }

std::shared_ptr<CMessageLoop> CMessageLoop::SharedForThisThread() {
    if (!t_holder.pLoop) t_holder.pLoop = std::shared_ptr<CMessageLoop>(new CMessageLoop);
    return t_holder.pLoop;
}

CMessageLoop* CMessageLoop::FindForThisThread() { return t_holder.pLoop.get(); }

CMessageLoop::CMessageLoop() {
    m_fdEpoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_fdWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_fdTimer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    // A loop that cannot wait is a broken program, not a bad input: running
    // out of descriptors at start-up ends it here with a clear cause.
    if (m_fdEpoll < 0 || m_fdWake < 0 || m_fdTimer < 0 || !Watch(m_fdEpoll, m_fdWake, kTagWake) ||
        !Watch(m_fdEpoll, m_fdTimer, kTagTimer)) {
        throw std::bad_alloc();
    }
}

CMessageLoop::~CMessageLoop() {
    for (auto* pQueue : {&m_posted, &m_sent}) {
        for (const Item& item : *pQueue) {
            if (item.fdReply >= 0) sys::Close(item.fdReply);
        }
    }
    sys::Close(m_fdTimer);
    sys::Close(m_fdWake);
    sys::Close(m_fdEpoll);
}

DWORD CMessageLoop::Enqueue(const MSG& msg, int fdReply) {
    {
        std::lock_guard lock(m_mutex);
        if (m_posted.size() + m_sent.size() >= kMaxQueue) return ERROR_NOT_ENOUGH_QUOTA;
        (fdReply >= 0 ? m_sent : m_posted).push_back(Item{msg, fdReply});
    }
    const std::uint64_t nOne = 1;
    // The counter only saturates after 2^64 - 1 posts, and a failed wake-up
    // still leaves the message queued for the next look.
    [[maybe_unused]] const ssize_t n = ::write(m_fdWake, &nOne, sizeof nOne);
    return ERROR_SUCCESS;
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
    ::epoll_ctl(m_fdEpoll, EPOLL_CTL_DEL, it->second, nullptr);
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
        if (bValid && Enqueue(msg, fdReply) != ERROR_SUCCESS && fdReply >= 0) sys::Close(fdReply);
    }
}

bool CMessageLoop::Collect(int nTimeoutMs) {
    bool bReply = false;
    epoll_event events[16];
    int n = 0;
    do {
        n = ::epoll_wait(m_fdEpoll, events, 16, nTimeoutMs);
    } while (n < 0 && errno == EINTR);
    for (int i = 0; i < n; ++i) {
        const std::uint64_t nTag = events[i].data.u64 & ~0xFFFFFFFFULL;
        if (nTag == kTagWake || nTag == kTagTimer) {
            std::uint64_t nCount = 0;
            [[maybe_unused]] const ssize_t nRead = ::read(nTag == kTagWake ? m_fdWake : m_fdTimer, &nCount, sizeof nCount);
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
    if (!m_timers.empty()) {
        auto due = Clock::time_point::max();
        for (const auto& [key, timer] : m_timers) due = std::min(due, timer.due);
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count();
        const long long nNs = ns > 0 ? ns : 1;  // zero would disarm it
        spec.it_value.tv_sec = static_cast<time_t>(nNs / 1000000000LL);
        spec.it_value.tv_nsec = static_cast<long>(nNs % 1000000000LL);
    }
    ::timerfd_settime(m_fdTimer, TFD_TIMER_ABSTIME, &spec, nullptr);
}

bool CMessageLoop::TakeDueTimer(MSG& msg) {
    const auto now = Clock::now();
    auto best = m_timers.end();
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->second.due > now) continue;
        if (best == m_timers.end() || it->second.due < best->second.due ||
            (it->second.due == best->second.due && it->second.nOrder < best->second.nOrder)) {
            best = it;
        }
    }
    if (best == m_timers.end()) return false;
    // Like the platform's timers, a late timer fires once, not once per
    // period missed.
    best->second.due = now + best->second.period;
    best->second.nOrder = m_nNextOrder++;
    ArmTimerFd();
    msg = MSG{best->first.first, WM_TIMER, best->first.second, 0, GetTickCount()};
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

bool CMessageLoop::PeekMessage(MSG& msg, UINT wRemoveMsg) {
    const bool bRemove = (wRemoveMsg & PM_REMOVE) != 0;
    Collect(0);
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
    const auto now = Clock::now();
    for (const auto& [key, timer] : m_timers) {
        if (timer.due <= now) {
            msg = MSG{key.first, WM_TIMER, key.second, 0, GetTickCount()};
            return true;
        }
    }
    return false;
}

bool CMessageLoop::GetMessage(MSG& msg) {
    for (;;) {
        if (PeekMessage(msg, PM_REMOVE)) return msg.message != WM_QUIT;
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
    const std::uint64_t nOne = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_fdWake, &nOne, sizeof nOne);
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
    const auto period = std::chrono::milliseconds(std::max(uElapse, kMinTimerMs));
    m_timers[{hWnd, nIDEvent}] = Timer{Clock::now() + period, period, m_nNextOrder++};
    ArmTimerFd();
    return nIDEvent != 0 ? nIDEvent : 1;
}

BOOL CMessageLoop::KillTimer(HWND hWnd, UINT_PTR nIDEvent) {
    if (m_timers.erase({hWnd, nIDEvent}) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ArmTimerFd();
    return TRUE;
}

void CMessageLoop::KillTimersOf(HWND hwnd) {
    std::erase_if(m_timers, [hwnd](const auto& entry) { return entry.first.first == hwnd; });
    ArmTimerFd();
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
    ::epoll_ctl(m_fdEpoll, EPOLL_CTL_DEL, fdReply, nullptr);
    // Whatever the wait took off the wake-up and timer descriptors is still
    // due: make the loop's descriptor readable again for whoever drives it.
    ArmTimerFd();
    bool bPending = false;
    {
        std::lock_guard lock(m_mutex);
        bPending = !m_posted.empty() || !m_sent.empty();
    }
    if (bPending || m_bQuit) {
        const std::uint64_t nOne = 1;
        [[maybe_unused]] const ssize_t nWritten = ::write(m_fdWake, &nOne, sizeof nOne);
    }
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
