#include "platform/named/Semaphore.h"

#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/base/ErrorCodes.h"
#include "platform/named/NamedObject.h"
#include "platform/base/Syscalls.h"

namespace {

using Clock = std::chrono::steady_clock;

class CSemaphoreObject final : public platform::CKernelObject {
public:
    explicit CSemaphoreObject(int fd) : m_fd(fd) {}
    ~CSemaphoreObject() override { platform::sys::Close(m_fd); }  // also drops a lock still held

    DWORD Wait(DWORD dwMilliseconds);
    BOOL Release();

private:
    bool TryLockUntil(Clock::time_point deadline);

    const int m_fd;
    // flock does not exclude two threads that share one descriptor, so the
    // threads of this handle first queue here.
    std::mutex m_mutex;
    std::condition_variable m_cvFree;
    bool m_bTaken = false;
};

bool CSemaphoreObject::TryLockUntil(Clock::time_point deadline) {
    // flock has no time limit: poll, backing off from 0.2 ms to 10 ms.
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        if (platform::sys::Flock(m_fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK) return false;
        const auto now = Clock::now();
        if (now >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
    }
}

DWORD CSemaphoreObject::Wait(DWORD dwMilliseconds) {
    const bool bInfinite = dwMilliseconds == INFINITE;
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
    if (bLocked) return WAIT_OBJECT_0;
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
    if (platform::sys::Flock(m_fd, LOCK_UN) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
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
    if (lReleaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (lReleaseCount > 1) {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    if (!pSemaphore->Release()) return FALSE;
    if (plPreviousCount != nullptr) *plPreviousCount = 0;
    return TRUE;
}
