#include "platform/named/NamedObject.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/ErrorCodes.h"
#include "platform/named/RuntimeDir.h"
#include "platform/base/Syscalls.h"

namespace platform {
namespace {

// Record locks on an open file description are released by the kernel when
// its last descriptor closes, also on a crash. They leave flock free for the
// semaphores, which hold their lock file with it.
int LockByte(int fd, off_t nByte, short nType, bool bWait) {
    struct flock lock {};
    lock.l_type = nType;
    lock.l_whence = SEEK_SET;
    lock.l_start = nByte;
    lock.l_len = 1;
    return sys::FcntlLock(fd, bWait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
}

// Every holder keeps a shared lock on byte 0; an exclusive one succeeds only
// for the sole holder.
int LockPresence(int fd, short nType, bool bWait) { return LockByte(fd, 0, nType, bWait); }

// Byte 1 serializes openers.
int LockOpening(int fd, short nType) { return LockByte(fd, 1, nType, true); }

int FailWith(int fd, DWORD dwError) {
    if (fd >= 0) sys::Close(fd);
    SetLastError(dwError);
    return -1;
}

}  // namespace

bool IsValidObjectName(const char* pszName) {
    if (pszName == nullptr) return false;
    const size_t nLen = std::strlen(pszName);
    if (nLen == 0 || nLen > 200) return false;
    for (size_t i = 0; i < nLen; ++i) {
        const auto c = static_cast<unsigned char>(pszName[i]);
        if (c == '/' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

int OpenNamedObject(const char* pszPrefix, const char* pszName, const std::function<bool(int fd)>& initialize,
                    bool& bExisted) {
    if (!IsValidObjectName(pszName)) return FailWith(-1, ERROR_INVALID_NAME);
    std::string dir;
    if (!GetRuntimeDir(dir)) return -1;
    const std::string path = dir + "/" + pszPrefix + pszName;

    const int fd = sys::Open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (fd < 0) return FailWith(-1, ErrorFromErrno(errno));
    struct stat st {};
    if (sys::FStat(fd, &st) != 0) return FailWith(fd, ErrorFromErrno(errno));
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return FailWith(fd, ERROR_ACCESS_DENIED);

    // Openers queue here while a first holder initializes, so none
    // of them can see half-reset contents.
    if (LockOpening(fd, F_WRLCK) != 0) return FailWith(fd, ErrorFromErrno(errno));
    bool bOk = true;
    DWORD dwError = ERROR_SUCCESS;
    if (LockPresence(fd, F_WRLCK, false) == 0) {
        bExisted = false;
        if (!initialize(fd)) {
            bOk = false;
            dwError = GetLastError();
        }
        // Turning our exclusive record lock into a shared one is atomic.
        if (bOk && LockPresence(fd, F_RDLCK, true) != 0) {
            bOk = false;
            dwError = ErrorFromErrno(errno);
        }
    } else if (errno == EAGAIN || errno == EACCES) {
        bExisted = true;
        if (LockPresence(fd, F_RDLCK, true) != 0) {
            bOk = false;
            dwError = ErrorFromErrno(errno);
        }
    } else {
        bOk = false;
        dwError = ErrorFromErrno(errno);
    }
    LockOpening(fd, F_UNLCK);
    if (!bOk) return FailWith(fd, dwError);
    return fd;
}

}  // namespace platform
