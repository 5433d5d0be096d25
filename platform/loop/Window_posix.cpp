/*
 * Keeps this process's windows and delivers messages to them from any process. A handle is the
 * process id shifted left by kSlotBits with a slot number below, so IsOurs tells from the handle
 * alone whether a window is local or must be reached through its endpoint socket. Local messages
 * go through the window's CMessageLoop with Enqueue, unless the caller is already the loop's own
 * thread, which calls the procedure directly. A sent message carries one end of a socket pair on
 * which its reply returns. The table mutex guards the map, the slot bitset and nNextSlot; entries
 * are shared pointers, so a caller may keep using one after removal.
 */
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/base/Clock.h"

#include "platform/base/ErrorCodes.h"
#include "platform/loop/MessageLoop.h"
#include "platform/base/Syscalls.h"
#include "platform/loop/WindowTable.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Ten low bits hold the slot, so a process can have at most 1024 windows. For example, process
// 4660 (0x1234) has base 0x48D000, and slot 3 gives handle 0x48D003.
constexpr unsigned kSlotBits = 10;
constexpr unsigned kSlots = 1U << kSlotBits;

struct WindowTable {
    std::mutex mutex;
    std::map<HWND, std::shared_ptr<WindowEntry>> windows;
    std::bitset<kSlots> usedSlots;
    // Slots are handed out in turn, so that a handle comes back only after
    // all the others, long after anyone could still hold the old one.
    unsigned nNextSlot = 0;
};

WindowTable& Table() {
    // Map, bitset and slot counter share the one mutex.
    static WindowTable* pTable = new WindowTable;  // never destroyed: windows may go during exit
    return *pTable;
}

HWND ProcessBase() { return static_cast<HWND>(::getpid()) << kSlotBits; }

// Any handle with our process id above the slot bits counts as ours, even an unallocated one, so
// callers can reject it without touching the file system.
bool IsOurs(HWND hwnd) { return (hwnd >> kSlotBits) == static_cast<HWND>(::getpid()); }

// Removal from the table happens under the lock; the loop, timer, queue and file cleanup runs
// outside it. An erase that finds nothing means another caller already removed the window, so the
// cleanup runs only once.
void RemoveWindow(const std::shared_ptr<WindowEntry>& pWindow) {
    {
        WindowTable& table = Table();
        std::lock_guard lock(table.mutex);
        if (table.windows.erase(pWindow->hwnd) == 0) return;
        table.usedSlots.reset(pWindow->hwnd & (kSlots - 1));
    }
    pWindow->pLoop->RemoveEndpoint(pWindow->hwnd);
    pWindow->pLoop->KillTimersOf(pWindow->hwnd);
    pWindow->pLoop->PurgeMessagesOf(pWindow->hwnd);
    sys::Close(pWindow->fdEndpoint);
    sys::Unlink(pWindow->endpointPath.c_str());
}

// Waits for the reply to a sent message on its descriptor.
bool AwaitReply(int fdMine, UINT uTimeout, bool bInfinite, LRESULT& lResult) {
    // Computed even for an infinite wait; then the deadline is ignored.
    const auto deadline = Clock::now() + std::chrono::milliseconds(uTimeout);
    bool bReadable = false;
    if (CMessageLoop* pLoop = CMessageLoop::FindForThisThread()) {
        bReadable = pLoop->WaitReadable(fdMine, deadline, bInfinite);
    } else {
        for (;;) {
            int nTimeoutMs = -1;
            if (!bInfinite) {
                // The remaining time is rounded up so poll never wakes just before the deadline,
                // and clamped to 0 once it has passed: 2.3 ms left waits 3 ms.
                nTimeoutMs = static_cast<int>(
                    std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count()));
            }
            pollfd pfd{fdMine, POLLIN, 0};
            const int n = sys::Poll(&pfd, 1, nTimeoutMs);
            // An interrupted poll retries with the timeout recomputed from the same deadline.
            if (n < 0 && errno == EINTR) continue;
            bReadable = n > 0;
            break;
        }
    }
    if (!bReadable) {
        SetLastError(ERROR_TIMEOUT);
        return false;
    }
    WireReply reply{};
    // A sequenced-packet socket delivers the reply whole; a closed peer reads 0 bytes and is
    // reported as a vanished window.
    const ssize_t n = sys::Recv(fdMine, &reply, sizeof reply, MSG_DONTWAIT);
    if (n != static_cast<ssize_t>(sizeof reply) || reply.dwMagic != kWireMagic) {
        // The other end closed without answering: the window went away.
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    lResult = static_cast<LRESULT>(reply.lResult);
    return true;
}

// Order matters: a local window on the calling thread's loop gets a direct call; one of our
// handles missing from the table fails at once; otherwise a reply socket pair is made. A local
// window on another thread gets the message through Enqueue with the reply end, and a window of
// another process gets it by datagram with that end passed along.
bool SendOne(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, UINT uTimeout, bool bInfinite, LRESULT& lResult) {
    const auto pWindow = IsOurs(hWnd) ? FindLocalWindow(hWnd) : nullptr;
    if (pWindow && pWindow->pLoop.get() == CMessageLoop::FindForThisThread()) {
        lResult = pWindow->proc(hWnd, uMsg, wParam, lParam);
        return true;
    }
    if (IsOurs(hWnd) && !pWindow) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // The reply comes back on a private socket pair; if the receiver drops
    // the message, or dies, its end closes and we learn it at once.
    int fds[2];
    if (sys::SocketPair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return false;
    }
    const int fdMine = fds[0];
    const int fdTheirs = fds[1];
    DWORD dwError = ERROR_SUCCESS;
    if (pWindow) {
        dwError = pWindow->pLoop->Enqueue(MSG{hWnd, uMsg, wParam, lParam, 0}, fdTheirs);
        // After a successful Enqueue the loop holds the reply end; only a failure leaves it for us
        // to close.
        if (dwError != ERROR_SUCCESS) sys::Close(fdTheirs);
    } else {
        const WireMessage wire{kWireMagic, kWireVersion, kWireSend, hWnd, uMsg, static_cast<std::uint64_t>(wParam),
                               static_cast<std::int64_t>(lParam)};
        const auto deadline = Clock::now() + std::chrono::milliseconds(uTimeout);
        // A full queue is waited out, but never beyond the time-out.
        for (;;) {
            dwError = SendDatagram(hWnd, wire, fdTheirs);
            // A full queue is retried every millisecond, forever when bInfinite; a queue still
            // full at the deadline is reported as ERROR_TIMEOUT.
            if (dwError != ERROR_NOT_ENOUGH_QUOTA || (!bInfinite && Clock::now() >= deadline)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (dwError == ERROR_NOT_ENOUGH_QUOTA) dwError = ERROR_TIMEOUT;
        // The datagram carried a duplicate, so our copy must close; otherwise fdMine would never
        // see the receiver's end close, and a dropped message would cost the full time-out.
        sys::Close(fdTheirs);
    }
    bool bOk = false;
    if (dwError != ERROR_SUCCESS) {
        SetLastError(dwError);
    } else {
        bOk = AwaitReply(fdMine, uTimeout, bInfinite, lResult);
    }
    sys::Close(fdMine);
    return bOk;
}

// Every window of every process, ours first, each once.
std::vector<HWND> AllWindows() {
    std::vector<HWND> hwnds;
    std::set<HWND> seen;
    {
        WindowTable& table = Table();
        std::lock_guard lock(table.mutex);
        for (const auto& [hwnd, pWindow] : table.windows) {
            hwnds.push_back(hwnd);
            seen.insert(hwnd);
        }
    }
    for (const auto& endpoint : ListEndpoints()) {
        // Endpoints of our own process are skipped, since the table already lists the live ones,
        // and the set drops duplicates.
        if (seen.insert(endpoint.hwnd).second && !IsOurs(endpoint.hwnd)) hwnds.push_back(endpoint.hwnd);
    }
    return hwnds;
}

}  // namespace

// The entry returned may outlive its removal from the table.
std::shared_ptr<WindowEntry> FindLocalWindow(HWND hwnd) {
    WindowTable& table = Table();
    std::lock_guard lock(table.mutex);
    const auto it = table.windows.find(hwnd);
    return it != table.windows.end() ? it->second : nullptr;
}

// A missing window yields 0 with the last error set, so a caller tells it from a procedure's 0
// only by the last error.
LRESULT CallWindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    const auto pWindow = FindLocalWindow(hwnd);
    if (!pWindow) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return pWindow->proc(hwnd, uMsg, wParam, lParam);
}

// Entries are collected under the lock and removed outside it, because RemoveWindow takes the lock
// itself.
void DestroyWindowsOf(CMessageLoop* pLoop) {
    std::vector<std::shared_ptr<WindowEntry>> windows;
    {
        WindowTable& table = Table();
        std::lock_guard lock(table.mutex);
        for (const auto& [hwnd, pWindow] : table.windows) {
            if (pWindow->pLoop.get() == pLoop) windows.push_back(pWindow);
        }
    }
    // The thread is ending: its objects may be gone, so no WM_DESTROY.
    for (const auto& pWindow : windows) RemoveWindow(pWindow);
}

}  // namespace platform

using platform::FindLocalWindow;

HWND CreateWindow(const char* pszClassName, WNDPROC windowProc) {
    if (pszClassName == nullptr || *pszClassName == '\0' || !windowProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The process id must fit in the 22 bits above the slot bits, so ids of 4194304 and up are
    // refused.
    if (static_cast<unsigned long>(::getpid()) >= (1UL << (32 - platform::kSlotBits))) {
        SetLastError(ERROR_NOT_SUPPORTED);  // the id would not fit in 32 bits
        return 0;
    }
    auto pWindow = std::make_shared<platform::WindowEntry>();
    pWindow->className = pszClassName;
    pWindow->proc = std::move(windowProc);
    pWindow->pLoop = platform::CMessageLoop::TryForThisThread();
    if (!pWindow->pLoop) return 0;  // the last error tells why
    {
        auto& table = platform::Table();
        std::lock_guard lock(table.mutex);
        // The search starts at nNextSlot and wraps around, skipping used slots and the value
        // HWND_BROADCAST. The slot is reserved here, but the entry joins the map only once its
        // endpoint is ready, so FindLocalWindow never returns a half-made window.
        for (unsigned nTried = 0; nTried < platform::kSlots; ++nTried) {
            const unsigned nSlot = (table.nNextSlot + nTried) % platform::kSlots;
            const HWND hwnd = platform::ProcessBase() | nSlot;
            if (table.usedSlots.test(nSlot) || hwnd == HWND_BROADCAST) continue;
            table.usedSlots.set(nSlot);
            table.nNextSlot = (nSlot + 1) % platform::kSlots;
            pWindow->hwnd = hwnd;
            break;
        }
        // A real handle is never 0, since the process id is above 0, so 0 still means no slot was
        // free.
        if (pWindow->hwnd == 0) {
            SetLastError(ERROR_NOT_ENOUGH_QUOTA);
            return 0;
        }
    }
    const HWND hwnd = pWindow->hwnd;
    pWindow->fdEndpoint = platform::CreateEndpoint(hwnd, pWindow->className, pWindow->endpointPath);
    if (pWindow->fdEndpoint < 0 || !pWindow->pLoop->AddEndpoint(hwnd, pWindow->fdEndpoint)) {
        // Both are captured before the cleanup calls can overwrite them.
        const DWORD dwError = GetLastError();
        const std::string detail = GetLastErrorDetail();
        if (pWindow->fdEndpoint >= 0) {
            platform::sys::Close(pWindow->fdEndpoint);
            platform::sys::Unlink(pWindow->endpointPath.c_str());
        }
        auto& table = platform::Table();
        std::lock_guard lock(table.mutex);
        table.usedSlots.reset(hwnd & (platform::kSlots - 1));
        SetLastErrorWithDetail(dwError, detail);
        return 0;
    }
    {
        auto& table = platform::Table();
        std::lock_guard lock(table.mutex);
        // Published only after the endpoint is registered with the loop.
        table.windows[hwnd] = pWindow;
    }
    // A procedure returning -1 to WM_CREATE undoes the whole creation.
    if (pWindow->proc(hwnd, WM_CREATE, 0, 0) == -1) {
        platform::RemoveWindow(pWindow);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return hwnd;
}

BOOL DestroyWindow(HWND hWnd) {
    const auto pWindow = FindLocalWindow(hWnd);
    if (!pWindow) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Only the thread of the window's own loop may destroy it; WM_DESTROY is sent while the window
    // still exists.
    if (pWindow->pLoop.get() != platform::CMessageLoop::FindForThisThread()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    pWindow->proc(hWnd, WM_DESTROY, 0, 0);
    platform::RemoveWindow(pWindow);
    return TRUE;
}

BOOL IsWindow(HWND hWnd) {
    if (FindLocalWindow(hWnd)) return TRUE;
    if (platform::IsOurs(hWnd)) return FALSE;
    // Only a handle of another process reaches the endpoint probe.
    return platform::IsEndpointAlive(hWnd) ? TRUE : FALSE;
}

BOOL PostMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (hWnd == HWND_BROADCAST) {
        // Dead or full windows are skipped; the broadcast itself succeeds.
        for (const HWND hwnd : platform::AllWindows()) PostMessage(hwnd, uMsg, wParam, lParam);
        return TRUE;
    }
    DWORD dwError = ERROR_SUCCESS;
    if (const auto pWindow = FindLocalWindow(hWnd)) {
        // Only local posts get a tick count; cross-process ones arrive with time 0.
        dwError = pWindow->pLoop->Enqueue(MSG{hWnd, uMsg, wParam, lParam, GetTickCount()});
    } else if (platform::IsOurs(hWnd) || hWnd == 0) {
        dwError = ERROR_INVALID_WINDOW_HANDLE;
    } else {
        const platform::WireMessage wire{platform::kWireMagic, platform::kWireVersion, platform::kWirePost, hWnd, uMsg,
                                         static_cast<std::uint64_t>(wParam), static_cast<std::int64_t>(lParam)};
        dwError = platform::SendDatagram(hWnd, wire, -1);
    }
    if (dwError != ERROR_SUCCESS) {
        SetLastError(dwError);
        return FALSE;
    }
    return TRUE;
}

// The flags argument is ignored. A broadcast always returns TRUE with result 0; a failed send
// returns 0 with the last error from SendOne.
LRESULT SendMessageTimeout(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, UINT, UINT uTimeout,
                           DWORD_PTR* pdwResult) {
    if (hWnd == HWND_BROADCAST) {
        // One window after the other, each with the full time-out; a dead or
        // hung one only costs its own time.
        for (const HWND hwnd : platform::AllWindows()) {
            LRESULT lIgnored = 0;
            platform::SendOne(hwnd, uMsg, wParam, lParam, uTimeout, false, lIgnored);
        }
        if (pdwResult != nullptr) *pdwResult = 0;
        return TRUE;
    }
    LRESULT lResult = 0;
    if (!platform::SendOne(hWnd, uMsg, wParam, lParam, uTimeout, false, lResult)) return 0;
    if (pdwResult != nullptr) *pdwResult = static_cast<DWORD_PTR>(lResult);
    return TRUE;
}

LRESULT SendMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    LRESULT lResult = 0;
    if (hWnd == HWND_BROADCAST) {
        // Each window is waited on without limit, and every result is discarded.
        for (const HWND hwnd : platform::AllWindows()) platform::SendOne(hwnd, uMsg, wParam, lParam, 0, true, lResult);
        return 0;
    }
    return platform::SendOne(hWnd, uMsg, wParam, lParam, 0, true, lResult) ? lResult : 0;
}

HWND FindWindow(const char* pszClassName, const char* pszWindowName) {
    // Only a search by class is supported; a window name must be null.
    if (pszClassName == nullptr || pszWindowName != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    {
        auto& table = platform::Table();
        std::lock_guard lock(table.mutex);
        for (const auto& [hwnd, pWindow] : table.windows) {
            if (pWindow->className == pszClassName) return hwnd;
        }
    }
    const std::uint64_t nHash = platform::ClassHash(pszClassName);
    for (const auto& endpoint : platform::ListEndpoints()) {
        // Other processes' windows are matched by class hash, not by name. Probing returns the
        // first live one and removes the files of dead ones it meets.
        if (endpoint.nClassHash != nHash || platform::IsOurs(endpoint.hwnd)) continue;
        if (platform::ProbeEndpoint(endpoint)) return endpoint.hwnd;
    }
    return 0;
}
