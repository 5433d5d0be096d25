// Where each root's database lives: beside the user's configuration, under
// VOCARYX_HOME when it is set, and the machine's in /var/lib when the
// program is the package's (UseSystemMachineDatabase).
#include "platform/registry/Registry.h"

#include <pwd.h>
#include <sys/stat.h>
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

// The machine database shared by every user: only for a program installed
// by the package (in /usr/bin, not /usr/local/bin), and only once the
// package's tmpfiles.d entry has made its folder. Any other install, and a
// package whose folder is missing, keeps it per user, so that nothing
// depends on a folder that nobody creates.
constexpr const char* kSystemMachineFolder = "/var/lib/vocaryx";

bool UseSystemMachineDatabase() {
    char szExe[4096] = {};
    const ssize_t nLen = platform::sys::ReadLink("/proc/self/exe", szExe, sizeof(szExe) - 1);
    if (nLen <= 0) return false;
    const std::string_view exe(szExe, static_cast<std::size_t>(nLen));
    if (exe.substr(0, exe.rfind('/')) != "/usr/bin") return false;
    struct stat st {};
    return platform::sys::Stat(kSystemMachineFolder, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string RegDatabasePath(HKEY hRoot) {
    if (hRoot != HKEY_CURRENT_USER && hRoot != HKEY_LOCAL_MACHINE) return {};
    const char* pszFile = hRoot == HKEY_CURRENT_USER ? "user.db" : "machine.db";
    if (const char* pszHome = std::getenv("VOCARYX_HOME"); pszHome != nullptr && *pszHome != '\0') {
        return std::string(pszHome) + "/" + pszFile;
    }
    if (hRoot == HKEY_LOCAL_MACHINE && UseSystemMachineDatabase()) return std::string(kSystemMachineFolder) + "/machine.db";
    std::string config = EnvDir("XDG_CONFIG_HOME");
    if (config.empty()) config = HomeDir() + "/.config";
    return config + "/vocaryx/" + pszFile;
}
