/*
 * Connects to a Unix stream socket to learn which process listens on it, and works out from the
 * environment which socket path a PulseAudio-compatible server uses.
 */
#include "platform/process/SocketPeer.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/base/Syscalls.h"

namespace platform {

int ProcessListeningAt(const std::string& path) {
    sockaddr_un address{};
    // sun_path must hold the path and its NUL. The zeroed address supplies the NUL, so a path as
    // long as sun_path is refused.
    if (path.empty() || path.size() >= sizeof address.sun_path) return 0;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const int fd = sys::Socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    int nPid = 0;
    // A refused or missing socket skips the credential read, so nPid stays 0.
    if (sys::Connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        ucred credentials{};
        unsigned nLength = sizeof credentials;
        // SO_PEERCRED reports the credentials the listening side had when it set up the socket,
        // which names the server process.
        if (sys::GetSockOpt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &nLength) == 0) nPid = credentials.pid;
    }
    sys::Close(fd);
    return nPid;
}

std::string PulseServerSocketPath() {
    if (const char* pszServer = std::getenv("PULSE_SERVER"); pszServer && *pszServer) {
        std::istringstream entries(pszServer);
        for (std::string entry; entries >> entry;) {
            // Entries are split on whitespace. For example, "tcp:host unix:/run/s" skips the first
            // entry and returns "/run/s".
            if (entry.rfind("unix:", 0) == 0) return entry.substr(5);
            if (entry[0] == '/') return entry;
        }
        // A set PULSE_SERVER with no local entry gives empty, with no fallback to XDG_RUNTIME_DIR.
        return {};
    }
    const char* pszRuntime = std::getenv("XDG_RUNTIME_DIR");
    return pszRuntime && *pszRuntime ? std::string(pszRuntime) + "/pulse/native" : std::string();
}

}  // namespace platform
