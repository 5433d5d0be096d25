/*
 * Starts a private PipeWire stack for one test and tears it down again. The constructor checks
 * that each needed program is on PATH, setting the skip reason if one is missing. It then builds
 * the xdg and home directories, saves and redirects five environment variables, and calls Start at
 * most twice. Start spawns dbus-run-session in a new process group and polls pactl and pw-metadata
 * until the stack is ready. StopSession signals that group, and Stop also puts the saved variables
 * back; m_pgid is the state that Running, ServerPid and StopSession all test for being positive.
 */
#include "tests/support/PipeWireSession.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/process/Process.h"
#include "tests/support/ProcessFind.h"

extern char** environ;

namespace vxtest {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// RunProcess reporting false (no launch, timeout) and a real failure both come back as -1, and the
// error text is dropped.
int CPipeWireSession::Run(const std::vector<std::string>& args, std::string* pOut, int nTimeoutMs) {
    int nExit = -1;
    std::string errorText;
    return platform::RunProcess(args, nTimeoutMs, nExit, pOut, nullptr, errorText) ? nExit : -1;
}

CPipeWireSession::CPipeWireSession(const std::string& strDir) : m_dir(strDir) {
    // The first missing program returns with m_pgid still -1 and nothing saved, so Running() is
    // false and Stop later has nothing to restore.
    for (const char* pszProgram : {"pipewire", "wireplumber", "pipewire-pulse", "dbus-run-session", "pactl"}) {
        if (!OnPath(pszProgram)) {
            m_reason = std::string("PipeWire is not installed here (no ") + pszProgram + "); its cases are skipped";
            return;
        }
    }
    const std::string xdg = strDir + "/xdg";
    const std::string home = strDir + "/home";
    // These create_directories calls take no error_code, so a failure throws out of the
    // constructor.
    std::filesystem::create_directories(xdg);
    std::filesystem::create_directories(home + "/.config/pulse");
    ::chmod(xdg.c_str(), 0700);
    // pulse clients read this client.conf under the new HOME; autospawn = no keeps pactl from
    // starting a server of its own while the session is not up yet.
    std::ofstream(home + "/.config/pulse/client.conf") << "autospawn = no\n";

    // Every value is saved before any setenv, so Stop can restore it exactly and unset names that
    // were absent; the three cleared names can then not point clients anywhere but this session.
    for (const char* pszName : {"XDG_RUNTIME_DIR", "HOME", "PULSE_SERVER", "PULSE_CLIENTCONFIG", "PIPEWIRE_REMOTE"}) {
        // pszName points at a string literal, so it stays valid for the object's whole life.
        SavedEnv saved{pszName, false, {}};
        if (const char* psz = std::getenv(pszName)) {
            saved.bHad = true;
            saved.value = psz;
        }
        m_saved.push_back(saved);
    }
    ::setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("PULSE_SERVER");
    ::unsetenv("PULSE_CLIENTCONFIG");
    ::unsetenv("PIPEWIRE_REMOTE");

    // Now and then, in a long run of tests, the session manager does not
    // make its defaults; a second session does.
    if (!Start()) Start();
}

// On false, m_reason holds the cause and any group started has already been stopped, so the
// constructor's second call starts from nothing.
bool CPipeWireSession::Start() {
    const std::string strDir = m_dir;
    // The session in a process group of its own, so that it ends as a whole.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = strDir + "/session.log";
    // session.log is truncated on each start; stderr is duplicated from it, so both streams of
    // every process in the shell land in one file, whose tail the failure path reports.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's own pid the group id, which is why m_pgid = pid below can be
    // negated to address the whole group.
    posix_spawnattr_setpgroup(&attr, 0);
    const char* argv[] = {"dbus-run-session", "--", "sh", "-c",
                          "pipewire & wireplumber & pipewire-pulse & wait", nullptr};
    pid_t pid = -1;
    // The child inherits environ, which already carries the private XDG_RUNTIME_DIR and HOME set
    // by the constructor.
    const int nError = ::posix_spawnp(&pid, "dbus-run-session", &actions, &attr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (nError != 0) {
        m_reason = "dbus-run-session cannot start";
        return false;
    }
    // From here Running() is true, even before the readiness checks pass.
    m_pgid = pid;
    // A test process that dies runs no destructor: the guard ends the
    // session then.
    m_guard.Start(-m_pgid, SIGKILL);

    // Up once the pulse side answers as PipeWire, the graph's settings are
    // made, and the session manager has its defaults (without them the
    // pulse side refuses set-default-source and nothing is linked).
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    bool bUp = false;
    while (!bUp && Clock::now() < deadline) {
        std::string info, defaults;
        // && stops at the first failing tool; each tool may take 3 s, so one pass can last up to
        // 12 s and overrun the 15 s deadline, which is only checked between passes.
        bUp = Run({"pactl", "info"}, &info, 3000) == 0 && info.find("PipeWire") != std::string::npos &&
              Run({"pw-metadata", "-n", "settings", "0", "clock.force-rate", "44100"}, nullptr, 3000) == 0 &&
              Run({"pw-metadata", "-n", "default"}, &defaults, 3000) == 0 &&
              defaults.find("Found \"default\"") != std::string::npos;
        if (!bUp) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!bUp) {
        // Stopping first also sets m_pgid to -1, so Running() reports false with this reason.
        StopSession();
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Only the last 1500 characters are kept: a 4000-character log yields substr(2500), a
        // shorter log is taken whole.
        m_reason = "the private PipeWire session did not come up; its log ends: " +
                   text.substr(text.size() > 1500 ? text.size() - 1500 : 0);
    }
    return bUp;
}

// The directories and redirected environment stay as they are; unlike the constructor, Start is
// tried only once.
bool CPipeWireSession::Restart() {
    StopSession();
    return Start();
}



// Stop restores the environment as well as ending the group.
CPipeWireSession::~CPipeWireSession() { Stop(); }

void CPipeWireSession::StopSession() {
    m_guard.Release();
    // A session already stopped has m_pgid -1, so a second call only releases the guard.
    if (m_pgid <= 0) return;
    ::kill(-m_pgid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int nStatus = 0;
    // Only the group leader is a child of this process; it is polled every 10 ms for at most 5 s,
    // and waitpid reaps it once it exits.
    while (::waitpid(m_pgid, &nStatus, WNOHANG) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // What is left of the group (a server that ignored the signal).
    ::kill(-m_pgid, SIGKILL);
    ::waitpid(m_pgid, &nStatus, WNOHANG);
    m_pgid = -1;
}

void CPipeWireSession::Stop() {
    StopSession();
    for (const SavedEnv& saved : m_saved) {
        if (saved.bHad) {
            ::setenv(saved.pszName, saved.value.c_str(), 1);
        } else {
            ::unsetenv(saved.pszName);
        }
    }
    // Clearing makes a repeated Stop leave the environment alone.
    m_saved.clear();
}

// Any parent is accepted, but only a process named pipewire in the session's group counts.
pid_t CPipeWireSession::ServerPid() const { return m_pgid > 0 ? FindProcess("pipewire", 0, m_pgid) : -1; }

}  // namespace vxtest
