/*
 * Picks the headless or display host from the environment: VOCARYX_HEADLESS decides first, then
 * whether any display variable has a value.
 */
#include "app/HostChoice.h"

#include <cstdlib>
#include <cstring>

namespace {

bool IsSet(const char* pszName) {
    const char* pszValue = std::getenv(pszName);
    return pszValue != nullptr && *pszValue != '\0';
}

}  // namespace

HostKind ChooseHostKind() {
    const char* pszHeadless = std::getenv("VOCARYX_HEADLESS");
    // Only the exact text "1" forces headless.
    if (pszHeadless != nullptr && std::strcmp(pszHeadless, "1") == 0) return HostKind::Headless;
    if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) return HostKind::Headless;
    return HostKind::Display;
}
