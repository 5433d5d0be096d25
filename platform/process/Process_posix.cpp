/*
 * Starts other programs with posix_spawn, wiring each child's standard descriptors through file
 * actions and resetting its signal mask and the dispositions of SIGINT, SIGTERM and SIGPIPE.
 * RunProcess gives the child the write ends of two pipes, polls their read ends to end of file or
 * the deadline, then reaps it, killing it when the deadline passed. CChildProcess keeps the pid
 * and the read end until Stop sends SIGTERM, kills after the grace time and reaps. StartProgram
 * lets the child inherit all three descriptors, and IsProgramRunning collects its end without
 * blocking.
 */
#include "platform/process/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/base/ErrorCodes.h"
#include "platform/base/FaultInjection.h"
#include "platform/base/Syscalls.h"

// Passed to every spawn, so children get our environment.
extern char** environ;

namespace platform {
namespace {

std::string DescribeErrno(const std::string& what, int nErrno) {
    return what + ": " + std::strerror(nErrno) + ".";
}

// What a child's standard descriptor is: nowhere (/dev/null), ours, or the
// descriptor given.
constexpr int kNowhere = -1;
// No file action is added for it, so the child keeps our descriptor.
constexpr int kInherit = -2;

// How a child starts: its standard output and error (a descriptor,
// kNowhere or kInherit), its standard input (/dev/null, or ours), and
// whether argv[0] is searched in PATH or taken as the file itself.
struct SpawnHow {
    int fdOut = kNowhere;
    int fdErr = kNowhere;
    bool bInheritIn = false;
    bool bSearchPath = true;
};

// Returns the pid or -1 with errno set.
pid_t Spawn(const std::vector<std::string>& argv, const SpawnHow& how) {
    if (argv.empty()) {
        errno = EINVAL;
        return -1;
    }
    // A fault injected under this name fails the spawn with its code in errno.
    if (const int nCode = TakeFault("posix_spawn"); nCode != 0) {
        errno = nCode;
        return -1;
    }
    std::vector<char*> args;
    // posix_spawn takes char* const[] and does not write the strings; argv outlives the call.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!how.bInheritIn) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Pairs of the source descriptor and the child's slot it fills.
    const int targets[2][2] = {{how.fdOut, 1}, {how.fdErr, 2}};
    for (const auto& target : targets) {
        if (target[0] >= 0) {
            posix_spawn_file_actions_adddup2(&actions, target[0], target[1]);
        } else if (target[0] == kNowhere) {
            posix_spawn_file_actions_addopen(&actions, target[1], "/dev/null", O_WRONLY, 0);
        }
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigmask(&attr, &empty);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Without these flags the mask and defaults set above are not applied.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // The spawn calls return their error code rather than setting errno, so it is copied into
    // errno.
    const int nError = how.bSearchPath ? posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ)
                                       : posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (nError != 0) {
        errno = nError;
        return -1;
    }
    return pid;
}

int StatusToExitCode(int nStatus) {
    if (WIFEXITED(nStatus)) return WEXITSTATUS(nStatus);
    if (WIFSIGNALED(nStatus)) return 128 + WTERMSIG(nStatus);
    // Neither exited nor signalled.
    return 255;
}

// Waits for pid up to nTimeoutMs; kills it then. True when it ended by itself.
bool Reap(pid_t pid, int nTimeoutMs, int& nStatus) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    // Polls at 200 us, doubling to a cap of 20 ms: 200, 400, ..., 12800, then 20000.
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        const pid_t r = sys::WaitPid(pid, &nStatus, WNOHANG);
        if (r == pid) return true;
        // A failure other than EINTR, such as no such child, returns false without a kill.
        if (r < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
    sys::Kill(pid, SIGKILL);
    // A blocking wait after SIGKILL, so the child does not stay a zombie.
    sys::WaitPid(pid, &nStatus, 0);
    return false;
}

}  // namespace

bool RunProcess(const std::vector<std::string>& argv, int nTimeoutMs, int& nExitCode, std::string* pOutput,
                std::string* pErrors, std::string& errorText) {
    const std::string name = argv.empty() ? std::string("(nothing)") : argv[0];
    int fdsOut[2] = {-1, -1};
    int fdsErr[2] = {-1, -1};
    // When the first pipe fails the second is never made; any descriptor opened is closed.
    if (sys::Pipe(fdsOut) != 0 || sys::Pipe(fdsErr) != 0) {
        const int nErrno = errno;
        for (int fd : {fdsOut[0], fdsOut[1], fdsErr[0], fdsErr[1]}) {
            if (fd >= 0) sys::Close(fd);
        }
        errorText = DescribeErrno("Cannot run " + name, nErrno);
        return false;
    }
    const pid_t pid = Spawn(argv, SpawnHow{fdsOut[1], fdsErr[1]});
    // Saved before the closes below can change errno.
    const int nSpawnErrno = errno;
    // The parent closes its copies of the write ends, so the reads see end of file once the child
    // closes them.
    sys::Close(fdsOut[1]);
    sys::Close(fdsErr[1]);
    if (pid < 0) {
        sys::Close(fdsOut[0]);
        sys::Close(fdsErr[0]);
        errorText = DescribeErrno("Cannot run " + name, nSpawnErrno);
        return false;
    }
    // Read both pipes to their ends within the time limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    std::string sinks[2];
    pollfd fds[2] = {{fdsOut[0], POLLIN, 0}, {fdsErr[0], POLLIN, 0}};
    int nOpen = 2;
    bool bTimedOut = false;
    while (nOpen > 0) {
        // The time left is measured again on each pass, so signals and partial reads do not
        // stretch the limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            bTimedOut = true;
            break;
        }
        const int r = sys::Poll(fds, 2, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;
        for (int i = 0; i < 2; ++i) {
            // A slot closed earlier is skipped; revents also reports hang-up and errors, which the
            // read then ends.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            const ssize_t n = sys::Read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i].append(buf, static_cast<std::size_t>(n));
            } else {
                sys::Close(fds[i].fd);
                fds[i].fd = -1;
                --nOpen;
            }
        }
    }
    for (pollfd& p : fds) {
        if (p.fd >= 0) sys::Close(p.fd);
    }
    int nStatus = 0;
    // After a timeout the child is killed at once unless it has already ended.
    const bool bEnded = Reap(pid, bTimedOut ? 0 : nTimeoutMs, nStatus);
    if (pOutput) *pOutput = std::move(sinks[0]);
    if (pErrors) *pErrors = std::move(sinks[1]);
    // What was read is handed over even when the child did not finish in time.
    if (bTimedOut || !bEnded) {
        errorText = name + " did not finish within " + std::to_string(nTimeoutMs) + " ms.";
        return false;
    }
    nExitCode = StatusToExitCode(nStatus);
    return true;
}

CChildProcess::~CChildProcess() { Stop(); }

bool CChildProcess::Start(const std::vector<std::string>& argv, bool bCaptureOutput, std::string& errorText) {
    Stop();
    const std::string name = argv.empty() ? std::string("(nothing)") : argv[0];
    int fds[2] = {-1, -1};
    // Without capture no pipe is made and both ends stay -1.
    if (bCaptureOutput && sys::Pipe(fds) != 0) {
        errorText = DescribeErrno("Cannot run " + name, errno);
        return false;
    }
    const pid_t pid = Spawn(argv, SpawnHow{bCaptureOutput ? fds[1] : kNowhere, kNowhere});
    const int nErrno = errno;
    // Only the child keeps the write end.
    if (fds[1] >= 0) sys::Close(fds[1]);
    if (pid < 0) {
        if (fds[0] >= 0) sys::Close(fds[0]);
        errorText = DescribeErrno("Cannot run " + name, nErrno);
        return false;
    }
    m_pid = pid;
    m_fdOutput = fds[0];
    return true;
}

void CChildProcess::Stop(int nGraceMs) {
    if (m_pid > 0) {
        // Reap kills it with SIGKILL when it is still running after the grace time.
        sys::Kill(m_pid, SIGTERM);
        int nStatus = 0;
        Reap(m_pid, nGraceMs, nStatus);
        m_pid = -1;
    }
    if (m_fdOutput >= 0) {
        sys::Close(m_fdOutput);
        m_fdOutput = -1;
    }
}

}  // namespace platform

using namespace platform;

BOOL StartProgram(const std::string& path, const std::vector<std::string>& args, DWORD* pdwProcessId) {
    // A program that cannot be executed is refused here, not by a child that
    // exits at once.
    if (::access(path.c_str(), X_OK) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), args.begin(), args.end());
    // Our standard input, output and error; path is the file itself, not searched in PATH.
    const pid_t pid = Spawn(argv, SpawnHow{kInherit, kInherit, true, false});
    if (pid < 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    *pdwProcessId = static_cast<DWORD>(pid);
    return TRUE;
}

BOOL IsProgramRunning(DWORD dwProcessId) {
    if (dwProcessId == 0) return FALSE;
    int nStatus = 0;
    const pid_t pid = sys::WaitPid(static_cast<pid_t>(dwProcessId), &nStatus, WNOHANG);
    // waitpid gives 0 while the child runs, its pid when it ended (collected now), and -1 when it
    // is not our child.
    return pid == 0 ? TRUE : FALSE;  // ended (collected now) or not ours
}
