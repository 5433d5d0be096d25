/*
 * Runs a private PulseAudio daemon for one test and launches client tools against it. The
 * constructor starts the daemon through Run with --daemonize, reads its pid from the pid file and
 * checks it with pactl info. It then arms the guard and points PULSE_SERVER and PULSE_CLIENTCONFIG
 * at it. StartProcess gives every tool the environment from Environment(), so Run, Spawn,
 * RecordMonitor and PlayRaw all reach one socket. Spawned pids stay in m_children until Stop, Wait
 * or Poll reaps them; the destructor kills those left, then stops the server and restores the
 * environment.
 */
#include "tests/support/PulseServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace vxtest {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for a child; -1 when it has not ended by the deadline.
int WaitUntil(pid_t pid, Clock::time_point deadline) {
    // A reaped child's wait status is never negative, so -1 means not ended by the deadline or a
    // waitpid error other than EINTR; the deadline is checked after each try, so a child ending
    // right at it is still caught.
    for (;;) {
        int nStatus = 0;
        const pid_t r = ::waitpid(pid, &nStatus, WNOHANG);
        if (r == pid) return nStatus;
        if (r < 0 && errno != EINTR) return -1;
        if (Clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// *pbHad and *pOld change only when the variable existed; otherwise they keep the caller's initial
// false and empty values.
void SetEnv(const char* pszName, const std::string& value, bool* pbHad, std::string* pOld) {
    if (const char* psz = std::getenv(pszName)) {
        *pbHad = true;
        *pOld = psz;
    }
    ::setenv(pszName, value.c_str(), 1);
}

void RestoreEnv(const char* pszName, bool bHad, const std::string& old) {
    if (bHad) {
        ::setenv(pszName, old.c_str(), 1);
    } else {
        ::unsetenv(pszName);
    }
}

}  // namespace

CPulseServer::CPulseServer(const std::string& strDir) : m_dir(strDir) {
    // Returning here leaves m_pid -1 and m_bEnvSet false, so the destructor only releases the
    // guard.
    if (!OnPath("pulseaudio") || !OnPath("pactl")) {
        m_reason = "pulseaudio or pactl is not installed";
        return;
    }
    std::error_code ec;
    // Errors are ignored here.
    std::filesystem::create_directories(m_dir + "/run", ec);
    std::filesystem::create_directories(m_dir + "/home", ec);
    ::chmod((m_dir + "/run").c_str(), 0700);
    std::ofstream(m_dir + "/client.conf") << "autospawn = no\n";
    // Set before the first Run because Environment() puts it into PULSE_SERVER for every tool Run
    // starts, the daemon included.
    m_server = "unix:" + m_dir + "/run/pulse/native";

    // --daemonize returns once the daemon is ready (or has failed).
    const int nStatus = Run({"pulseaudio", "-n", "--daemonize=yes", "--exit-idle-time=-1", "--system=no",
                             "--log-level=error", "--load=module-native-protocol-unix"},
                            nullptr, 20000);
    // Status is -1 when the daemon could not be launched, was killed after 20 s or died by a
    // signal.
    if (nStatus != 0) {
        m_reason = "the private PulseAudio server did not start (status " + std::to_string(nStatus) + ")";
        return;
    }
    // Environment() sets XDG_RUNTIME_DIR to m_dir/run, which is why the pid file is looked for
    // under run/pulse.
    std::ifstream pidFile(m_dir + "/run/pulse/pid");
    pid_t pid = -1;
    pidFile >> pid;
    // An unreadable pid file leaves pid at -1; a daemon that does not answer is killed directly,
    // since no guard is armed yet.
    if (pid <= 0 || Run({"pactl", "info"}) != 0) {
        m_reason = "the private PulseAudio server does not answer";
        if (pid > 0) ::kill(pid, SIGKILL);
        return;
    }
    m_pid = pid;
    // A test process that dies runs no destructor: the guard ends the
    // server then.
    m_guard.Start(m_pid, SIGTERM);
    // The environment changes only after the server answers; m_bEnvSet records it so the
    // destructor restores only what was set.
    SetEnv("PULSE_SERVER", m_server, &m_bHadServer, &m_oldServer);
    SetEnv("PULSE_CLIENTCONFIG", m_dir + "/client.conf", &m_bHadClientConfig, &m_oldClientConfig);
    m_bEnvSet = true;
}

CPulseServer::~CPulseServer() {
    // A copy is iterated because Stop, through Wait, erases each pid from m_children.
    for (pid_t pid : std::vector<pid_t>(m_children)) Stop(pid, SIGKILL, 2000);
    if (m_pid > 0) StopServer();
    if (m_bEnvSet) {
        RestoreEnv("PULSE_SERVER", m_bHadServer, m_oldServer);
        RestoreEnv("PULSE_CLIENTCONFIG", m_bHadClientConfig, m_oldClientConfig);
    }
    m_guard.Release();
}

void CPulseServer::StopServer() {
    if (m_pid <= 0) return;
    // The exit status of pactl exit is ignored; the probe loop below decides whether the daemon is
    // gone.
    Run({"pactl", "exit"}, nullptr, 5000);
    // The daemon is not our child: watch its pid until it has gone.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // Signal 0 only tests that the pid exists, every 10 ms for up to 5 s; a daemon still there
    // then gets SIGKILL with no further wait.
    while (::kill(m_pid, 0) == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (::kill(m_pid, 0) == 0) ::kill(m_pid, SIGKILL);
    m_pid = -1;
}

// The four names are dropped from a copy of this process's environment and appended with private
// values, so each appears once; for m_dir /t/pulse, PULSE_SERVER=unix:/t/pulse/run/pulse/native.
std::vector<std::string> CPulseServer::Environment() const {
    std::vector<std::string> env;
    for (char** pp = environ; *pp; ++pp) {
        const std::string entry = *pp;
        // An entry without '=' gives npos, so the whole entry is taken as the name.
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "XDG_RUNTIME_DIR" || name == "HOME" || name == "PULSE_SERVER" || name == "PULSE_CLIENTCONFIG") {
            continue;
        }
        env.push_back(entry);
    }
    env.push_back("XDG_RUNTIME_DIR=" + m_dir + "/run");
    env.push_back("HOME=" + m_dir + "/home");
    env.push_back("PULSE_SERVER=" + m_server);
    env.push_back("PULSE_CLIENTCONFIG=" + m_dir + "/client.conf");
    return env;
}

// argv and envp borrow the strings of args and the local env, which outlive the posix_spawnp call.
pid_t CPulseServer::StartProcess(const std::vector<std::string>& args, int fdOut) {
    std::vector<std::string> env = Environment();
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (fdOut >= 0) {
        // fdOut becomes the child's stdout and stderr is inherited; dup2 clears close-on-exec on
        // the new descriptor, so the child keeps it.
        posix_spawn_file_actions_adddup2(&actions, fdOut, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int nError = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return nError == 0 ? pid : -1;
}

int CPulseServer::Run(const std::vector<std::string>& args, std::string* pOut, int nTimeoutMs) {
    int fds[2] = {-1, -1};
    // O_CLOEXEC keeps both pipe ends out of the child apart from the duplicated stdout.
    if (pOut && ::pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = StartProcess(args, pOut ? fds[1] : -1);
    // Closing the parent's write end at once lets read see end of file when the child and anything
    // holding its stdout have exited.
    if (pOut) ::close(fds[1]);
    if (pid < 0) {
        if (pOut) ::close(fds[0]);
        return -1;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    if (pOut) {
        pOut->clear();
        char buffer[4096];
        for (;;) {
            pollfd pfd{fds[0], POLLIN, 0};
            // One deadline covers reading and reaping: with 10000 ms and 9 s spent reading,
            // WaitUntil has about 1 s left.
            const int nLeft = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            // Time running out, a poll error or end of file stops reading; output after that point
            // is not collected.
            if (nLeft <= 0 || ::poll(&pfd, 1, nLeft) <= 0) break;
            const ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
            if (n <= 0) break;
            pOut->append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
    }
    const int nStatus = WaitUntil(pid, deadline);
    // A child not reaped in time is killed and reaped with a blocking wait, so no zombie is left
    // behind.
    if (nStatus < 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    // A child ended by a signal also gives -1, as does a timeout.
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

int CPulseServer::Pactl(const std::vector<std::string>& args, std::string* pOut) {
    std::vector<std::string> all{"pactl"};
    all.insert(all.end(), args.begin(), args.end());
    const int nStatus = Run(all, pOut);
    // Only one trailing line break is removed: "a\n\n" becomes "a\n".
    if (pOut && !pOut->empty() && pOut->back() == '\n') pOut->pop_back();
    return nStatus;
}

pid_t CPulseServer::Spawn(const std::vector<std::string>& args) {
    const pid_t pid = StartProcess(args, -1);
    // Only pids that started are tracked, so the destructor never signals -1.
    if (pid > 0) m_children.push_back(pid);
    return pid;
}

// The return value is Wait's: the status, or -1 when the program outlived nTimeoutMs and had to be
// killed.
int CPulseServer::Stop(pid_t pid, int nSignal, int nTimeoutMs) {
    ::kill(pid, nSignal);
    return Wait(pid, nTimeoutMs);
}

int CPulseServer::Wait(pid_t pid, int nTimeoutMs) {
    int nStatus = WaitUntil(pid, Clock::now() + std::chrono::milliseconds(nTimeoutMs));
    if (nStatus < 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // The pid is dropped from m_children whether it ended by itself or was killed.
    m_children.erase(std::remove(m_children.begin(), m_children.end(), pid), m_children.end());
    return nStatus;
}

int CPulseServer::Poll(pid_t pid) {
    int nStatus = 0;
    // 0 while running and -1 on error (a pid already reaped, for one) both give -1 and leave
    // m_children untouched.
    if (::waitpid(pid, &nStatus, WNOHANG) != pid) return -1;
    m_children.erase(std::remove(m_children.begin(), m_children.end(), pid), m_children.end());
    return nStatus;
}

namespace {

// s16le stereo is 4 bytes per frame, 176400 bytes per second at 44100 Hz.
const std::vector<std::string> kRawFormat{"--raw", "--format=s16le", "--rate=44100", "--channels=2"};

std::vector<std::string> ToolCommand(const char* pszTool, const std::string& strDevice, const std::string& path) {
    std::vector<std::string> args{pszTool};
    args.insert(args.end(), kRawFormat.begin(), kRawFormat.end());
    // Built as tool, the raw format options, then -d device and the file.
    args.insert(args.end(), {"-d", strDevice, path});
    return args;
}

}  // namespace

int CPulseServer::LoadNullSink(const std::string& strSink, const std::string& strDescription) {
    // No shell is involved, so the quotes reach the module arguments as written, keeping a
    // description with spaces in one value.
    return Pactl({"load-module", "module-null-sink", "sink_name=" + strSink,
                  "sink_properties='device.description=\"" + strDescription + "\"'"});
}

pid_t CPulseServer::RecordMonitor(const std::string& strSink, const std::string& path) {
    // The monitor source of a sink is named by appending ".monitor".
    return Spawn(ToolCommand("parecord", strSink + ".monitor", path));
}

bool CPulseServer::WaitUntilRecording(const std::string& path, int nTimeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        std::error_code ec;
        const auto nBytes = std::filesystem::file_size(path, ec);
        // 44100 * 4 / 10 = 17640 bytes, one tenth of a second of 4-byte frames; a file not yet
        // created sets ec and counts as not started.
        if (!ec && nBytes >= 44100 * 4 / 10) return true;
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

pid_t CPulseServer::PlayRaw(const std::string& strSink, const std::string& path) {
    return Spawn(ToolCommand("paplay", strSink, path));
}

}  // namespace vxtest
