/*
 * Wraps each call the header declares so that a queued test fault, looked up by the call's name,
 * is taken before the system is asked, and it fails with the same return value and errno the real
 * call would give. Calls that create descriptors get close-on-exec added to the caller's flags, so
 * a program started through exec inherits none of them. Blocking calls whose repeat is harmless
 * run inside RetryOnEintr; the rest hand the system's result straight back. ReadFull and WriteFull
 * sit on Read and Write, so they take those faults and retries too.
 */
#include "platform/base/Syscalls.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/FaultInjection.h"

namespace platform::sys {
namespace {

// True when the call was told to fail; errno then holds the injected code.
bool Injected(const char* pszCall) {
    // A code of 0 means no fault is queued for this name; a nonzero code becomes errno, so the
    // wrapper's -1 looks to its caller just like a real failure.
    const int nCode = TakeFault(pszCall);
    if (nCode == 0) return false;
    errno = nCode;
    return true;
}

// Works for any result type that can be compared with -1 (int, ssize_t, pid_t); the lambdas
// capture by reference, so each repeat passes the same arguments.
template <typename F>
auto RetryOnEintr(F call) {
    for (;;) {
        auto result = call();
        // Only -1 with EINTR loops again; a success, or any other error with its errno, is
        // returned as it stands.
        if (result != -1 || errno != EINTR) return result;
    }
}

}  // namespace

int Open(const char* pszPath, int nFlags, mode_t mode) {
    if (Injected("open")) return -1;
    // The caller's flags pass through unchanged apart from O_CLOEXEC.
    return RetryOnEintr([&] { return ::open(pszPath, nFlags | O_CLOEXEC, mode); });
}

int OpenAt(int fdDir, const char* pszPath, int nFlags, mode_t mode) {
    if (Injected("openat")) return -1;
    return RetryOnEintr([&] { return ::openat(fdDir, pszPath, nFlags | O_CLOEXEC, mode); });
}

int Close(int fd) {
    if (Injected("close")) {
        ::close(fd);  // the descriptor is gone either way, as with a real failure
        return -1;
    }
    // close is never retried: the descriptor may already be reused.
    return ::close(fd);
}

ssize_t Read(int fd, void* pBuf, size_t nCount) {
    if (Injected("read")) return -1;
    return RetryOnEintr([&] { return ::read(fd, pBuf, nCount); });
}

ssize_t Write(int fd, const void* pBuf, size_t nCount) {
    if (Injected("write")) return -1;
    return RetryOnEintr([&] { return ::write(fd, pBuf, nCount); });
}

ssize_t PRead(int fd, void* pBuf, size_t nCount, off_t offset) {
    if (Injected("pread")) return -1;
    return RetryOnEintr([&] { return ::pread(fd, pBuf, nCount, offset); });
}

ssize_t PWrite(int fd, const void* pBuf, size_t nCount, off_t offset) {
    if (Injected("pwrite")) return -1;
    return RetryOnEintr([&] { return ::pwrite(fd, pBuf, nCount, offset); });
}

off_t LSeek(int fd, off_t offset, int nWhence) {
    if (Injected("lseek")) return -1;
    // Handed straight to the system with no EINTR loop, as are the stat, rename, unlink, mkdir,
    // link and chmod calls below.
    return ::lseek(fd, offset, nWhence);
}

int FTruncate(int fd, off_t length) {
    if (Injected("ftruncate")) return -1;
    return RetryOnEintr([&] { return ::ftruncate(fd, length); });
}

int FDataSync(int fd) {
    if (Injected("fdatasync")) return -1;
    return RetryOnEintr([&] { return ::fdatasync(fd); });
}

int FSync(int fd) {
    if (Injected("fsync")) return -1;
    return RetryOnEintr([&] { return ::fsync(fd); });
}

int SyncFileRange(int fd, off_t offset, off_t nCount) {
    if (Injected("sync_file_range")) return -1;
    // With SYNC_FILE_RANGE_WRITE alone the kernel starts write-back of the dirty pages in the
    // range and returns; a count of 0 reaches to the end of the file.
    return RetryOnEintr([&] { return ::sync_file_range(fd, offset, nCount, SYNC_FILE_RANGE_WRITE); });
}

int FStat(int fd, struct stat* pStat) {
    if (Injected("fstat")) return -1;
    return ::fstat(fd, pStat);
}

int Stat(const char* pszPath, struct stat* pStat) {
    if (Injected("stat")) return -1;
    return ::stat(pszPath, pStat);
}

int Access(const char* pszPath, int nMode) {
    if (Injected("faccessat")) return -1;
    // AT_FDCWD resolves a relative path against the working folder, and AT_EACCESS checks it with
    // the effective ids rather than the real ones.
    return ::faccessat(AT_FDCWD, pszPath, nMode, AT_EACCESS);
}

int LStat(const char* pszPath, struct stat* pStat) {
    if (Injected("lstat")) return -1;
    return ::lstat(pszPath, pStat);
}

int Rename(const char* pszFrom, const char* pszTo) {
    if (Injected("rename")) return -1;
    return ::rename(pszFrom, pszTo);
}

int Unlink(const char* pszPath) {
    if (Injected("unlink")) return -1;
    return ::unlink(pszPath);
}

int MkDir(const char* pszPath, mode_t mode) {
    if (Injected("mkdir")) return -1;
    return ::mkdir(pszPath, mode);
}

int LinkAt(int fdFrom, const char* pszFrom, int fdTo, const char* pszTo, int nFlags) {
    if (Injected("linkat")) return -1;
    return ::linkat(fdFrom, pszFrom, fdTo, pszTo, nFlags);
}

int Chmod(const char* pszPath, mode_t mode) {
    if (Injected("chmod")) return -1;
    return ::chmod(pszPath, mode);
}

int FChmod(int fd, mode_t mode) {
    if (Injected("fchmod")) return -1;
    return ::fchmod(fd, mode);
}

int IsATty(int fd) {
    // A fault returns 0, the same answer as "not a terminal", with errno set to the injected code.
    if (Injected("isatty")) return 0;
    return ::isatty(fd);
}

int Uname(struct utsname* pName) {
    if (Injected("uname")) return -1;
    return ::uname(pName);
}

int FChown(int fd, uid_t uid, gid_t gid) {
    if (Injected("fchown")) return -1;
    return ::fchown(fd, uid, gid);
}

int Flock(int fd, int nOperation) {
    if (Injected("flock")) return -1;
    return RetryOnEintr([&] { return ::flock(fd, nOperation); });
}

int FcntlLock(int fd, int nCommand, struct flock* pLock) {
    if (Injected("fcntl")) return -1;
    return RetryOnEintr([&] { return ::fcntl(fd, nCommand, pLock); });
}

int FAllocate(int fd, off_t offset, off_t length) {
    if (Injected("fallocate")) return -1;
    int nError = 0;
    // posix_fallocate reports failure through its return value and leaves errno alone, so EINTR is
    // looked for in nError and the final code is copied into errno.
    do {
        nError = ::posix_fallocate(fd, offset, length);
    } while (nError == EINTR);
    if (nError == 0) return 0;
    errno = nError;
    return -1;
}

void* MMap(void* pAddr, size_t nLength, int nProt, int nFlags, int fd, off_t offset) {
    // The failure value is MAP_FAILED, not null, so callers must compare against MAP_FAILED.
    if (Injected("mmap")) return MAP_FAILED;
    return ::mmap(pAddr, nLength, nProt, nFlags, fd, offset);
}

int MUnmap(void* pAddr, size_t nLength) {
    if (Injected("munmap")) return -1;
    return ::munmap(pAddr, nLength);
}

ssize_t SendMsg(int fd, const struct msghdr* pMsg, int nFlags) {
    if (Injected("sendmsg")) return -1;
    return RetryOnEintr([&] { return ::sendmsg(fd, pMsg, nFlags); });
}

ssize_t RecvMsg(int fd, struct msghdr* pMsg, int nFlags) {
    if (Injected("recvmsg")) return -1;
    return RetryOnEintr([&] { return ::recvmsg(fd, pMsg, nFlags); });
}

ssize_t Send(int fd, const void* pBuf, size_t nCount, int nFlags) {
    if (Injected("send")) return -1;
    return RetryOnEintr([&] { return ::send(fd, pBuf, nCount, nFlags); });
}

ssize_t Recv(int fd, void* pBuf, size_t nCount, int nFlags) {
    if (Injected("recv")) return -1;
    return RetryOnEintr([&] { return ::recv(fd, pBuf, nCount, nFlags); });
}

int Socket(int nDomain, int nType, int nProtocol) {
    if (Injected("socket")) return -1;
    // The caller may still OR in other type flags such as SOCK_NONBLOCK; SOCK_CLOEXEC is simply
    // added.
    return ::socket(nDomain, nType | SOCK_CLOEXEC, nProtocol);
}

int SocketPair(int nDomain, int nType, int nProtocol, int fds[2]) {
    if (Injected("socketpair")) return -1;
    return ::socketpair(nDomain, nType | SOCK_CLOEXEC, nProtocol, fds);
}

int Bind(int fd, const struct sockaddr* pAddr, unsigned nLength) {
    if (Injected("bind")) return -1;
    return ::bind(fd, pAddr, static_cast<socklen_t>(nLength));
}

int Connect(int fd, const struct sockaddr* pAddr, unsigned nLength) {
    if (Injected("connect")) return -1;
    return ::connect(fd, pAddr, static_cast<socklen_t>(nLength));
}

int SetSockOpt(int fd, int nLevel, int nName, const void* pValue, unsigned nLength) {
    if (Injected("setsockopt")) return -1;
    return ::setsockopt(fd, nLevel, nName, pValue, static_cast<socklen_t>(nLength));
}

int GetSockOpt(int fd, int nLevel, int nName, void* pValue, unsigned* pnLength) {
    if (Injected("getsockopt")) return -1;
    // The length goes in as the size of pValue and comes back as the size the option filled,
    // copied back even when the call fails.
    socklen_t nLength = static_cast<socklen_t>(*pnLength);
    const int nResult = ::getsockopt(fd, nLevel, nName, pValue, &nLength);
    *pnLength = static_cast<unsigned>(nLength);
    return nResult;
}

int EpollCreate() {
    if (Injected("epoll_create1")) return -1;
    // EPOLL_CLOEXEC is the only flag ever passed.
    return ::epoll_create1(EPOLL_CLOEXEC);
}

int EpollCtl(int fdEpoll, int nOp, int fd, struct epoll_event* pEvent) {
    if (Injected("epoll_ctl")) return -1;
    return ::epoll_ctl(fdEpoll, nOp, fd, pEvent);
}

int EpollWait(int fdEpoll, struct epoll_event* pEvents, int nMax, int nTimeoutMs) {
    if (Injected("epoll_wait")) return -1;
    return ::epoll_wait(fdEpoll, pEvents, nMax, nTimeoutMs);
}

int Poll(struct pollfd* pFds, unsigned long nCount, int nTimeoutMs) {
    if (Injected("poll")) return -1;
    // The count is converted to the system's nfds_t.
    return ::poll(pFds, static_cast<nfds_t>(nCount), nTimeoutMs);
}

int EventFd(unsigned nInitial, int nFlags) {
    if (Injected("eventfd")) return -1;
    return ::eventfd(nInitial, nFlags | EFD_CLOEXEC);
}

int EventFdRead(int fd, unsigned long long* pnValue) {
    if (Injected("eventfd_read")) return -1;
    // Success only when all 8 bytes move; on a non-blocking eventfd whose counter is 0 the read
    // fails and the -1 comes back with EAGAIN in errno.
    return RetryOnEintr([&] { return ::read(fd, pnValue, sizeof *pnValue) == sizeof *pnValue ? 0 : -1; });
}

int EventFdWrite(int fd, unsigned long long nValue) {
    if (Injected("eventfd_write")) return -1;
    // The value is added to the eventfd's counter, which wakes any reader polling it.
    return RetryOnEintr([&] { return ::write(fd, &nValue, sizeof nValue) == sizeof nValue ? 0 : -1; });
}

int TimerFdCreate(int nClock, int nFlags) {
    if (Injected("timerfd_create")) return -1;
    return ::timerfd_create(nClock, nFlags | TFD_CLOEXEC);
}

int TimerFdSetTime(int fd, int nFlags, const struct itimerspec* pNew) {
    if (Injected("timerfd_settime")) return -1;
    // The previous setting is not asked for, so the old-value pointer is null.
    return ::timerfd_settime(fd, nFlags, pNew, nullptr);
}

int SetPriority(int nWhich, unsigned nWho, int nNice) {
    if (Injected("setpriority")) return -1;
    // nWho is a thread id, cast to the system's id_t, and nWhich to glibc's enum type.
    return ::setpriority(static_cast<__priority_which_t>(nWhich), static_cast<id_t>(nWho), nNice);
}

int GetPriority(int nWhich, unsigned nWho) {
    if (Injected("getpriority")) return -1;
    // getpriority leaves errno untouched on success, so it is cleared first, since -1 is a
    // legitimate nice value.
    errno = 0;
    return ::getpriority(static_cast<__priority_which_t>(nWhich), static_cast<id_t>(nWho));
}

int MkFifo(const char* pszPath, mode_t mode) {
    if (Injected("mkfifo")) return -1;
    return ::mkfifo(pszPath, mode);
}

int Pipe(int fds[2]) {
    if (Injected("pipe")) return -1;
    // pipe2 sets close-on-exec on both ends in one step.
    return ::pipe2(fds, O_CLOEXEC);
}

int PipePending(int fd, int* pnBytes) {
    if (Injected("ioctl")) return -1;
    // FIONREAD stores the count of unread bytes in *pnBytes.
    return ::ioctl(fd, FIONREAD, pnBytes);
}

pid_t WaitPid(pid_t pid, int* pnStatus, int nOptions) {
    if (Injected("waitpid")) return -1;
    if ((nOptions & WNOHANG) != 0) return ::waitpid(pid, pnStatus, nOptions);
    return RetryOnEintr([&] { return ::waitpid(pid, pnStatus, nOptions); });
}

int Kill(pid_t pid, int nSignal) {
    if (Injected("kill")) return -1;
    return ::kill(pid, nSignal);
}

ssize_t ReadLink(const char* pszPath, char* pBuf, size_t nSize) {
    if (Injected("readlink")) return -1;
    // readlink does not add a terminating zero; the returned count is the only length of the text
    // in pBuf.
    return ::readlink(pszPath, pBuf, nSize);
}

char* GetCwd(char* pBuf, size_t nSize) {
    if (Injected("getcwd")) return nullptr;
    // A fault gives null with errno set, as getcwd's own failure does.
    return ::getcwd(pBuf, nSize);
}

int ChDir(const char* pszPath) {
    if (Injected("chdir")) return -1;
    return RetryOnEintr([&] { return ::chdir(pszPath); });
}

int GetPwUidR(uid_t uid, struct passwd* pPw, char* pBuf, size_t nSize, struct passwd** ppResult) {
    // getpwuid_r reports failure through its return value rather than errno, so the fault code is
    // returned directly and *ppResult cleared to look like "not found or failed".
    if (const int nCode = TakeFault("getpwuid_r")) {
        *ppResult = nullptr;
        return nCode;
    }
    return ::getpwuid_r(uid, pPw, pBuf, nSize, ppResult);
}

int SignalFd(const sigset_t* pSet, int nFlags) {
    if (Injected("signalfd")) return -1;
    // A first argument of -1 makes a new descriptor rather than changing the mask of an existing
    // one.
    return ::signalfd(-1, pSet, nFlags | SFD_CLOEXEC);
}

int SignalFdRead(int fd, int* pnSignal) {
    if (Injected("signalfd_read")) return -1;
    signalfd_siginfo info{};
    // Only a complete signalfd_siginfo counts; a short read or an error (EAGAIN on a non-blocking
    // descriptor with nothing pending) gives -1.
    if (RetryOnEintr([&] { return ::read(fd, &info, sizeof info); }) != static_cast<ssize_t>(sizeof info)) return -1;
    *pnSignal = static_cast<int>(info.ssi_signo);
    return 0;
}

// Short reads are continued where they stopped; a read of 0 is the end of the file and ends the
// loop. Example: asking for 100 bytes, reading 60 and then failing returns 60 (errno from the
// failed read is left in place); failing at once returns -1.
ssize_t ReadFull(int fd, void* pBuf, size_t nCount) {
    auto* p = static_cast<char*>(pBuf);
    size_t nDone = 0;
    while (nDone < nCount) {
        const ssize_t n = Read(fd, p + nDone, nCount - nDone);
        if (n < 0) return nDone > 0 ? static_cast<ssize_t>(nDone) : -1;
        if (n == 0) break;
        nDone += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(nDone);
}

// The same loop as ReadFull for writing: a later failure returns the bytes already written, a
// first failure returns -1.
ssize_t WriteFull(int fd, const void* pBuf, size_t nCount) {
    const auto* p = static_cast<const char*>(pBuf);
    size_t nDone = 0;
    while (nDone < nCount) {
        const ssize_t n = Write(fd, p + nDone, nCount - nDone);
        if (n < 0) return nDone > 0 ? static_cast<ssize_t>(nDone) : -1;
        nDone += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(nDone);
}

}  // namespace platform::sys
