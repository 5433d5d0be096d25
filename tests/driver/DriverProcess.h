// The driver daemon as a real process for the tests: started with an
// argument vector, its standard error kept in a file, ended with SIGTERM
// and reaped; killed on destruction if it still runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vxtest {

// $VX_DRIVER_PATH as built beside the tests.
std::string DriverPath();

class DriverProcess {
public:
    DriverProcess(const std::vector<std::string>& args, const std::string& errorFile,
                  const std::vector<std::string>& extraEnv = {});
    ~DriverProcess();
    DriverProcess(const DriverProcess&) = delete;
    DriverProcess& operator=(const DriverProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    void Signal(int nSignal);
    // The exit code (128 + signal when one ended it), or -1 when it did not
    // end within the time limit.
    int Wait(int nTimeoutMs = 10000);
    std::string Errors() const;

private:
    pid_t m_pid = -1;
    std::string m_errorFile;
};

// Runs vocaryx-driver with args to its end; returns the exit code and the
// standard output and error together in *pOutput.
int RunDriverCommand(const std::vector<std::string>& args, std::string* pOutput, int nTimeoutMs = 20000);

// The process id of parent's child whose command name is comm (the
// driver's recorder, "parec"), or -1.
pid_t ChildNamed(pid_t parent, const std::string& comm);

}  // namespace vxtest
