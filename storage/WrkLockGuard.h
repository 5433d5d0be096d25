// Holds the work file's lock for a scope. Left by an exception while it
// holds the lock, it marks the work file failed before releasing it: the
// lists or the files may be half changed.
#pragma once

#include <exception>

#include "storage/WrkFile.h"

class CWrkLockGuard {
public:
    explicit CWrkLockGuard(WrkFile& wf) : m_wf(wf), m_nUncaught(std::uncaught_exceptions()) { Lock(); }
    ~CWrkLockGuard() {
        if (!m_bLocked) return;
        if (std::uncaught_exceptions() > m_nUncaught) m_wf.m_bFailed.store(true);
        m_wf.m_lock.unlock();
    }
    CWrkLockGuard(const CWrkLockGuard&) = delete;
    CWrkLockGuard& operator=(const CWrkLockGuard&) = delete;

    void Lock() {
        m_wf.m_lock.lock();
        m_bLocked = true;
    }
    void Unlock() {
        m_bLocked = false;
        m_wf.m_lock.unlock();
    }

private:
    WrkFile& m_wf;
    int m_nUncaught;
    bool m_bLocked = false;
};
