#include "platform/loop/WallClockAlarm.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

#include "platform/base/ErrorCodes.h"
#include "platform/base/Syscalls.h"
#include "platform/loop/Window.h"

namespace platform {

struct CWallClockAlarm::Impl {
    HWND hWnd = 0;
    UINT uMsg = 0;
    int fdTimer = -1;
    int fdStop = -1;
    std::thread watcher;

    // Waits for the timer or the stop; the timer's expiry and a clock that
    // was set both post the message.
    void Watch() {
        for (;;) {
            pollfd fds[2] = {{fdTimer, POLLIN, 0}, {fdStop, POLLIN, 0}};
            if (sys::Poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;
            if (fds[0].revents == 0) continue;
            unsigned long long nExpired = 0;
            if (sys::EventFdRead(fdTimer, &nExpired) == 0 || errno == ECANCELED) {
                PostMessage(hWnd, uMsg, 0, 0);
            } else if (errno != EAGAIN) {
                return;
            }
        }
    }
};

CWallClockAlarm::CWallClockAlarm(HWND hWnd, UINT uMsg) : m_pImpl(std::make_unique<Impl>()) {
    Impl& impl = *m_pImpl;
    impl.hWnd = hWnd;
    impl.uMsg = uMsg;
    impl.fdTimer = sys::TimerFdCreate(CLOCK_REALTIME, TFD_NONBLOCK);
    impl.fdStop = sys::EventFd(0, EFD_NONBLOCK);
    if (impl.fdTimer < 0 || impl.fdStop < 0) {
        SetLastError(ErrorFromErrno(errno));
        return;
    }
    try {
        impl.watcher = std::thread([&impl] { impl.Watch(); });
    } catch (const std::system_error&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

CWallClockAlarm::~CWallClockAlarm() {
    Impl& impl = *m_pImpl;
    if (impl.watcher.joinable()) {
        if (sys::EventFdWrite(impl.fdStop, 1) == 0) impl.watcher.join();
        else impl.watcher.detach();  // cannot happen with a counter far from full
    }
    if (impl.fdTimer >= 0) sys::Close(impl.fdTimer);
    if (impl.fdStop >= 0) sys::Close(impl.fdStop);
}

bool CWallClockAlarm::Ok() const { return m_pImpl->watcher.joinable(); }

bool CWallClockAlarm::SetAt(std::time_t tWhen) {
    if (!Ok()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // An absolute time of the real-time clock: it passes during a suspend,
    // and a change of the clock cancels the wait (read gives ECANCELED).
    // Zero would disarm the timer: a time at or before the epoch is "now".
    itimerspec spec{};
    spec.it_value.tv_sec = tWhen > 0 ? tWhen : 1;
    if (sys::TimerFdSetTime(m_pImpl->fdTimer, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return false;
    }
    return true;
}

}  // namespace platform
