// A private PulseAudio server for one test, started and stopped with it.
//
//   vxtest::TempDir dir;
//   vxtest::CPulseServer server(dir.File("pulse"));
//   if (!server.Running()) GTEST_SKIP() << server.Reason();
//   server.Pactl({"load-module", "module-null-sink", "sink_name=vxsink"});
//   ... play into "vxsink" through ALSA's "pulse:DEVICE=vxsink", or through
//       a tool: server.Spawn({"parecord", "-d", "vxsink.monitor", path}) ...
//
// The server runs in the directory given (its own XDG_RUNTIME_DIR and HOME,
// so it never meets the user's server), as
// `pulseaudio -n --daemonize=yes --exit-idle-time=-1 --system=no
// --load=module-native-protocol-unix` (also as root). While it runs, this
// process's PULSE_SERVER and PULSE_CLIENTCONFIG point at it (no autospawn),
// so libpulse and ALSA's pulse device in the test reach it; the tools that
// Run and Spawn start get the same environment. The destructor stops every
// tool still running, ends the server with `pactl exit` (a signal if that
// does not do), waits until it has gone and puts the environment back. If
// the test process dies first (a watchdog, a crash), a forked guard ends the
// server.
//
// A test that needs the server skips with Reason() only when it cannot
// start: the program is missing, or it did not come up.
//
// Thread rules: one test thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/DeathGuard.h"

namespace vxtest {

class CPulseServer {
public:
    explicit CPulseServer(const std::string& strDir);
    ~CPulseServer();
    CPulseServer(const CPulseServer&) = delete;
    CPulseServer& operator=(const CPulseServer&) = delete;

    bool Running() const { return m_pid > 0; }
    // Why the server is not running.
    const std::string& Reason() const { return m_reason; }
    // "unix:<socket path>".
    const std::string& ServerString() const { return m_server; }

    // Runs a program (found on PATH) against the server and waits for it,
    // at most nTimeoutMs; its standard output goes to *pOut. The exit
    // status, or -1 when it could not start or was killed for taking too
    // long.
    int Run(const std::vector<std::string>& args, std::string* pOut = nullptr, int nTimeoutMs = 10000);
    // Run({"pactl", args...}); the output without its last line break.
    int Pactl(const std::vector<std::string>& args, std::string* pOut = nullptr);
    // Starts a program in the background; -1 when it could not start.
    pid_t Spawn(const std::vector<std::string>& args);
    // Ends a spawned program with nSignal and reaps it (SIGKILL after
    // nTimeoutMs); its exit status.
    int Stop(pid_t pid, int nSignal, int nTimeoutMs = 5000);
    // Waits for a spawned program to end by itself; -1 after nTimeoutMs
    // (the program is then killed).
    int Wait(pid_t pid, int nTimeoutMs);
    // Without waiting: the exit status of a spawned program that has ended
    // (and is reaped), -1 while it runs.
    int Poll(pid_t pid);

    // Sound through the server's own tools, always raw 44.1 kHz 16-bit
    // stereo. A null sink strSink that the device list shows by
    // strDescription (its monitor: "Monitor of " strDescription); pactl's
    // exit status.
    int LoadNullSink(const std::string& strSink, const std::string& strDescription);
    // Starts parecord on the sink's monitor into path; -1 when it could not
    // start. WaitUntilRecording: true once it has written a tenth of a
    // second, so that what plays next is all caught.
    pid_t RecordMonitor(const std::string& strSink, const std::string& path);
    bool WaitUntilRecording(const std::string& path, int nTimeoutMs = 10000);
    // Starts paplay of the raw file path into the sink; -1 when it could not
    // start.
    pid_t PlayRaw(const std::string& strSink, const std::string& path);

    // Ends the server now, as a server that goes away while it is used;
    // the destructor does it otherwise.
    void StopServer();

private:
    std::vector<std::string> Environment() const;
    pid_t StartProcess(const std::vector<std::string>& args, int fdOut);

    std::string m_dir;
    std::string m_server;
    std::string m_reason;
    pid_t m_pid = -1;  // the daemon, read from its pid file
    std::vector<pid_t> m_children;
    CDeathGuard m_guard;  // ends the server if this process dies first
    std::string m_oldServer, m_oldClientConfig;
    bool m_bHadServer = false, m_bHadClientConfig = false;
    bool m_bEnvSet = false;
};

}  // namespace vxtest
