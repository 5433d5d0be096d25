#include "platform/files/Pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/base/Syscalls.h"

namespace platform {

bool CreateFifo(const std::string& path, std::string& errorText) {
    if (sys::MkFifo(path.c_str(), 0600) == 0) return true;
    const int nErrno = errno;
    struct stat st {};
    if (nErrno == EEXIST && sys::LStat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) return true;
    errorText = "Cannot create the pipe \"" + path + "\": " + std::strerror(nErrno) + ".";
    return false;
}

CPipeReader::CPipeReader() { m_fdWake = sys::EventFd(0, EFD_NONBLOCK); }

CPipeReader::~CPipeReader() {
    Close();
    if (m_fdWake >= 0) sys::Close(m_fdWake);
}

bool CPipeReader::OpenFifo(const std::string& path, std::string& errorText) {
    Close();
    // Read-write so that the pipe never reports an end while its writer is
    // away (the server reopens it at will); reads stay non-blocking. Every
    // write moves the pipe's modification time, so that each read would
    // dirty its inode for the access time: not on a pipe of our own (only
    // its owner may ask).
    int fd = sys::Open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = sys::Open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        errorText = "Cannot open the pipe \"" + path + "\": " + std::strerror(errno) + ".";
        return false;
    }
    m_fd = fd;
    m_bOwned = true;
    return true;
}

void CPipeReader::Attach(int fd) {
    Close();
    m_fd = fd;
    m_bOwned = false;
}

void CPipeReader::Close() {
    if (m_fd >= 0 && m_bOwned) sys::Close(m_fd);
    m_fd = -1;
    m_bOwned = false;
}

long CPipeReader::Read(void* pBuf, std::size_t nCount, int nTimeoutMs) {
    if (m_fd < 0) return kEnd;
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_fdWake, POLLIN, 0}};
    const int r = sys::Poll(fds, 2, nTimeoutMs);
    if (r < 0) return errno == EINTR ? kTimeout : kEnd;
    if (fds[1].revents & POLLIN) {
        unsigned long long n = 0;
        sys::EventFdRead(m_fdWake, &n);
        return kInterrupted;
    }
    if (r == 0) return kTimeout;
    const ssize_t n = sys::Read(m_fd, pBuf, nCount);
    if (n > 0) return static_cast<long>(n);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kTimeout;
    return kEnd;
}

long CPipeReader::Pending() const {
    int n = 0;
    if (m_fd < 0 || sys::PipePending(m_fd, &n) != 0) return 0;
    return n;
}

void CPipeReader::Interrupt() {
    sys::EventFdWrite(m_fdWake, 1);
}

}  // namespace platform
