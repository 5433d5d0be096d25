// Other programs, started by argument vector and never through a shell.
// Every child starts with the default signal mask and dispositions of
// SIGINT, SIGTERM and SIGPIPE, whatever the caller has blocked or ignored.
//
// - RunProcess: a tool run to its end with its output read (the sound
//   server's command-line client, for the driver).
// - CChildProcess: a program that runs beside ours and writes into a pipe
//   that we read (the server's recorder).
// - StartProgram / IsProgramRunning: a program started and left to run,
//   with our standard output and error (the launcher's jobs).
#pragma once

#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

namespace platform {

// Any thread. Runs argv[0] (searched in PATH) to its end, with standard
// input from /dev/null, and returns true with its exit status in nExitCode
// (128 + the signal when one ended it) and its standard output in *pOutput
// when given; standard error goes to *pErrors when given, else nowhere. A
// child still running after nTimeoutMs is killed; then, or when it cannot
// start, false with a sentence in errorText.
bool RunProcess(const std::vector<std::string>& argv, int nTimeoutMs, int& nExitCode, std::string* pOutput,
                std::string* pErrors, std::string& errorText);

// A program that runs beside ours, with standard input from /dev/null,
// writing its standard output into a pipe that we read, or nowhere when
// bCaptureOutput is false. Standard error goes nowhere. One owner thread;
// OutputFd may be read from another thread while the child runs.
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

// Main thread only (a program's end is collected by the first
// IsProgramRunning that sees it). Starts path with the arguments (the
// program's own name is added in front) and our standard input, output and
// error; *pdwProcessId its id. FALSE with the last error set when it cannot
// be started (a missing or non-executable file among them).
BOOL StartProgram(const std::string& path, const std::vector<std::string>& args, DWORD* pdwProcessId);

// Main thread only. Whether a program started by StartProgram still runs;
// its end is collected here, so that no finished program lingers.
BOOL IsProgramRunning(DWORD dwProcessId);
