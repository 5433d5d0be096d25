#include "platform/files/SafeReplace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/base/ErrorCodes.h"
#include "platform/base/Syscalls.h"
#include "platform/files/Path.h"

namespace {

// Named temporary files that SIGINT and SIGTERM remove before the program
// ends. The handler reads only slots whose bArmed is set, and a path is
// written before its slot is armed, so it never sees half a name.
struct CleanupSlot {
    std::atomic<bool> bClaimed{false};
    std::atomic<bool> bArmed{false};
    char szPath[4096];
};
constexpr int kCleanupSlots = 64;
CleanupSlot g_cleanup[kCleanupSlots];

extern "C" void RemoveTempsAndEnd(int nSignal) {
    for (CleanupSlot& slot : g_cleanup) {
        if (slot.bArmed.load(std::memory_order_acquire)) ::unlink(slot.szPath);
    }
    // The handler was installed with SA_RESETHAND: the signal, raised again,
    // ends the program as it would have without us.
    ::raise(nSignal);
}

// Installs the handler for the signals that still have their default
// action; a program with handlers of its own keeps them.
void InstallCleanupHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int nSignal : {SIGINT, SIGTERM}) {
            struct sigaction old {};
            if (::sigaction(nSignal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
            struct sigaction action {};
            action.sa_handler = RemoveTempsAndEnd;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESETHAND;
            ::sigaction(nSignal, &action, nullptr);
        }
    });
}

// A slot holding path, or -1 when all are taken or the path is too long
// (the file is then only removed by Abort).
int ArmCleanup(const std::string& path) {
    if (path.size() >= sizeof g_cleanup[0].szPath) return -1;
    InstallCleanupHandler();
    for (int i = 0; i < kCleanupSlots; ++i) {
        bool bFree = false;
        if (!g_cleanup[i].bClaimed.compare_exchange_strong(bFree, true)) continue;
        std::memcpy(g_cleanup[i].szPath, path.c_str(), path.size() + 1);
        g_cleanup[i].bArmed.store(true, std::memory_order_release);
        return i;
    }
    return -1;
}

void DisarmCleanup(int& nSlot) {
    if (nSlot < 0) return;
    g_cleanup[nSlot].bArmed.store(false, std::memory_order_release);
    g_cleanup[nSlot].bClaimed.store(false, std::memory_order_release);
    nSlot = -1;
}

// "VXtmp" and eight hex digits: unique enough that leftovers of other
// programs or of crashed runs never make the name run out.
std::string TempName() {
    static std::atomic<unsigned> s_nCounter{0};
    unsigned long long n = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    n ^= static_cast<unsigned long long>(::getpid()) << 32;
    n += 0x9E3779B97F4A7C15ULL * (s_nCounter.fetch_add(1) + 1);
    n ^= n >> 29;
    n *= 0xBF58476D1CE4E5B9ULL;
    n ^= n >> 32;
    char szName[32];
    std::snprintf(szName, sizeof szName, "VXtmp%08x.tmp", static_cast<unsigned>(n));
    return szName;
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Links followed before a chain counts as a loop.
constexpr int kMaxLinks = 40;

// The final target of path when it is a symbolic link (a dangling one's
// name too), else path; empty with errno set when the chain cannot be
// followed.
std::string FollowLinks(std::string path) {
    for (int n = 0; n < kMaxLinks; ++n) {
        struct stat st {};
        if (platform::sys::LStat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char szLink[4096];
        const long nLength = platform::sys::ReadLink(path.c_str(), szLink, sizeof szLink - 1);
        if (nLength < 0) return {};
        szLink[nLength] = '\0';
        const std::string link = szLink;
        path = link[0] == '/' ? link : path.substr(0, path.rfind('/') + 1) + link;
    }
    errno = ELOOP;
    return {};
}

// The replaced file's permissions without the set-id bits, which a copy
// must not gain.
constexpr mode_t kKeptModeBits = 01777;

}  // namespace

CSafeReplace::~CSafeReplace() { Abort(); }

std::string CSafeReplace::DescribeFiles() const { return m_target + " (temporary file " + m_tempPath + ")"; }

std::string CSafeReplace::ErrorText() const {
    if (!m_why.empty()) return m_why + ".";
    return "Cannot write " + DescribeFiles() + ": " + FormatMessage(m_dwError); }

BOOL CSafeReplace::Fail(DWORD dwError) {
    m_dwError = dwError;
    SetLastError(dwError);
    return FALSE;
}

void CSafeReplace::CloseAll() {
    if (m_fd != HFILE_INVALID) platform::sys::Close(m_fd);
    if (m_fdDir >= 0) platform::sys::Close(m_fdDir);
    m_fd = HFILE_INVALID;
    m_fdDir = -1;
    DisarmCleanup(m_nCleanupSlot);
}

void CSafeReplace::Abort() {
    if (m_bNamedOnDisk) platform::sys::Unlink(m_tempPath.c_str());
    m_bNamedOnDisk = false;
    CloseAll();
}

BOOL CSafeReplace::CheckTarget(const std::string& target, std::string* pResolved, std::string* pWhy) {
    const auto refuse = [&](DWORD dwError, const std::string& why) {
        *pWhy = why;
        SetLastError(dwError);
        return FALSE;
    };
    const std::string full = GetFullPathName(target);
    struct stat st {};
    if (!target.empty() && target.back() == '/') {
        if (platform::sys::Stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            return refuse(ERROR_DIRECTORY, target + " is a folder, not a file name");
        }
        return refuse(ERROR_INVALID_NAME, target + " ends with '/': it names no file");
    }
    const std::string resolved = full.empty() ? full : FollowLinks(full);
    if (resolved.empty()) return refuse(ErrorFromErrno(errno ? errno : EINVAL), "Cannot follow " + target);
    const std::size_t nSlash = resolved.rfind('/');
    if (nSlash == std::string::npos || nSlash + 1 == resolved.size()) {
        return refuse(ERROR_INVALID_NAME, target + " names no file");
    }
    const std::string folder = nSlash == 0 ? "/" : resolved.substr(0, nSlash);
    struct stat dir {};
    if (platform::sys::Stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) {
        return refuse(ERROR_PATH_NOT_FOUND, "The folder " + folder + " does not exist");
    }
    if (platform::sys::Access(folder.c_str(), W_OK | X_OK) != 0) {
        return refuse(ERROR_ACCESS_DENIED, "The folder " + folder + " cannot be written in");
    }
    if (platform::sys::Stat(resolved.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return refuse(ERROR_DIRECTORY, target + " is a folder, not a file name");
        if (!S_ISREG(st.st_mode)) {
            return refuse(ERROR_ACCESS_DENIED, target + " is not a regular file (a FIFO, device or socket)");
        }
        // The owner's write bit counts even where privileges would pass over
        // it: a file made read-only is not replaced.
        const bool bMayWrite = st.st_uid == ::geteuid() ? (st.st_mode & S_IWUSR) != 0
                                                        : platform::sys::Access(resolved.c_str(), W_OK) == 0;
        if (!bMayWrite) return refuse(ERROR_ACCESS_DENIED, target + " is read-only");
    }
    *pResolved = resolved;
    return TRUE;
}

BOOL CSafeReplace::Begin(const std::string& target) {
    Abort();
    m_target = target;
    m_bUnnamed = false;
    m_dwError = ERROR_SUCCESS;
    m_tempPath.clear();
    m_why.clear();
    if (!CheckTarget(target, &m_targetFull, &m_why)) return Fail(GetLastError());
    const std::size_t nSlash = m_targetFull.rfind('/');
    m_folder = nSlash == 0 ? "/" : m_targetFull.substr(0, nSlash);
    m_tempPath = m_targetFull.substr(0, nSlash + 1) + TempName();

    struct stat old {};
    const bool bReplacing = platform::sys::Stat(m_targetFull.c_str(), &old) == 0;
    m_fdDir = platform::sys::Open(m_folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (m_fdDir < 0) return Fail(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));

    // A private file's contents are private from the first byte on.
    const mode_t mode = bReplacing ? (old.st_mode & 0777) : 0666;
    m_fd = platform::sys::OpenAt(m_fdDir, ".", O_TMPFILE | O_RDWR, mode);
    if (m_fd >= 0) {
        m_bUnnamed = true;
    } else if (errno == EOPNOTSUPP || errno == EISDIR) {
        // No unnamed files here (EISDIR: a kernel that reads O_TMPFILE as
        // O_DIRECTORY): a unique name, removed again on abort and on the
        // signals that end a program.
        for (int nTry = 0; nTry < 100 && m_fd < 0; ++nTry) {
            if (nTry > 0) m_tempPath = m_targetFull.substr(0, nSlash + 1) + TempName();
            m_nCleanupSlot = ArmCleanup(m_tempPath);
            m_fd = platform::sys::OpenAt(m_fdDir, BaseName(m_tempPath).c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW, mode);
            if (m_fd < 0) {
                const int nErrno = errno;
                DisarmCleanup(m_nCleanupSlot);
                errno = nErrno;
                if (nErrno != EEXIST) break;
            }
        }
        m_bNamedOnDisk = m_fd >= 0;
    }
    if (m_fd < 0) {
        const DWORD dwError = ErrorFromErrno(errno);
        CloseAll();
        return Fail(dwError);
    }
    if (bReplacing) {
        // The umask applies to new files only: the replaced file's
        // permissions are kept as they were. Owner and group are kept where
        // the system lets us (the group when we are one of its members).
        platform::sys::FChmod(m_fd, old.st_mode & kKeptModeBits);
        if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
            platform::sys::FChown(m_fd, old.st_uid, old.st_gid) != 0) {
            platform::sys::FChown(m_fd, static_cast<uid_t>(-1), old.st_gid);
        }
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL CSafeReplace::Write(const void* pBuf, DWORD nCount) {
    if (m_fd == HFILE_INVALID) return Fail(ERROR_INVALID_HANDLE);
    DWORD nWritten = 0;
    if (!WriteFile(m_fd, pBuf, nCount, &nWritten)) return Fail(GetLastError());
    return TRUE;
}

BOOL CSafeReplace::Commit() {
    if (m_fd == HFILE_INVALID) return Fail(ERROR_INVALID_HANDLE);
    const auto failAndAbort = [this](int nErrno) {
        const DWORD dwError = ErrorFromErrno(nErrno);
        Abort();
        return Fail(dwError);
    };
    if (platform::sys::FDataSync(m_fd) != 0) return failAndAbort(errno);
    if (m_bUnnamed) {
        // Linking by descriptor through /proc needs no privilege, unlike
        // AT_EMPTY_PATH; the name is unique, so a clash only means another
        // try.
        const std::string procPath = "/proc/self/fd/" + std::to_string(m_fd);
        const std::string prefix = m_tempPath.substr(0, m_tempPath.rfind('/') + 1);
        for (int nTry = 0; nTry < 100 && !m_bNamedOnDisk; ++nTry) {
            if (nTry > 0) m_tempPath = prefix + TempName();
            m_nCleanupSlot = ArmCleanup(m_tempPath);
            if (platform::sys::LinkAt(AT_FDCWD, procPath.c_str(), m_fdDir, BaseName(m_tempPath).c_str(),
                                      AT_SYMLINK_FOLLOW) == 0) {
                m_bNamedOnDisk = true;
                break;
            }
            const int nErrno = errno;
            DisarmCleanup(m_nCleanupSlot);
            if (nErrno != EEXIST) return failAndAbort(nErrno);
        }
        if (!m_bNamedOnDisk) return failAndAbort(EEXIST);
    }
    if (platform::sys::Rename(m_tempPath.c_str(), m_targetFull.c_str()) != 0) return failAndAbort(errno);
    m_bNamedOnDisk = false;
    DisarmCleanup(m_nCleanupSlot);
    // The rename is durable only once the folder is on disk too.
    const bool bFolderSynced = platform::sys::FSync(m_fdDir) == 0;
    const int nErrno = errno;
    CloseAll();
    if (!bFolderSynced) return Fail(ErrorFromErrno(nErrno));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
