// Every system call that the platform layer makes on files goes through
// here: EINTR is retried, descriptors are opened close-on-exec, and a test
// can make any of them fail through FaultInjection.h (named by the call, the
// code an errno value). They return what the system call returns and set
// errno on failure, exactly like the calls they stand for.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

struct flock;
struct msghdr;
struct pollfd;

namespace platform::sys {

int Open(const char* pszPath, int nFlags, mode_t mode = 0);  // "open"
int Close(int fd);                                             // "close"
ssize_t Read(int fd, void* pBuf, size_t nCount);               // "read"
ssize_t Write(int fd, const void* pBuf, size_t nCount);        // "write"
ssize_t PRead(int fd, void* pBuf, size_t nCount, off_t offset);         // "pread"
ssize_t PWrite(int fd, const void* pBuf, size_t nCount, off_t offset);  // "pwrite"
off_t LSeek(int fd, off_t offset, int nWhence);                // "lseek"
int FTruncate(int fd, off_t length);                           // "ftruncate"
int FDataSync(int fd);                                         // "fdatasync"
// Starts the write-back of a range without waiting for it (no flags beyond
// SYNC_FILE_RANGE_WRITE are used).
int SyncFileRange(int fd, off_t offset, off_t nCount);         // "sync_file_range"
int FStat(int fd, struct stat* pStat);                         // "fstat"
int Stat(const char* pszPath, struct stat* pStat);             // "stat"
int LStat(const char* pszPath, struct stat* pStat);            // "lstat"
int Rename(const char* pszFrom, const char* pszTo);            // "rename"
int Unlink(const char* pszPath);                               // "unlink"
int MkDir(const char* pszPath, mode_t mode);                   // "mkdir"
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
// Pipes and processes (the driver's sound-server helpers and sources).
int MkFifo(const char* pszPath, mode_t mode);                  // "mkfifo"
int Pipe(int fds[2]);                                          // "pipe" (close-on-exec)
int Poll(struct pollfd* pFds, unsigned long nFds, int nTimeoutMs);  // "poll"; EINTR is not retried

// Reads or writes all nCount bytes unless an error or the end of the file
// stops it; returns the bytes moved, or -1 with errno when nothing moved.
ssize_t ReadFull(int fd, void* pBuf, size_t nCount);
ssize_t WriteFull(int fd, const void* pBuf, size_t nCount);

}  // namespace platform::sys
