/*
 * Checks PATH for a program and keeps a forked guard process that signals a target once this
 * process's end of a pipe closes, whether through Release or through this process dying. Start
 * replaces any earlier guard.
 */
#include "tests/support/DeathGuard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace vxtest {

bool OnPath(const std::string& strProgram) {
    const char* pszPath = std::getenv("PATH");
    const std::string path = pszPath ? pszPath : "/usr/bin:/bin";
    std::size_t nStart = 0;
    // Using <= also visits an empty last entry: for "/usr/bin:/bin" the entries end at 8 and 13,
    // and the loop stops at nStart 14.
    while (nStart <= path.size()) {
        const std::size_t nEnd = std::min(path.find(':', nStart), path.size());
        if (::access((path.substr(nStart, nEnd - nStart) + "/" + strProgram).c_str(), X_OK) == 0) return true;
        nStart = nEnd + 1;
    }
    return false;
}

CDeathGuard::~CDeathGuard() { Release(); }

void CDeathGuard::Start(pid_t target, int nSignal) {
    Release();
    int fds[2];
    // O_CLOEXEC keeps exec'd children from holding the write end, which would keep the guard from
    // ever seeing end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t guard = ::fork();
    if (guard == 0) {
        ::close(fds[1]);
        char c;
        // Read returns 0 only once every write end has closed; EINTR is retried.
        while (::read(fds[0], &c, 1) < 0 && errno == EINTR) {
        }
        // Closing the pipe in Release also reaches this line, so a target still alive then is
        // signalled.
        if (::kill(target, 0) == 0) ::kill(target, nSignal);
        ::_exit(0);
    }
    ::close(fds[0]);
    if (guard < 0) {
        ::close(fds[1]);
        return;
    }
    m_guard = guard;
    m_fd = fds[1];
}

void CDeathGuard::Release() {
    if (m_fd < 0) return;
    ::close(m_fd);
    ::waitpid(m_guard, nullptr, 0);
    m_fd = -1;
    m_guard = -1;
}

}  // namespace vxtest
