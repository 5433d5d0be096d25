#include "platform/loop/WallClockAlarm.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

#include "platform/base/ErrorCodes.h"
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
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;
            if (fds[0].revents == 0) continue;
            uint64_t nExpired = 0;
            const ssize_t n = ::read(fdTimer, &nExpired, sizeof(nExpired));
            if (n == sizeof(nExpired) || (n < 0 && errno == ECANCELED)) {
                PostMessage(hWnd, uMsg, 0, 0);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return;
            }
        }
    }
};

CWallClockAlarm::CWallClockAlarm(HWND hWnd, UINT uMsg) : m_pImpl(std::make_unique<Impl>()) {
    Impl& impl = *m_pImpl;
    impl.hWnd = hWnd;
    impl.uMsg = uMsg;
    impl.fdTimer = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    impl.fdStop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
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
        const uint64_t nOne = 1;
        if (::write(impl.fdStop, &nOne, sizeof(nOne)) == sizeof(nOne)) impl.watcher.join();
        else impl.watcher.detach();  // cannot happen with a counter far from full
    }
    if (impl.fdTimer >= 0) ::close(impl.fdTimer);
    if (impl.fdStop >= 0) ::close(impl.fdStop);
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
    if (::timerfd_settime(m_pImpl->fdTimer, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return false;
    }
    return true;
}

}  // namespace platform
