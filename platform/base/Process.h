// Other programs started by argument vector, never through a shell: the
// sound server's command-line client and its recorder, for the driver.
// Children start with the default signal mask and dispositions, whatever
// the caller has blocked, and with standard input from /dev/null.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Any thread. Runs argv[0] (searched in PATH) to its end and returns true
// with its exit status in nExitCode (128 + the signal when one ended it) and
// its standard output in *pOutput when given; standard error goes to
// *pErrors when given, else nowhere. A child still running after nTimeoutMs
// is killed; then, or when it cannot start, false with a sentence in
// errorText.
bool RunProcess(const std::vector<std::string>& argv, int nTimeoutMs, int& nExitCode, std::string* pOutput,
                std::string* pErrors, std::string& errorText);

// A program that runs beside ours and writes into a pipe that we read: its
// standard output, or nothing when bCaptureOutput is false. Standard error
// goes nowhere. One owner thread; OutputFd may be read from another thread
// while the child runs.
class CChildProcess {
public:
    CChildProcess() = default;
    ~CChildProcess();  // Stop()
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // False with a sentence in errorText when it cannot start.
    bool Start(const std::vector<std::string>& argv, bool bCaptureOutput, std::string& errorText);
    // The read end of its standard output, or -1.
    int OutputFd() const { return m_fdOutput; }
    bool IsStarted() const { return m_pid > 0; }
    // Asks it to end (SIGTERM), kills it after nGraceMs, reaps it and closes
    // the pipe. Nothing when it is not running.
    void Stop(int nGraceMs = 2000);

private:
    int m_pid = -1;
    int m_fdOutput = -1;
};

}  // namespace platform
