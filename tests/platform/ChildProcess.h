// A second process for the cross-process tests: the helper executable
// (vx_platform_helper) started with fork and exec, talked to by lines over
// its standard input and output. Every read has a time limit, so a test
// fails instead of hanging when the helper does not answer.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vxtest {

// The helper's path: $VX_TEST_BIN_DIR/vx_platform_helper.
std::string HelperPath();

class ChildProcess {
public:
    // Starts the helper with the given arguments; the test fails when it
    // cannot be started.
    explicit ChildProcess(const std::vector<std::string>& args);
    // Starts another program the same way (another suite's helper).
    ChildProcess(const std::string& path, const std::vector<std::string>& args);
    ~ChildProcess();  // kills and reaps the helper when it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    // The next line without its newline, or nothing when none came in time
    // or the helper closed its output.
    std::optional<std::string> ReadLine(int nTimeoutMs = 5000);
    // Reads lines until one equals expected; false when it did not come.
    bool Expect(const std::string& expected, int nTimeoutMs = 5000);
    void WriteLine(const std::string& line);
    void CloseInput();
    void Kill(int nSignal);
    // The exit status (as from waitpid), or -1 when it did not end in time.
    int Wait(int nTimeoutMs = 5000);

private:
    pid_t m_pid = -1;
    int m_fdIn = -1;
    int m_fdOut = -1;
    std::string m_buffer;
};

}  // namespace vxtest
