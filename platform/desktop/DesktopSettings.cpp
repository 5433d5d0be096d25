// GSettings through GIO. The settings of a desktop session are written
// through its session bus; without one (a service, a test, a console) the
// default backend cannot store anything and would only complain on
// standard error, so the switch counts as absent there unless a backend
// is named explicitly (GSETTINGS_BACKEND, e.g. "memory" or "keyfile").
#include "platform/desktop/DesktopSettings.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

namespace {

bool SessionReachable() {
    const char* pszBackend = std::getenv("GSETTINGS_BACKEND");
    if (pszBackend && *pszBackend) return true;
    const char* pszBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (pszBus && *pszBus) return true;
    const char* pszRuntime = std::getenv("XDG_RUNTIME_DIR");
    if (!pszRuntime || !*pszRuntime) return false;
    const std::string strBus = std::string(pszRuntime) + "/bus";
    return ::access(strBus.c_str(), F_OK) == 0;
}

// The settings object of a boolean key, or null when there is none here.
GSettings* OpenSwitch(const std::string& strSchema, const std::string& strKey) {
    if (!SessionReachable()) return nullptr;
    GSettingsSchemaSource* pSource = g_settings_schema_source_get_default();
    if (!pSource) return nullptr;
    GSettingsSchema* pSchema = g_settings_schema_source_lookup(pSource, strSchema.c_str(), TRUE);
    if (!pSchema) return nullptr;
    GSettings* pSettings = nullptr;
    if (g_settings_schema_has_key(pSchema, strKey.c_str())) {
        GSettingsSchemaKey* pKey = g_settings_schema_get_key(pSchema, strKey.c_str());
        if (g_variant_type_equal(g_settings_schema_key_get_value_type(pKey), G_VARIANT_TYPE_BOOLEAN)) {
            pSettings = g_settings_new_full(pSchema, nullptr, nullptr);
        }
        g_settings_schema_key_unref(pKey);
    }
    g_settings_schema_unref(pSchema);
    return pSettings;
}

}  // namespace

bool ReadDesktopSwitch(const std::string& strSchema, const std::string& strKey, bool* pbOn) {
    GSettings* pSettings = OpenSwitch(strSchema, strKey);
    if (!pSettings) return false;
    *pbOn = g_settings_get_boolean(pSettings, strKey.c_str()) != FALSE;
    g_object_unref(pSettings);
    return true;
}

bool WriteDesktopSwitch(const std::string& strSchema, const std::string& strKey, bool bOn) {
    GSettings* pSettings = OpenSwitch(strSchema, strKey);
    if (!pSettings) return false;
    const bool bOk = g_settings_set_boolean(pSettings, strKey.c_str(), bOn ? TRUE : FALSE) != FALSE;
    // Written before the program goes on (or exits).
    g_settings_sync();
    g_object_unref(pSettings);
    return bOk;
}

}  // namespace platform
