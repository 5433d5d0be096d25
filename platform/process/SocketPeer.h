// Which process listens on a Unix stream socket: a connection and the
// peer's credentials, without a word of its protocol. The driver uses it as
// a cheap sign that the sound server it made its devices in is still the
// one running (a restarted server has another process).
#pragma once

#include <string>

namespace platform {

// Any thread. The id of the process that accepted a connection on the
// socket at path, or 0 when none does (no socket, refused, no credentials).
int ProcessListeningAt(const std::string& path);

// Where a PulseAudio-compatible server listens for its clients: the first
// "unix:" entry of PULSE_SERVER (a bare path counts), else
// $XDG_RUNTIME_DIR/pulse/native; empty when it is not a local socket.
std::string PulseServerSocketPath();

}  // namespace platform
