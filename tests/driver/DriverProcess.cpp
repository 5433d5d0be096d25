/*
 * Runs the driver binary as a child process for the tests and runs one-off driver commands. The
 * constructor builds the argument and environment vectors, then forks. The child sends standard
 * error to the error file and standard input and output to /dev/null before it execs. Signal, Wait
 * and the destructor all act on the stored pid; Wait clears it once the child is reaped.
 */
#include "tests/driver/DriverProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/process/Process.h"
#include "tests/support/ProcessFind.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace vxtest {

std::string DriverPath() { return VX_DRIVER_PATH; }

DriverProcess::DriverProcess(const std::vector<std::string>& args, const std::string& errorFile,
                             const std::vector<std::string>& extraEnv)
    : m_errorFile(errorFile) {
    std::string path = DriverPath();
    // argv and envp point into path, args and env, which stay alive until execve in the child, so
    // both are built before fork.
    std::vector<char*> argv{path.data()};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** p = environ; *p; ++p) env.emplace_back(*p);
    for (const std::string& e : extraEnv) env.push_back(e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
        // A test that a watchdog ends takes its driver along.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int fd = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // If the file cannot be opened, the child keeps the test's own standard error.
        if (fd >= 0) ::dup2(fd, 2);
        const int fdNull = ::open("/dev/null", O_RDWR);
        ::dup2(fdNull, 0);
        ::dup2(fdNull, 1);
        ::execve(path.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    // A failed fork leaves m_pid negative, so Signal, Wait and the destructor then do nothing.
    if (m_pid < 0) ADD_FAILURE() << "fork failed";
}

DriverProcess::~DriverProcess() {
    // Wait sets m_pid to -1 after reaping, so this only kills a child that was never reaped.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int nStatus = 0;
        ::waitpid(m_pid, &nStatus, 0);
    }
}

void DriverProcess::Signal(int nSignal) {
    if (m_pid > 0) ::kill(m_pid, nSignal);
}

int DriverProcess::Wait(int nTimeoutMs) {
    if (m_pid <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        int nStatus = 0;
        if (::waitpid(m_pid, &nStatus, WNOHANG) == m_pid) {
            m_pid = -1;
            if (WIFEXITED(nStatus)) return WEXITSTATUS(nStatus);
            // A child ended by SIGTERM (15) gives 143.
            return 128 + WTERMSIG(nStatus);
        }
        // On timeout m_pid is kept, so the destructor still kills and reaps the child.
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string DriverProcess::Errors() const { return ReadFileBytes(m_errorFile); }

int RunDriverCommand(const std::vector<std::string>& args, std::string* pOutput, int nTimeoutMs) {
    std::vector<std::string> argv{DriverPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    int nExit = -1;
    std::string out, err, errorText;
    if (!platform::RunProcess(argv, nTimeoutMs, nExit, &out, &err, errorText)) {
        ADD_FAILURE() << errorText;
        return -1;
    }
    // Standard output comes first, then standard error; on a failed run *pOutput is left
    // untouched.
    if (pOutput) *pOutput = out + err;
    return nExit;
}

pid_t ChildNamed(pid_t parent, const std::string& comm) { return FindProcess(comm, parent, 0); }

}  // namespace vxtest
