/*
 * Starts a program with its standard input and output on two pipes and talks to it in lines, with
 * a deadline on each wait. ReadLine splits what arrives at newlines and keeps any rest in m_buffer
 * for the next call, and Expect builds on it. Wait reaps the process and clears m_pid, so the
 * destructor does not signal a pid that may have been reused.
 */
#include "tests/platform/ChildProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace vxtest {

std::string HelperPath() {
    const char* pszDir = std::getenv("VX_TEST_BIN_DIR");
    return std::string(pszDir != nullptr ? pszDir : ".") + "/vx_platform_helper";
}

ChildProcess::ChildProcess(const std::vector<std::string>& args) : ChildProcess(HelperPath(), args) {}

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& args) {
    int toChild[2];
    int fromChild[2];
    // Both pipes close on exec. In the child, dup2 makes new descriptors 0 and 1 without that
    // flag, so the program keeps only those.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    m_pid = ::fork();
    // In the child, exit status 127 reports that execv failed. _exit skips the parent's exit
    // handlers and stream flushing.
    if (m_pid == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // Because the child's ends are closed here, a read sees end of file once the child exits.
    m_fdIn = toChild[1];
    m_fdOut = fromChild[0];
    if (m_pid < 0) ADD_FAILURE() << "fork failed";
}

ChildProcess::~ChildProcess() {
    if (m_fdIn >= 0) ::close(m_fdIn);
    if (m_fdOut >= 0) ::close(m_fdOut);
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

std::optional<std::string> ChildProcess::ReadLine(int nTimeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        // A line already buffered is returned without polling, so one read that brought several
        // lines serves several calls.
        const auto nl = m_buffer.find('\n');
        if (nl != std::string::npos) {
            std::string line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_fdOut < 0) return std::nullopt;
        pollfd pfd{m_fdOut, POLLIN, 0};
        const int n = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        char buf[512];
        const ssize_t nRead = ::read(m_fdOut, buf, sizeof buf);
        // A result of zero means the child closed its output. Any partial line stays in m_buffer.
        if (nRead <= 0) return std::nullopt;
        m_buffer.append(buf, static_cast<size_t>(nRead));
    }
}

bool ChildProcess::Expect(const std::string& expected, int nTimeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // One deadline covers all the lines read, so skipped lines do not extend the wait. A spent
        // deadline still lets lines already buffered be checked.
        const auto line = ReadLine(static_cast<int>(std::max<long long>(0, left.count())));
        if (!line) return false;
        if (*line == expected) return true;
    }
}

void ChildProcess::WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    if (m_fdIn < 0 || ::write(m_fdIn, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        ADD_FAILURE() << "cannot write to the helper";
    }
}

void ChildProcess::CloseInput() {
    if (m_fdIn >= 0) ::close(m_fdIn);
    // Setting -1 lets the child see end of input and keeps the destructor from closing the
    // descriptor again.
    m_fdIn = -1;
}

void ChildProcess::Kill(int nSignal) {
    if (m_pid > 0) ::kill(m_pid, nSignal);
}

int ChildProcess::Wait(int nTimeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (m_pid > 0) {
        int nStatus = 0;
        const pid_t r = ::waitpid(m_pid, &nStatus, WNOHANG);
        if (r == m_pid) {
            m_pid = -1;
            return nStatus;
        }
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

}  // namespace vxtest
