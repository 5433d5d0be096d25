// org.freedesktop.Notifications.Notify over GDBus: one synchronous call
// with a time-out, so that a job that ends right after never waits long for
// a desktop that does not answer.
#include "platform/desktop/Notifications.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/base/Syscalls.h"

namespace platform {

namespace {

constexpr int kCallTimeoutMs = 2000;
constexpr int kShowMs = -1;  // the service's own default

}  // namespace

bool SessionBusAvailable() {
    const char* pszBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (pszBus && *pszBus) return true;
    const char* pszRuntime = std::getenv("XDG_RUNTIME_DIR");
    if (!pszRuntime || !*pszRuntime) return false;
    const std::string strBus = std::string(pszRuntime) + "/bus";
    struct stat st {};
    return sys::Stat(strBus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool SendDesktopNotification(const std::string& strSummary, const std::string& strBody) {
    if (!SessionBusAvailable()) return false;
    GError* pError = nullptr;
    GDBusConnection* pBus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &pError);
    if (!pBus) {
        g_clear_error(&pError);
        return false;
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("vocaryx"));
    GVariant* pResult = g_dbus_connection_call_sync(
        pBus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susssasa{sv}i)", "Vocaryx", 0u, "audio-x-generic", strSummary.c_str(), strBody.c_str(), &actions,
                      &hints, kShowMs),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &pError);
    const bool bSent = pResult != nullptr;
    if (pResult) g_variant_unref(pResult);
    g_clear_error(&pError);
    g_object_unref(pBus);
    return bSent;
}

}  // namespace platform
