// Where each root's database lives: beside the user's configuration, under
// VOCARYX_HOME when it is set, and the machine's in /var/lib when the
// program is installed system-wide.
#include "platform/registry/Registry.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/base/Syscalls.h"

namespace {

std::string EnvDir(const char* pszName) {
    const char* psz = std::getenv(pszName);
    return psz != nullptr && psz[0] == '/' ? std::string(psz) : std::string();
}

std::string HomeDir() {
    std::string home = EnvDir("HOME");
    if (!home.empty()) return home;
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* pResult = nullptr;
    if (platform::sys::GetPwUidR(::getuid(), &pw, buf.data(), buf.size(), &pResult) == 0 && pResult != nullptr && pResult->pw_dir != nullptr) {
        return pResult->pw_dir;
    }
    return "/tmp";
}

bool InstalledSystemWide() {
    char szExe[4096] = {};
    const ssize_t nLen = platform::sys::ReadLink("/proc/self/exe", szExe, sizeof(szExe) - 1);
    return nLen > 0 && std::string_view(szExe, static_cast<std::size_t>(nLen)).starts_with("/usr/");
}

}  // namespace

std::string RegDatabasePath(HKEY hRoot) {
    if (hRoot != HKEY_CURRENT_USER && hRoot != HKEY_LOCAL_MACHINE) return {};
    const char* pszFile = hRoot == HKEY_CURRENT_USER ? "user.db" : "machine.db";
    if (const char* pszHome = std::getenv("VOCARYX_HOME"); pszHome != nullptr && *pszHome != '\0') {
        return std::string(pszHome) + "/" + pszFile;
    }
    if (hRoot == HKEY_LOCAL_MACHINE && InstalledSystemWide()) return "/var/lib/vocaryx/machine.db";
    std::string config = EnvDir("XDG_CONFIG_HOME");
    if (config.empty()) config = HomeDir() + "/.config";
    return config + "/vocaryx/" + pszFile;
}
