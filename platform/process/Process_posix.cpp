#include "platform/process/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/ErrorCodes.h"

extern char** environ;

BOOL StartProgram(const std::string& path, const std::vector<std::string>& args, DWORD* pdwProcessId) {
    // A program that cannot be executed is refused here, not by a child that
    // exits at once.
    if (::access(path.c_str(), X_OK) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int nErr = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
    if (nErr != 0) {
        SetLastError(ErrorFromErrno(nErr));
        return FALSE;
    }
    *pdwProcessId = static_cast<DWORD>(pid);
    return TRUE;
}

BOOL IsProgramRunning(DWORD dwProcessId) {
    if (dwProcessId == 0) return FALSE;
    int nStatus = 0;
    const pid_t pid = ::waitpid(static_cast<pid_t>(dwProcessId), &nStatus, WNOHANG);
    return pid == 0 ? TRUE : FALSE;  // ended (collected now) or not ours
}
