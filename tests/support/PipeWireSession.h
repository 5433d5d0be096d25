// A private PipeWire session for one test: pipewire, wireplumber and
// pipewire-pulse inside a session bus of their own (dbus-run-session), with
// their own XDG_RUNTIME_DIR and HOME (client.conf: autospawn = no), so they
// never meet the user's desktop server. While it runs, this process's
// XDG_RUNTIME_DIR and HOME point at it, so pactl, paplay, pw-play and the
// driver that the test starts reach it. The graph runs at 44.1 kHz
// (clock.force-rate), so 44.1 kHz sound passes unresampled.
//
//   vxtest::CPipeWireSession session(dir.File("pw"));
//   if (!session.Running()) GTEST_SKIP() << session.Reason();
//
// The destructor ends the whole session (its process group) and puts the
// environment back; a forked guard ends it if the test process dies first.
// It is up once the pulse side answers and the session manager has made its
// defaults (a session whose manager does not, within 15 s, is started once
// more). A test skips only where PipeWire is not installed or cannot start,
// and the reason then ends with the session's log.
//
// Thread rules: one test thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/DeathGuard.h"

namespace vxtest {

class CPipeWireSession {
public:
    explicit CPipeWireSession(const std::string& strDir);
    ~CPipeWireSession();
    CPipeWireSession(const CPipeWireSession&) = delete;
    CPipeWireSession& operator=(const CPipeWireSession&) = delete;

    bool Running() const { return m_pgid > 0; }
    const std::string& Reason() const { return m_reason; }
    // The server process (pipewire) of the session, or -1: a test may stop
    // it to stand the graph still.
    pid_t ServerPid() const;
    // Ends the session and starts a new one in the same directories (a
    // server that restarts); false when it did not come up.
    bool Restart();
    // Runs a tool against the session and waits at most nTimeoutMs; its exit
    // status, or -1.
    static int Run(const std::vector<std::string>& args, std::string* pOut = nullptr, int nTimeoutMs = 10000);

private:
    bool Start();
    void StopSession();
    void Stop();

    std::string m_dir;
    std::string m_reason;
    pid_t m_pgid = -1;
    CDeathGuard m_guard;
    struct SavedEnv {
        const char* pszName;
        bool bHad = false;
        std::string value;
    };
    std::vector<SavedEnv> m_saved;
};

}  // namespace vxtest
