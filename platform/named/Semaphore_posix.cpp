/*
 * Implements named semaphores as a flock on a "sem." file from OpenNamedObject, one descriptor per
 * handle. A wait has two stages: the threads of one handle first queue on m_bTaken under a mutex
 * and condition variable, then the winner takes the exclusive flock, blocking or polling until the
 * deadline. Release drops the flock, then clears m_bTaken and wakes the next queued thread. Under
 * ThreadSanitizer, CLockWitness marks each acquire and release on one address per file.
 */
#include "platform/named/Semaphore.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/base/ErrorCodes.h"
#include "platform/named/NamedObject.h"
#include "platform/base/Syscalls.h"

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* pAddr);
extern "C" void __tsan_release(void* pAddr);
#endif

namespace {

using Clock = std::chrono::steady_clock;

// ThreadSanitizer does not see a file lock as a lock. Two handles of one
// named semaphore in one process (a test playing the driver on a thread)
// exclude each other through the file; this tells it so, with one address
// per file.
class CLockWitness {
public:
    // One char per device and inode, so two handles of one file share an address; entries are
    // never erased and map nodes never move, so the address stays valid.
    explicit CLockWitness(int fd) {
#if defined(__SANITIZE_THREAD__)
        struct stat st {};
        if (::fstat(fd, &st) != 0) return;
        static std::mutex s_mutex;
        static std::map<std::pair<dev_t, ino_t>, char> s_files;
        std::lock_guard lock(s_mutex);
        m_pAddr = &s_files[{st.st_dev, st.st_ino}];
#else
        (void)fd;
#endif
    }
    void Acquired() const {
#if defined(__SANITIZE_THREAD__)
        if (m_pAddr != nullptr) __tsan_acquire(m_pAddr);
#endif
    }
    void Releasing() const {
#if defined(__SANITIZE_THREAD__)
        if (m_pAddr != nullptr) __tsan_release(m_pAddr);
#endif
    }

private:
    [[maybe_unused]] char* m_pAddr = nullptr;
};

class CSemaphoreObject final : public platform::CKernelObject {
public:
    explicit CSemaphoreObject(int fd) : m_fd(fd), m_witness(fd) {}
    ~CSemaphoreObject() override { platform::sys::Close(m_fd); }  // also drops a lock still held

    DWORD Wait(DWORD dwMilliseconds);
    BOOL Release();

private:
    bool TryLockUntil(Clock::time_point deadline);

    const int m_fd;
    const CLockWitness m_witness;
    // flock does not exclude two threads that share one descriptor, so the
    // threads of this handle first queue here.
    std::mutex m_mutex;
    std::condition_variable m_cvFree;
    // Set by a thread's claim in Wait until Release or a failed lock clears it; Release refuses
    // while it is clear.
    bool m_bTaken = false;
};

bool CSemaphoreObject::TryLockUntil(Clock::time_point deadline) {
    // flock has no time limit: poll, backing off from 0.2 ms to 10 ms.
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        // EWOULDBLOCK means another holder has it; any other error ends the attempt.
        if (platform::sys::Flock(m_fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK) return false;
        const auto now = Clock::now();
        if (now >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        // Clipped to the time left, so the deadline is not overshot.
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        // Pauses run 200, 400, 800, 1600, 3200 and 6400 µs, then 10 ms each.
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
    }
}

DWORD CSemaphoreObject::Wait(DWORD dwMilliseconds) {
    const bool bInfinite = dwMilliseconds == INFINITE;
    // One deadline covers both stages: of 100 ms, 30 spent queueing leave 70 for the file. With 0,
    // a free claim is still taken and TryLockUntil tries once.
    const auto deadline = Clock::now() + std::chrono::milliseconds(bInfinite ? 0 : dwMilliseconds);
    {
        std::unique_lock lock(m_mutex);
        if (bInfinite) {
            m_cvFree.wait(lock, [this] { return !m_bTaken; });
        } else if (!m_cvFree.wait_until(lock, deadline, [this] { return !m_bTaken; })) {
            return WAIT_TIMEOUT;
        }
        m_bTaken = true;
    }
    const bool bLocked = bInfinite ? platform::sys::Flock(m_fd, LOCK_EX) == 0 : TryLockUntil(deadline);
    if (bLocked) {
        m_witness.Acquired();
        return WAIT_OBJECT_0;
    }
    // errno is saved before locking and notifying can change it.
    const int nErrno = errno;
    {
        std::lock_guard lock(m_mutex);
        m_bTaken = false;
    }
    m_cvFree.notify_one();
    if (nErrno == EWOULDBLOCK) return WAIT_TIMEOUT;
    SetLastError(ErrorFromErrno(nErrno));
    return WAIT_FAILED;
}

BOOL CSemaphoreObject::Release() {
    std::lock_guard lock(m_mutex);
    if (!m_bTaken) {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    // Marked before the unlock, so ThreadSanitizer orders this release before the next holder's
    // acquire.
    m_witness.Releasing();
    if (platform::sys::Flock(m_fd, LOCK_UN) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    // Cleared only after a successful unlock; on failure this handle still counts as holding.
    m_bTaken = false;
    m_cvFree.notify_one();
    return TRUE;
}

}  // namespace

HANDLE CreateSemaphore(LONG lInitialCount, LONG lMaximumCount, const char* pszName) {
    if (lInitialCount != 1 || lMaximumCount != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool bExisted = false;
    // Nothing to initialize: only the file's lock matters, never its contents.
    const int fd = platform::OpenNamedObject("sem.", pszName, [](int) { return true; }, bExisted);
    if (fd < 0) return nullptr;
    HANDLE hSemaphore = platform::OpenHandle(std::make_shared<CSemaphoreObject>(fd));
    SetLastError(bExisted ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return hSemaphore;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    const auto pSemaphore = platform::LookupHandleAs<CSemaphoreObject>(hHandle);
    if (!pSemaphore) return WAIT_FAILED;
    return pSemaphore->Wait(dwMilliseconds);
}

BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LONG* plPreviousCount) {
    const auto pSemaphore = platform::LookupHandleAs<CSemaphoreObject>(hSemaphore);
    if (!pSemaphore) return FALSE;
    // Zero or negative counts are invalid; more than 1 would exceed the maximum of 1.
    if (lReleaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (lReleaseCount > 1) {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    if (!pSemaphore->Release()) return FALSE;
    // Only a taken semaphore is released, so the previous count is 0.
    if (plPreviousCount != nullptr) *plPreviousCount = 0;
    return TRUE;
}
