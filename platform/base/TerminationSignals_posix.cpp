/*
 * Blocks SIGINT and SIGTERM, opens a signalfd for them and an eventfd used only to stop, and runs
 * a thread that polls both. The destructor writes the eventfd and joins that thread before closing
 * the two descriptors, so onSignal never runs after destruction.
 */
#include "platform/base/TerminationSignals.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>

#include "platform/base/Syscalls.h"

namespace platform {

CTerminationSignals::CTerminationSignals(std::function<void(int nSignal)> onSignal)
    : m_onSignal(std::move(onSignal)) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // The signals must be blocked before the signalfd can receive them; without this they would
    // take their default action and end the process. Threads created later inherit this mask.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_fdSignal = sys::SignalFd(&set, SFD_NONBLOCK);
    m_fdStop = sys::EventFd(0, EFD_NONBLOCK);
    // If either descriptor fails, both are closed, no thread starts and IsWatching reports false.
    if (m_fdSignal < 0 || m_fdStop < 0) {
        if (m_fdSignal >= 0) sys::Close(m_fdSignal);
        if (m_fdStop >= 0) sys::Close(m_fdStop);
        m_fdSignal = m_fdStop = -1;
        return;
    }
    m_thread = std::thread([this] {
        for (;;) {
            pollfd fds[2] = {{m_fdSignal, POLLIN, 0}, {m_fdStop, POLLIN, 0}};
            // A failed poll, such as one interrupted by a signal, just polls again with no
            // time-out.
            if (sys::Poll(fds, 2, -1) < 0) continue;
            // The stop request is checked before any pending signal, so the thread leaves even
            // when a signal is waiting.
            if (fds[1].revents & POLLIN) return;
            int nSignal = 0;
            if (sys::SignalFdRead(m_fdSignal, &nSignal) == 0) m_onSignal(nSignal);
        }
    });
}

CTerminationSignals::~CTerminationSignals() {
    if (m_thread.joinable()) {
        sys::EventFdWrite(m_fdStop, 1);
        m_thread.join();
    }
    if (m_fdSignal >= 0) sys::Close(m_fdSignal);
    if (m_fdStop >= 0) sys::Close(m_fdStop);
}

}  // namespace platform
