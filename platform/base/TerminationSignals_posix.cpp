#include "platform/base/TerminationSignals.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/base/Syscalls.h"

namespace platform {

CTerminationSignals::CTerminationSignals(std::function<void(int nSignal)> onSignal)
    : m_onSignal(std::move(onSignal)) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_fdSignal = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    m_fdStop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_fdSignal < 0 || m_fdStop < 0) {
        if (m_fdSignal >= 0) sys::Close(m_fdSignal);
        if (m_fdStop >= 0) sys::Close(m_fdStop);
        m_fdSignal = m_fdStop = -1;
        return;
    }
    m_thread = std::thread([this] {
        for (;;) {
            pollfd fds[2] = {{m_fdSignal, POLLIN, 0}, {m_fdStop, POLLIN, 0}};
            if (sys::Poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents & POLLIN) return;
            signalfd_siginfo info{};
            if (::read(m_fdSignal, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                m_onSignal(static_cast<int>(info.ssi_signo));
            }
        }
    });
}

CTerminationSignals::~CTerminationSignals() {
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_fdStop, &one, sizeof one);
        m_thread.join();
    }
    if (m_fdSignal >= 0) sys::Close(m_fdSignal);
    if (m_fdStop >= 0) sys::Close(m_fdStop);
}

}  // namespace platform
