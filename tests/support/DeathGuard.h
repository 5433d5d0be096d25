// Helpers for the tests' private servers. CDeathGuard: a forked guard that
// ends a server when the test process dies before its destructor runs (a
// watchdog, a crash); it waits on a pipe whose other end only this process
// holds, and signals the target once that end closes.
#pragma once

#include <sys/types.h>

#include <string>

namespace vxtest {

// Whether a program of that name is found on PATH (a server a test needs).
bool OnPath(const std::string& strProgram);

class CDeathGuard {
public:
    CDeathGuard() = default;
    ~CDeathGuard();  // Release()
    CDeathGuard(const CDeathGuard&) = delete;
    CDeathGuard& operator=(const CDeathGuard&) = delete;

    // target as for kill(2): a process, or -pgid for a process group.
    void Start(pid_t target, int nSignal);
    // The test ends normally: the guard goes without signalling anything
    // that is still running (call it after stopping the server).
    void Release();

private:
    pid_t m_guard = -1;
    int m_fd = -1;
};

}  // namespace vxtest
