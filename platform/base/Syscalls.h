// Every system call that the platform layer makes (files, the message loop,
// windows' sockets, thread priorities) goes through here: EINTR is retried
// where a repeat is harmless, descriptors are opened close-on-exec, and a test
// can make any of them fail through FaultInjection.h (named by the call, the
// code an errno value). They return what the system call returns and set
// errno on failure, exactly like the calls they stand for.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

struct epoll_event;
struct flock;
struct itimerspec;
struct msghdr;
struct passwd;
struct pollfd;
struct sockaddr;
struct utsname;

namespace platform::sys {

int Open(const char* pszPath, int nFlags, mode_t mode = 0);  // "open"
// Relative to a folder's descriptor (AT_FDCWD for the working folder).
int OpenAt(int fdDir, const char* pszPath, int nFlags, mode_t mode = 0);  // "openat"
int Close(int fd);                                             // "close"
ssize_t Read(int fd, void* pBuf, size_t nCount);               // "read"
ssize_t Write(int fd, const void* pBuf, size_t nCount);        // "write"
ssize_t PRead(int fd, void* pBuf, size_t nCount, off_t offset);         // "pread"
ssize_t PWrite(int fd, const void* pBuf, size_t nCount, off_t offset);  // "pwrite"
off_t LSeek(int fd, off_t offset, int nWhence);                // "lseek"
int FTruncate(int fd, off_t length);                           // "ftruncate"
int FDataSync(int fd);                                         // "fdatasync"
int FSync(int fd);                                             // "fsync"
// Starts the write-back of a range without waiting for it (no flags beyond
// SYNC_FILE_RANGE_WRITE are used).
int SyncFileRange(int fd, off_t offset, off_t nCount);         // "sync_file_range"
int FStat(int fd, struct stat* pStat);                         // "fstat"
int Stat(const char* pszPath, struct stat* pStat);             // "stat"
int LStat(const char* pszPath, struct stat* pStat);            // "lstat"
int Access(const char* pszPath, int nMode);                     // "faccessat" (effective ids)
int Rename(const char* pszFrom, const char* pszTo);            // "rename"
int Unlink(const char* pszPath);                               // "unlink"
int MkDir(const char* pszPath, mode_t mode);                   // "mkdir"
int LinkAt(int fdFrom, const char* pszFrom, int fdTo, const char* pszTo, int nFlags);  // "linkat"
int Chmod(const char* pszPath, mode_t mode);                   // "chmod"
int FChmod(int fd, mode_t mode);                               // "fchmod"
int IsATty(int fd);                                            // "isatty"
int Uname(struct utsname* pName);                              // "uname"
int FChown(int fd, uid_t uid, gid_t gid);                      // "fchown"
int Flock(int fd, int nOperation);                             // "flock"
// Open-file-description record locks (F_OFD_SETLK, F_OFD_SETLKW); they are
// independent of flock locks on the same file.
int FcntlLock(int fd, int nCommand, struct flock* pLock);      // "fcntl"
// Reserves the blocks of a file so that later writes through a mapping
// cannot fail; unlike posix_fallocate it returns -1 and sets errno.
int FAllocate(int fd, off_t offset, off_t length);             // "fallocate"
void* MMap(void* pAddr, size_t nLength, int nProt, int nFlags, int fd, off_t offset);  // "mmap"
int MUnmap(void* pAddr, size_t nLength);                       // "munmap"
ssize_t SendMsg(int fd, const struct msghdr* pMsg, int nFlags);  // "sendmsg"
ssize_t RecvMsg(int fd, struct msghdr* pMsg, int nFlags);        // "recvmsg"
ssize_t Send(int fd, const void* pBuf, size_t nCount, int nFlags);  // "send"
ssize_t Recv(int fd, void* pBuf, size_t nCount, int nFlags);        // "recv"
int Socket(int nDomain, int nType, int nProtocol);             // "socket"
int SocketPair(int nDomain, int nType, int nProtocol, int fds[2]);  // "socketpair"
int Bind(int fd, const struct sockaddr* pAddr, unsigned nLength);     // "bind"
// Not retried: an interrupted connect goes on in the background.
int Connect(int fd, const struct sockaddr* pAddr, unsigned nLength);  // "connect"
int SetSockOpt(int fd, int nLevel, int nName, const void* pValue, unsigned nLength);  // "setsockopt"
int GetSockOpt(int fd, int nLevel, int nName, void* pValue, unsigned* pnLength);     // "getsockopt"

// The message loop's descriptors. The waits are not retried on EINTR: the
// caller knows how much of its time-out is left.
int EpollCreate();                                             // "epoll_create1"
int EpollCtl(int fdEpoll, int nOp, int fd, struct epoll_event* pEvent);  // "epoll_ctl"
int EpollWait(int fdEpoll, struct epoll_event* pEvents, int nMax, int nTimeoutMs);  // "epoll_wait"
int Poll(struct pollfd* pFds, unsigned long nCount, int nTimeoutMs);  // "poll"
int EventFd(unsigned nInitial, int nFlags);                    // "eventfd"
// The 8-byte counter of an eventfd or the expiry count of a timerfd; named
// apart from "read" and "write" so that a fault meant for a file is never
// taken by a loop's wake-up on another thread.
int EventFdRead(int fd, unsigned long long* pnValue);          // "eventfd_read"
int EventFdWrite(int fd, unsigned long long nValue);           // "eventfd_write"
int TimerFdCreate(int nClock, int nFlags);                     // "timerfd_create"
int TimerFdSetTime(int fd, int nFlags, const struct itimerspec* pNew);  // "timerfd_settime"

// Thread priorities: nice values of one thread id (PRIO_PROCESS).
int SetPriority(int nWhich, unsigned nWho, int nNice);        // "setpriority"
// -1 is a valid nice value: errno is 0 on success.
int GetPriority(int nWhich, unsigned nWho);                    // "getpriority"
// Pipes and processes (the driver's sound-server helpers and sources).
int MkFifo(const char* pszPath, mode_t mode);                  // "mkfifo"
int Pipe(int fds[2]);                                          // "pipe" (close-on-exec)
// The bytes waiting in a pipe (FIONREAD).
int PipePending(int fd, int* pnBytes);                         // "ioctl"
// Not retried with WNOHANG; a blocking wait is retried on EINTR.
pid_t WaitPid(pid_t pid, int* pnStatus, int nOptions);         // "waitpid"
int Kill(pid_t pid, int nSignal);                              // "kill"
ssize_t ReadLink(const char* pszPath, char* pBuf, size_t nSize);  // "readlink"
// The working folder.
char* GetCwd(char* pBuf, size_t nSize);                        // "getcwd"
int ChDir(const char* pszPath);                                // "chdir"
// Returns 0 or an error number, as the call does; *ppResult is null when the
// user is not found.
int GetPwUidR(uid_t uid, struct passwd* pPw, char* pBuf, size_t nSize, struct passwd** ppResult);  // "getpwuid_r"

// Signals taken through a descriptor (close-on-exec). SignalFdRead takes one
// pending signal's number; it is named apart from "read" for the same reason
// as EventFdRead.
int SignalFd(const sigset_t* pSet, int nFlags);                // "signalfd"
int SignalFdRead(int fd, int* pnSignal);                       // "signalfd_read"

// Reads or writes all nCount bytes unless an error or the end of the file
// stops it; returns the bytes moved, or -1 with errno when nothing moved.
ssize_t ReadFull(int fd, void* pBuf, size_t nCount);
ssize_t WriteFull(int fd, const void* pBuf, size_t nCount);

}  // namespace platform::sys
