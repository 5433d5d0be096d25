// The datagram endpoints through which our processes reach each other's
// windows: "w<hwnd>.<class hash>" sockets in the runtime directory.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "platform/base/ErrorCodes.h"
#include "platform/named/RuntimeDir.h"
#include "platform/base/Syscalls.h"
#include "platform/loop/WindowTable.h"

namespace platform {
namespace {

// Count of datagrams that ReceiveDatagram rejected; atomic because any endpoint's owner thread may
// add to it while another thread reads it.
std::atomic<unsigned long long> g_nDropped{0};

// The process never changes its user: asked once, not once a datagram.
uid_t OwnUid() {
    static const uid_t s_uid = ::geteuid();
    return s_uid;
}

// Descriptors of runtime directories, for addresses too long for sun_path:
// "/proc/self/fd/<n>/<name>" reaches the same socket. Never closed: there is
// one per directory the process ever used.
int DirFd(const std::string& dir) {
    static std::mutex mutex;
    // Allocated and never deleted, so lookups made during process exit still find the map after
    // static destructors have run.
    static std::map<std::string, int>* pDirs = new std::map<std::string, int>;
    std::lock_guard lock(mutex);
    const auto it = pDirs->find(dir);
    if (it != pDirs->end()) return it->second;
    // O_PATH gives a descriptor that only names the directory in paths. A failed open is not
    // stored, so the next call for that directory tries again.
    const int fd = sys::Open(dir.c_str(), O_PATH | O_DIRECTORY);
    if (fd >= 0) (*pDirs)[dir] = fd;
    return fd;
}

// Fills addr for path and sets nLength for bind or connect, counting the terminating NUL. A path
// too long for sun_path is rewritten through its directory's descriptor, for example
// "/very/long/dir/w....name" with the directory on descriptor 5 becomes
// "/proc/self/fd/5/w....name", keeping the slash before the name. Returns false with errno set
// when the directory cannot be opened or even the rewritten form does not fit.
bool MakeAddress(const std::string& path, sockaddr_un& addr, socklen_t& nLength) {
    // Zeroing supplies the terminating NUL, since the copy below always stops before the end of
    // sun_path.
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::string target = path;
    if (target.size() >= sizeof addr.sun_path) {
        const auto slash = path.rfind('/');
        const int fdDir = DirFd(path.substr(0, slash));
        if (fdDir < 0) return false;
        target = "/proc/self/fd/" + std::to_string(fdDir) + path.substr(slash);
        if (target.size() >= sizeof addr.sun_path) {
            errno = ENAMETOOLONG;
            return false;
        }
    }
    target.copy(addr.sun_path, target.size());
    // Length is the offset of sun_path plus the characters plus one for the NUL.
    nLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + target.size() + 1);
    return true;
}

// Sockets connected to the endpoints this process posts to, so that a post
// does not look the endpoint's path up in the file system each time. A few
// at most, the oldest given up first; a socket closes when its last sender
// is done with it.
class CPeerSocket {
public:
    // Sole owner of the descriptor, closed once on destruction; copying is deleted so no second
    // close can happen. Shared pointers let a sender finish with a socket after the cache has
    // dropped it.
    explicit CPeerSocket(int fd) : m_fd(fd) {}
    ~CPeerSocket() { sys::Close(m_fd); }
    CPeerSocket(const CPeerSocket&) = delete;
    CPeerSocket& operator=(const CPeerSocket&) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

// A cached connection is matched on both window and path, so an endpoint re-created at another
// path is never reached through a socket connected to the old one.
struct Peer {
    HWND hwnd;
    std::string path;
    std::shared_ptr<CPeerSocket> pSocket;
};

// Cap on cached sockets; when it is reached, ConnectPeer drops the entry at the front, which is
// the oldest one added.
constexpr std::size_t kMaxPeers = 8;

struct PeerCache {
    std::mutex mutex;
    std::deque<Peer> peers;
};

PeerCache& Peers() {
    // Never deleted, like the directory map, so it survives exit-time destruction.
    static PeerCache* pPeers = new PeerCache;
    return *pPeers;
}

// Returns a shared copy, so the socket stays open through a send even if another thread drops the
// entry meanwhile. Null when no entry matches both window and path.
std::shared_ptr<CPeerSocket> FindPeer(HWND hwnd, const std::string& path) {
    PeerCache& cache = Peers();
    std::lock_guard lock(cache.mutex);
    for (const Peer& peer : cache.peers) {
        if (peer.hwnd == hwnd && peer.path == path) return peer.pSocket;
    }
    return nullptr;
}

void DropPeer(HWND hwnd) {
    PeerCache& cache = Peers();
    std::lock_guard lock(cache.mutex);
    // Removes every entry for the window whatever its path; each socket closes when its last
    // holder lets go.
    std::erase_if(cache.peers, [hwnd](const Peer& peer) { return peer.hwnd == hwnd; });
}

// A socket connected to the endpoint at path, or null with errno set.
std::shared_ptr<CPeerSocket> ConnectPeer(HWND hwnd, const std::string& path) {
    sockaddr_un addr{};
    socklen_t nLength = 0;
    if (!MakeAddress(path, addr, nLength)) {
        // ENOENT makes SendDatagram treat the path as gone and scan the directory again.
        errno = ENOENT;  // no address that reaches it
        return nullptr;
    }
    // Close-on-exec, so programs started by this process do not inherit the connection.
    const int fd = sys::Socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    auto pSocket = std::make_shared<CPeerSocket>(fd);
    // Connecting a datagram socket fixes its destination for later sends. errno is saved around
    // the reset because closing the socket may change it.
    if (sys::Connect(fd, reinterpret_cast<const sockaddr*>(&addr), nLength) != 0) {
        const int nErrno = errno;
        pSocket.reset();
        errno = nErrno;
        return nullptr;
    }
    PeerCache& cache = Peers();
    std::lock_guard lock(cache.mutex);
    // At most one entry per window: any older one is removed first, and only then is the oldest
    // entry evicted if the cache is still full.
    std::erase_if(cache.peers, [hwnd](const Peer& peer) { return peer.hwnd == hwnd; });
    if (cache.peers.size() >= kMaxPeers) cache.peers.pop_front();
    cache.peers.push_back(Peer{hwnd, path, pSocket});
    return pSocket;
}

std::string EndpointName(HWND hwnd, std::uint64_t nClassHash) {
    char szName[32];
    // For example hwnd 0x1234 with hash 0xab gives "w00001234.00000000000000ab": 1 + 8 + 1 + 16 =
    // 26 characters, the exact length ListEndpoints accepts.
    std::snprintf(szName, sizeof szName, "w%08x.%016" PRIx64, hwnd, nClassHash);
    return szName;
}

// Window id to endpoint path, so that a post does not scan the directory.
struct PathCache {
    std::mutex mutex;
    std::map<HWND, std::string> paths;
};

PathCache& Cache() {
    static PathCache* pCache = new PathCache;
    return *pCache;
}

// Without bRescan the cached path is returned if present; otherwise, or with bRescan, the
// directory is scanned and the first endpoint of hwnd is cached and returned. False when none is
// found. A cached path is not checked; callers learn it is stale when a connect or send fails.
bool FindEndpointPath(HWND hwnd, std::string& path, bool bRescan) {
    PathCache& cache = Cache();
    if (!bRescan) {
        std::lock_guard lock(cache.mutex);
        const auto it = cache.paths.find(hwnd);
        if (it != cache.paths.end()) {
            path = it->second;
            return true;
        }
    }
    for (const auto& endpoint : ListEndpoints()) {
        if (endpoint.hwnd != hwnd) continue;
        // The lock is taken only on a match, so the directory scan itself runs without holding it.
        std::lock_guard lock(cache.mutex);
        cache.paths[hwnd] = endpoint.path;
        path = endpoint.path;
        return true;
    }
    return false;
}

// Both caches are cleared before the file is unlinked, so later posts scan again instead of
// reusing the path or an old socket. A failed unlink is ignored.
void ForgetEndpoint(HWND hwnd, const std::string& path) {
    {
        PathCache& cache = Cache();
        std::lock_guard lock(cache.mutex);
        cache.paths.erase(hwnd);
    }
    DropPeer(hwnd);
    sys::Unlink(path.c_str());
}

}  // namespace

// Public counter of rejected datagrams, read and incremented lock-free.
void CountDroppedMessage() { ++g_nDropped; }
unsigned long long GetDroppedMessageCount() { return g_nDropped.load(); }

// Depends only on the bytes of the name, so another process computing it from the same class name
// gets the same value, which FindWindow relies on.
std::uint64_t ClassHash(const std::string& className) {
    std::uint64_t nHash = 0xcbf29ce484222325ULL;  // FNV-1a
    for (const unsigned char c : className) {
        nHash ^= c;
        nHash *= 0x100000001b3ULL;
    }
    return nHash;
}

// Sets path, then binds a non-blocking datagram socket there; -1 with the last error set on
// failure. path is set even when binding fails.
int CreateEndpoint(HWND hwnd, const std::string& className, std::string& path) {
    std::string dir;
    if (!GetRuntimeDir(dir)) return -1;
    path = dir + "/" + EndpointName(hwnd, ClassHash(className));
    sockaddr_un addr{};
    socklen_t nLength = 0;
    if (!MakeAddress(path, addr, nLength)) {
        SetLastError(ErrorFromErrno(errno));
        return -1;
    }
    const int fd = sys::Socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return -1;
    }
    const int nOne = 1;
    // The id holds our process id, so a file of this name is a dead
    // process's leftover.
    sys::Unlink(path.c_str());
    // SO_PASSCRED makes the kernel attach the sender's credentials to each datagram, which
    // ReceiveDatagram requires. Mode 0600 keeps other users from connecting. The conditions
    // short-circuit, so a failing step skips the later ones, and whatever was made is closed and
    // unlinked.
    if (sys::SetSockOpt(fd, SOL_SOCKET, SO_PASSCRED, &nOne, sizeof nOne) != 0 ||
        sys::Bind(fd, reinterpret_cast<const sockaddr*>(&addr), nLength) != 0 || sys::Chmod(path.c_str(), 0600) != 0) {
        // The error is read before close and unlink can overwrite errno.
        const DWORD dwError = ErrorFromErrno(errno);
        sys::Close(fd);
        sys::Unlink(path.c_str());
        SetLastError(dwError);
        return -1;
    }
    return fd;
}

// Only names in the exact endpoint format are returned, dead endpoints included. An unreadable or
// missing directory yields an empty list, because the error_code form of the iterator does not
// throw.
std::vector<EndpointInfo> ListEndpoints() {
    std::vector<EndpointInfo> endpoints;
    std::string dir;
    if (!GetRuntimeDir(dir)) return endpoints;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        unsigned int nHwnd = 0;
        std::uint64_t nHash = 0;
        int nEnd = 0;
        // The widths alone would accept shorter fields or trailing text; requiring a 26-character
        // name fully consumed (nEnd == 26) rejects, for instance, "w1234567.0123456789abcdef01",
        // where nEnd stops at 25.
        if (name.size() != 26 ||
            std::sscanf(name.c_str(), "w%8x.%16" SCNx64 "%n", &nHwnd, &nHash, &nEnd) != 2 || nEnd != 26) {
            continue;
        }
        endpoints.push_back(EndpointInfo{nHwnd, nHash, entry.path().string()});
    }
    return endpoints;
}

// Connect succeeds only while some process has the endpoint bound. ECONNREFUSED means the file
// remains with nobody bound, so it and its cache entries are forgotten; other errors such as
// ENOENT or EACCES just return false.
bool ProbeEndpoint(const EndpointInfo& endpoint) {
    sockaddr_un addr{};
    socklen_t nLength = 0;
    if (!MakeAddress(endpoint.path, addr, nLength)) return false;
    const int fd = sys::Socket(AF_UNIX, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    const bool bAlive = sys::Connect(fd, reinterpret_cast<const sockaddr*>(&addr), nLength) == 0;
    // Saved before close, which may change errno.
    const int nErrno = errno;
    sys::Close(fd);
    if (!bAlive && nErrno == ECONNREFUSED) ForgetEndpoint(endpoint.hwnd, endpoint.path);
    return bAlive;
}

// First the cached path is probed, then the directory is scanned afresh; a failed probe of a stale
// cached path thus gets a second look. False as soon as no endpoint for hwnd is found.
bool IsEndpointAlive(HWND hwnd) {
    for (const bool bRescan : {false, true}) {
        std::string path;
        if (!FindEndpointPath(hwnd, path, bRescan)) return false;
        if (ProbeEndpoint(EndpointInfo{hwnd, 0, path})) return true;
    }
    return false;
}

// The message and optional descriptor are built once; then at most two rounds follow, the first
// with the cached path and the second after a fresh scan.
DWORD SendDatagram(HWND hwnd, const WireMessage& wire, int fdPass) {
    iovec iov{const_cast<WireMessage*>(&wire), sizeof wire};
    msghdr header{};
    header.msg_iov = &iov;
    header.msg_iovlen = 1;
    // Room for exactly one descriptor; control data is attached only when fdPass is valid.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (fdPass >= 0) {
        std::memset(control, 0, sizeof control);
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr* pCmsg = CMSG_FIRSTHDR(&header);
        pCmsg->cmsg_level = SOL_SOCKET;
        pCmsg->cmsg_type = SCM_RIGHTS;
        pCmsg->cmsg_len = CMSG_LEN(sizeof(int));
        // Copied because CMSG_DATA need not be aligned for an int.
        std::memcpy(CMSG_DATA(pCmsg), &fdPass, sizeof(int));
    }
    for (const bool bRescan : {false, true}) {
        std::string path;
        if (!FindEndpointPath(hwnd, path, bRescan)) return ERROR_INVALID_WINDOW_HANDLE;
        // A kept socket still leads to the socket that was bound when it
        // connected: when that one is gone, the path may lead to a new one.
        std::shared_ptr<CPeerSocket> pSocket = FindPeer(hwnd, path);
        bool bKept = pSocket != nullptr;
        bool bSent = false;
        int nErrno = 0;
        // At most two sends per round: a kept socket that fails with ECONNREFUSED, ENOTCONN or
        // ECONNRESET is dropped and one fresh connection is tried; a failure on a fresh socket
        // ends the loop.
        for (;;) {
            if (!pSocket) pSocket = ConnectPeer(hwnd, path);
            // MSG_DONTWAIT turns a full receiver queue into EAGAIN, and MSG_NOSIGNAL keeps SIGPIPE
            // away. A short send counts as a failure.
            if (pSocket) bSent = sys::SendMsg(pSocket->Fd(), &header, MSG_DONTWAIT | MSG_NOSIGNAL) ==
                                 static_cast<ssize_t>(sizeof wire);
            // Read even after success, but only used when bSent is false; after a failed
            // ConnectPeer it holds that call's error.
            nErrno = errno;
            if (bSent || !bKept || (nErrno != ECONNREFUSED && nErrno != ENOTCONN && nErrno != ECONNRESET)) break;
            DropPeer(hwnd);
            pSocket.reset();
            bKept = false;
        }
        if (bSent) return ERROR_SUCCESS;
        // The receiver is alive but its queue is full; SendOne waits this out.
        if (nErrno == EAGAIN || nErrno == EWOULDBLOCK || nErrno == ENOBUFS) return ERROR_NOT_ENOUGH_QUOTA;
        if (nErrno == ECONNREFUSED) {
            ForgetEndpoint(hwnd, path);  // its process is gone
            return ERROR_INVALID_WINDOW_HANDLE;
        }
        // Only ENOENT reaches the cache erase and a second round; if the rescan also fails, the
        // window is reported invalid.
        if (nErrno != ENOENT) return ErrorFromErrno(nErrno);
        // The cached path is gone: the window may have been re-created; look again.
        PathCache& cache = Cache();
        std::lock_guard lock(cache.mutex);
        cache.paths.erase(hwnd);
    }
    return ERROR_INVALID_WINDOW_HANDLE;
}

bool ReceiveDatagram(int fd, HWND hwnd, MSG& msg, int& fdReply, bool& bValid) {
    // One byte more than a message, so that a longer datagram shows as such.
    unsigned char buffer[sizeof(WireMessage) + 1];
    iovec iov{buffer, sizeof buffer};
    // Room for the credentials and up to four descriptors; more cause MSG_CTRUNC, which makes the
    // datagram invalid.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(4 * sizeof(int))];
    msghdr header{};
    header.msg_iov = &iov;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    // MSG_CMSG_CLOEXEC marks received descriptors close-on-exec. Any failure, including EAGAIN
    // when nothing waits, returns false.
    const ssize_t n = sys::RecvMsg(fd, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0) return false;

    const ucred* pCred = nullptr;
    // Descriptors are gathered before validation so that every one received can be closed if the
    // datagram is rejected.
    int fds[8];
    int nFds = 0;
    for (cmsghdr* pCmsg = CMSG_FIRSTHDR(&header); pCmsg != nullptr; pCmsg = CMSG_NXTHDR(&header, pCmsg)) {
        if (pCmsg->cmsg_level != SOL_SOCKET) continue;
        if (pCmsg->cmsg_type == SCM_CREDENTIALS && pCmsg->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            pCred = reinterpret_cast<const ucred*>(CMSG_DATA(pCmsg));
        } else if (pCmsg->cmsg_type == SCM_RIGHTS) {
            // Count comes from the payload length: a cmsg_len of CMSG_LEN(2 * sizeof(int)) yields
            // two descriptors.
            const size_t nCount = (pCmsg->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < nCount && nFds < 8; ++i) {
                std::memcpy(&fds[nFds++], CMSG_DATA(pCmsg) + i * sizeof(int), sizeof(int));
            }
        }
    }
    WireMessage wire{};
    if (n == static_cast<ssize_t>(sizeof wire)) std::memcpy(&wire, buffer, sizeof wire);
    // Valid only when exactly one message arrived (the spare byte exposes longer ones) with
    // nothing truncated, credentials show our own effective uid, magic, version and target window
    // match, and a post carries no descriptor while a send carries exactly one.
    bValid = n == static_cast<ssize_t>(sizeof wire) && (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 &&
             pCred != nullptr && pCred->uid == OwnUid() && wire.dwMagic == kWireMagic &&
             wire.wVersion == kWireVersion && wire.hwnd == hwnd &&
             ((wire.wKind == kWirePost && nFds == 0) || (wire.wKind == kWireSend && nFds == 1));
    if (!bValid) {
        for (int i = 0; i < nFds; ++i) sys::Close(fds[i]);
        CountDroppedMessage();
        // True despite the rejection, so the caller keeps draining the endpoint.
        return true;
    }
    // Time field left 0 for messages from other processes.
    msg = MSG{wire.hwnd, wire.message, static_cast<WPARAM>(wire.wParam), static_cast<LPARAM>(wire.lParam), 0};
    fdReply = wire.wKind == kWireSend ? fds[0] : -1;
    return true;
}

void SendReply(int fdReply, LRESULT lResult) {
    // Reserved field always 0; the result is widened to 64 bits to match the wire format.
    const WireReply reply{kWireMagic, 0, static_cast<std::int64_t>(lResult)};
    // The sender may have given up; its end is then closed and this fails
    // quietly.
    sys::Send(fdReply, &reply, sizeof reply, MSG_DONTWAIT | MSG_NOSIGNAL);
    sys::Close(fdReply);
}

}  // namespace platform
