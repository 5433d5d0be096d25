// org.freedesktop.login1.Manager.Inhibit on the system bus: the answer is a
// descriptor, and the inhibitor lasts until it is closed.
#include "platform/desktop/SessionInhibitor.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include "platform/base/Syscalls.h"

namespace platform {

namespace {

constexpr int kCallTimeoutMs = 1000;

// The descriptor of one inhibitor, or -1.
int Inhibit(GDBusConnection* pBus, const char* pszWhat, const std::string& strWhy, const char* pszMode) {
    GUnixFDList* pFds = nullptr;
    GError* pError = nullptr;
    GVariant* pReply = g_dbus_connection_call_with_unix_fd_list_sync(
        pBus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", pszWhat, "Vocaryx", strWhy.c_str(), pszMode), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &pFds, nullptr, &pError);
    int fd = -1;
    if (pReply != nullptr) {
        gint32 nIndex = -1;
        g_variant_get(pReply, "(h)", &nIndex);
        if (pFds != nullptr) fd = g_unix_fd_list_get(pFds, nIndex, nullptr);
        g_variant_unref(pReply);
    }
    if (pFds != nullptr) g_object_unref(pFds);
    if (pError != nullptr) g_error_free(pError);
    return fd;
}

void CloseFd(int* pfd) {
    if (*pfd >= 0) sys::Close(*pfd);
    *pfd = -1;
}

}  // namespace

bool CSessionInhibitor::Take(const std::string& strWhy) {
    GDBusConnection* pBus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (pBus == nullptr) return false;
    // The new inhibitor first, so that no moment goes unprotected.
    const int fdDelay = Inhibit(pBus, "shutdown:sleep", strWhy, "delay");
    const int fdBlock = Inhibit(pBus, "idle", strWhy, "block");
    g_object_unref(pBus);
    Release();
    m_fdDelay = fdDelay;
    m_fdBlock = fdBlock;
    return IsHeld();
}

void CSessionInhibitor::Release() {
    CloseFd(&m_fdDelay);
    CloseFd(&m_fdBlock);
}

}  // namespace platform
