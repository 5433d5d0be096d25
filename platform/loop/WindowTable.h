// Platform-internal: the windows of this process and the datagrams that carry
// messages between processes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/loop/Window.h"

namespace platform {

class CMessageLoop;

struct WindowEntry {
    HWND hwnd = 0;
    std::string className;
    WNDPROC proc;
    std::shared_ptr<CMessageLoop> pLoop;  // kept alive by whoever still holds the entry
    int fdEndpoint = -1;
    std::string endpointPath;
};

// Any thread. The window of this process, or null.
std::shared_ptr<WindowEntry> FindLocalWindow(HWND hwnd);
// Any thread. Calls the window's procedure on the calling thread.
LRESULT CallWindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
// Owner thread of the loop: destroys every window of that loop.
void DestroyWindowsOf(CMessageLoop* pLoop);

// The one datagram format: fixed size, little-endian, versioned.
struct WireMessage {
    std::uint32_t dwMagic;
    std::uint16_t wVersion;
    std::uint16_t wKind;
    std::uint32_t hwnd;
    std::uint32_t message;
    std::uint64_t wParam;
    std::int64_t lParam;
};
static_assert(sizeof(WireMessage) == 32);
inline constexpr std::uint32_t kWireMagic = 0x4D57'5856;  // "VXWM"
inline constexpr std::uint16_t kWireVersion = 1;
inline constexpr std::uint16_t kWirePost = 1;
inline constexpr std::uint16_t kWireSend = 2;  // carries the reply descriptor

struct WireReply {
    std::uint32_t dwMagic;
    std::uint32_t dwReserved;
    std::int64_t lResult;
};
static_assert(sizeof(WireReply) == 16);

// Owner thread of the endpoint. Takes one datagram addressed to hwnd off
// its endpoint. Returns false when none is waiting; otherwise true, with
// bValid telling whether msg (and for a sent message fdReply, else -1) hold
// a message to queue. Invalid datagrams are counted and their descriptors
// closed.
bool ReceiveDatagram(int fd, HWND hwnd, MSG& msg, int& fdReply, bool& bValid);

// Sends a reply on a sent message's reply descriptor and closes it.
void SendReply(int fdReply, LRESULT lResult);

}  // namespace platform

namespace platform {

// One window's endpoint as found in the runtime directory.
struct EndpointInfo {
    HWND hwnd;
    std::uint64_t nClassHash;
    std::string path;
};

std::uint64_t ClassHash(const std::string& className);
// Owner thread. Binds the endpoint of a new window; -1 with the last error
// set on failure.
int CreateEndpoint(HWND hwnd, const std::string& className, std::string& path);
// Any thread. Every endpoint in the runtime directory, dead ones included.
std::vector<EndpointInfo> ListEndpoints();
// Any thread. True when a process is bound to the endpoint; a dead one's
// file is removed.
bool ProbeEndpoint(const EndpointInfo& endpoint);
// Any thread. Whether a window of another process lives: its endpoint where
// a post last found it, probed, and the directory scanned only when that
// fails (the program asks this of the driver at each turn of its watch
// while it records; a scan each time was most of its CPU in real time).
bool IsEndpointAlive(HWND hwnd);
// Any thread. Sends one datagram to a window of another process without
// blocking, passing fdPass (when >= 0) along. ERROR_SUCCESS,
// ERROR_INVALID_WINDOW_HANDLE (no such window, or its process died; the
// stale endpoint is removed) or ERROR_NOT_ENOUGH_QUOTA (its queue is full).
DWORD SendDatagram(HWND hwnd, const WireMessage& wire, int fdPass);

}  // namespace platform
