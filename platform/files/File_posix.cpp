/*
 * Emulates the Windows file calls on POSIX descriptors. Each call translates its arguments, calls
 * through platform::sys, and leaves a Windows code for GetLastError, ERROR_SUCCESS on success.
 * CreateFile opens without truncating and without blocking, refuses anything but a regular file,
 * takes a non-blocking flock in place of the share mode, and only then truncates. Delete-on-close
 * paths sit in a mutex-guarded map keyed by descriptor, filled by CreateFile and emptied by
 * CloseFile, which unlinks before closing. Positional reads and writes loop until the count is
 * done or the file ends.
 */
#include "platform/files/File.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>

#include "platform/base/ErrorCodes.h"
#include "platform/base/Syscalls.h"

namespace {

// Paths of the delete-on-close files, by the handle that created them.
std::mutex g_deleteMutex;
// A function-local static, built on first use, so it exists before the first CreateFile whatever
// the order of static initialisation; each use holds g_deleteMutex.
std::unordered_map<HFILE, std::string>& DeleteOnClose() {
    static std::unordered_map<HFILE, std::string> map;
    return map;
}

// Must run right after the failing call, before anything else can change errno.
BOOL FailErrno() {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
}

// A missing folder is a bad path, a missing file in an existing folder is
// "not found", as callers expect from the Windows numbering.
bool ParentExists(const std::string& path) {
    // A path without a slash lies in the current folder, which is taken to exist; "/x" checks "/"
    // and "a/b/c" checks "a/b".
    const std::size_t nSlash = path.rfind('/');
    if (nSlash == std::string::npos) return true;
    const std::string parent = nSlash == 0 ? "/" : path.substr(0, nSlash);
    struct stat st {};
    return platform::sys::Stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

BOOL Succeed() {
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace

// Example: read and write access with CREATE_ALWAYS gives O_RDWR, O_CREAT and O_TRUNC; the file is
// opened with O_RDWR, O_CREAT and O_NONBLOCK and truncated after the lock. A creation value other
// than the five constants fails before the path is looked at.
HFILE CreateFile(const std::string& path, DWORD dwAccess, DWORD dwShare, DWORD dwCreation, DWORD dwFlags) {
    int nFlags = 0;
    const bool bRead = (dwAccess & GENERIC_READ) != 0;
    const bool bWrite = (dwAccess & GENERIC_WRITE) != 0;
    nFlags |= bRead && bWrite ? O_RDWR : bWrite ? O_WRONLY : O_RDONLY;
    switch (dwCreation) {
        case CREATE_NEW:
            nFlags |= O_CREAT | O_EXCL;
            break;
        case CREATE_ALWAYS:
            nFlags |= O_CREAT | O_TRUNC;
            break;
        case OPEN_EXISTING:
            break;
        case OPEN_ALWAYS:
            nFlags |= O_CREAT;
            break;
        case TRUNCATE_EXISTING:
            nFlags |= O_TRUNC;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return HFILE_INVALID;
    }
    // An empty path is reported like a missing folder.
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return HFILE_INVALID;
    }
    // Truncation waits until the share lock is granted, so that a refused
    // open never destroys the data of the handle that holds the file.
    const bool bTruncate = (nFlags & O_TRUNC) != 0;
    // Without blocking: a FIFO without a writer would hold the open forever.
    const HFILE fd = platform::sys::Open(path.c_str(), (nFlags & ~O_TRUNC) | O_NONBLOCK, 0666);
    if (fd < 0) {
        FailErrno();
        // errno still holds the open's failure here; ENOENT becomes ERROR_PATH_NOT_FOUND when the
        // parent folder itself is missing.
        if (errno == ENOENT && !ParentExists(path)) SetLastError(ERROR_PATH_NOT_FOUND);
        return HFILE_INVALID;
    }
    // Only regular files: a folder, a device or a pipe is no file to read
    // or write as one (and O_NONBLOCK changes nothing for a regular file).
    struct stat st {};
    // When fstat fails the descriptor is kept as if it were a regular file.
    if (platform::sys::FStat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        platform::sys::Close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return HFILE_INVALID;
    }
    // Any share bit gives a shared lock, and only sharing nothing takes the exclusive one, so two
    // opens with FILE_SHARE_READ coexist even when both write.
    const bool bExclusive = (dwShare & (FILE_SHARE_READ | FILE_SHARE_WRITE)) == 0;
    if (platform::sys::Flock(fd, (bExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting for its
        // holder.
        if (errno == EWOULDBLOCK) {
            platform::sys::Close(fd);
            SetLastError(ERROR_SHARING_VIOLATION);
            return HFILE_INVALID;
        }
        // File systems without flock: sharing is advisory, go on unlocked.
    }
    if (bTruncate && platform::sys::FTruncate(fd, 0) != 0) {
        // errno is saved before Close, which could overwrite it.
        const int nErrno = errno;
        platform::sys::Close(fd);
        SetLastError(ErrorFromErrno(nErrno));
        return HFILE_INVALID;
    }
    if ((dwFlags & FILE_FLAG_DELETE_ON_CLOSE) != 0) {
        std::lock_guard<std::mutex> lock(g_deleteMutex);
        // Keyed by descriptor number, so only the close of this very handle removes the file.
        DeleteOnClose()[fd] = path;
    }
    SetLastError(ERROR_SUCCESS);
    return fd;
}

BOOL CloseFile(HFILE hFile) {
    // Rejected before any system call, so closing HFILE_INVALID reports an invalid handle.
    if (hFile < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::string deletePath;
    {
        std::lock_guard<std::mutex> lock(g_deleteMutex);
        auto it = DeleteOnClose().find(hFile);
        if (it != DeleteOnClose().end()) {
            // The path is taken out under the lock and unlinked after the lock is released.
            deletePath = std::move(it->second);
            DeleteOnClose().erase(it);
        }
    }
    // Unlink before the descriptor number can be reused by another open.
    if (!deletePath.empty()) platform::sys::Unlink(deletePath.c_str());
    if (platform::sys::Close(hFile) != 0) return FailErrno();
    return Succeed();
}

BOOL ReadFile(HFILE hFile, void* pBuf, DWORD nCount, DWORD* pnRead) {
    if (pnRead != nullptr) *pnRead = 0;
    // Fewer bytes than asked only at the end of the file; an error reports nothing read.
    const ssize_t n = platform::sys::ReadFull(hFile, pBuf, nCount);
    if (n < 0) return FailErrno();
    if (pnRead != nullptr) *pnRead = static_cast<DWORD>(n);
    return Succeed();
}

BOOL WriteFile(HFILE hFile, const void* pBuf, DWORD nCount, DWORD* pnWritten) {
    if (pnWritten != nullptr) *pnWritten = 0;
    // Cleared so that a short write which set no errno is reported as a full disk rather than with
    // an old code.
    errno = 0;
    const ssize_t n = platform::sys::WriteFull(hFile, pBuf, nCount);
    if (n < 0) return FailErrno();
    if (pnWritten != nullptr) *pnWritten = static_cast<DWORD>(n);
    if (static_cast<DWORD>(n) < nCount) {
        // A short write: the reason of the call that stopped it.
        SetLastError(errno != 0 ? ErrorFromErrno(errno) : ERROR_DISK_FULL);
        return FALSE;
    }
    return Succeed();
}

// Reads stop at the end of the file: with 1000 bytes, 100 asked at offset 950 return 50. An error
// after some bytes ends with success and the partial count; only an error on the first read fails
// the call.
BOOL ReadFileAt(HFILE hFile, void* pBuf, DWORD nCount, ULONGLONG nOffset, DWORD* pnRead) {
    if (pnRead != nullptr) *pnRead = 0;
    auto* p = static_cast<char*>(pBuf);
    DWORD nDone = 0;
    while (nDone < nCount) {
        const ssize_t n = platform::sys::PRead(hFile, p + nDone, nCount - nDone, static_cast<off_t>(nOffset + nDone));
        if (n < 0) {
            if (nDone == 0) return FailErrno();
            break;
        }
        if (n == 0) break;
        nDone += static_cast<DWORD>(n);
    }
    if (pnRead != nullptr) *pnRead = nDone;
    return Succeed();
}

// Unlike ReadFileAt, any error fails the call, yet the count already written is still reported.
BOOL WriteFileAt(HFILE hFile, const void* pBuf, DWORD nCount, ULONGLONG nOffset, DWORD* pnWritten) {
    if (pnWritten != nullptr) *pnWritten = 0;
    const auto* p = static_cast<const char*>(pBuf);
    DWORD nDone = 0;
    while (nDone < nCount) {
        const ssize_t n = platform::sys::PWrite(hFile, p + nDone, nCount - nDone, static_cast<off_t>(nOffset + nDone));
        if (n < 0) {
            if (pnWritten != nullptr) *pnWritten = nDone;
            return FailErrno();
        }
        nDone += static_cast<DWORD>(n);
    }
    if (pnWritten != nullptr) *pnWritten = nDone;
    return Succeed();
}

BOOL SetFilePointerEx(HFILE hFile, LONGLONG nDistance, ULONGLONG* pnNewPos, DWORD dwMethod) {
    int nWhence = SEEK_SET;
    switch (dwMethod) {
        case FILE_BEGIN:
            nWhence = SEEK_SET;
            break;
        case FILE_CURRENT:
            nWhence = SEEK_CUR;
            break;
        case FILE_END:
            nWhence = SEEK_END;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
    }
    // On failure lseek leaves the position where it was.
    const off_t pos = platform::sys::LSeek(hFile, static_cast<off_t>(nDistance), nWhence);
    if (pos < 0) {
        // The origin is always valid here, so EINVAL means a target before 0.
        if (errno == EINVAL) {
            SetLastError(ERROR_NEGATIVE_SEEK);
            return FALSE;
        }
        return FailErrno();
    }
    if (pnNewPos != nullptr) *pnNewPos = static_cast<ULONGLONG>(pos);
    return Succeed();
}

// Cuts or extends the file to the current position: at position 4096 a 10000-byte file keeps 4096
// bytes.
BOOL SetEndOfFile(HFILE hFile) {
    const off_t pos = platform::sys::LSeek(hFile, 0, SEEK_CUR);
    if (pos < 0) return FailErrno();
    if (platform::sys::FTruncate(hFile, pos) != 0) return FailErrno();
    return Succeed();
}

// The size of the open file, whatever the handle's position.
BOOL GetFileSizeEx(HFILE hFile, ULONGLONG* pnSize) {
    struct stat st {};
    if (platform::sys::FStat(hFile, &st) != 0) return FailErrno();
    if (pnSize != nullptr) *pnSize = static_cast<ULONGLONG>(st.st_size);
    return Succeed();
}

BOOL FlushFileBuffers(HFILE hFile) {
    // fdatasync writes the data and the metadata needed to read it back, but not, for example,
    // access times.
    if (platform::sys::FDataSync(hFile) != 0) return FailErrno();
    return Succeed();
}

BOOL StartFileWriteBack(HFILE hFile, ULONGLONG nOffset, ULONGLONG nCount) {
    if (platform::sys::SyncFileRange(hFile, static_cast<off_t>(nOffset), static_cast<off_t>(nCount)) == 0) {
        return Succeed();
    }
    // Only a head start: where the call does not apply, the flush does it all.
    if (errno == ENOSYS || errno == EINVAL || errno == ESPIPE) return Succeed();
    // Other errors, such as I/O errors, are reported.
    return FailErrno();
}

BOOL MoveFileEx(const std::string& from, const std::string& to, DWORD dwFlags) {
    if ((dwFlags & MOVEFILE_REPLACE_EXISTING) == 0) {
        struct stat st {};
        // lstat, so a symbolic link at the target counts as existing even when it points nowhere.
        if (platform::sys::LStat(to.c_str(), &st) == 0) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
    }
    if (platform::sys::Rename(from.c_str(), to.c_str()) != 0) return FailErrno();
    return Succeed();
}

// Without flags an existing target fails with ERROR_ALREADY_EXISTS.
BOOL MoveFile(const std::string& from, const std::string& to) { return MoveFileEx(from, to, 0); }

BOOL DeleteFile(const std::string& path) {
    // Removes the name only; handles already open keep reading and writing the file.
    if (platform::sys::Unlink(path.c_str()) != 0) return FailErrno();
    return Succeed();
}
