/*
 * Finds the runtime directory from the environment and makes sure it exists and belongs to this
 * user alone. BaseDir picks the path, GetRuntimeDir creates VOCARYX_HOME when that is used, and
 * CheckDir creates the final directory when missing and refuses it on any failed check. Each
 * refusal goes through Fail, which stores one sentence as the last error's detail and, when asked,
 * in the caller's string.
 */
#include "platform/named/RuntimeDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/base/ErrorCodes.h"
#include "platform/base/Syscalls.h"

namespace platform {
namespace {

std::string BaseDir() {
    // An empty VOCARYX_HOME counts as unset.
    if (const char* pszHome = std::getenv("VOCARYX_HOME"); pszHome != nullptr && *pszHome != '\0') {
        return std::string(pszHome) + "/run";
    }
    // A relative or empty XDG_RUNTIME_DIR is ignored.
    if (const char* pszRun = std::getenv("XDG_RUNTIME_DIR"); pszRun != nullptr && *pszRun == '/') {
        return std::string(pszRun) + "/vocaryx";
    }
    // Effective uid 1000 gives /tmp/vocaryx-1000.
    return "/tmp/vocaryx-" + std::to_string(::geteuid());
}

// The sentence goes with the last error too, so that a caller of a named
// object (a semaphore, a window) can show why it was refused.
bool Fail(DWORD dwError, std::string* pErrorText, const std::string& text) {
    SetLastErrorWithDetail(dwError, text);
    if (pErrorText != nullptr) *pErrorText = text;
    return false;
}

// Creates the directory when missing; refuses one we cannot trust.
bool CheckDir(const std::string& path, std::string* pErrorText) {
    struct stat st {};
    // lstat, so a symlink is seen as itself and not followed.
    if (sys::LStat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            const int nErrno = errno;
            return Fail(ErrorFromErrno(nErrno), pErrorText, "Cannot examine the runtime directory " + path);
        }
        // EEXIST is accepted because another process may create it between the calls; the second
        // lstat checks whatever is there.
        if (sys::MkDir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            const int nErrno = errno;
            return Fail(ErrorFromErrno(nErrno), pErrorText, "Cannot create the runtime directory " + path);
        }
        if (sys::LStat(path.c_str(), &st) != 0) {
            const int nErrno = errno;
            return Fail(ErrorFromErrno(nErrno), pErrorText, "Cannot examine the runtime directory " + path);
        }
    }
    if (S_ISLNK(st.st_mode)) {
        return Fail(ERROR_ACCESS_DENIED, pErrorText, "The runtime directory " + path + " is a symbolic link");
    }
    if (!S_ISDIR(st.st_mode)) {
        return Fail(ERROR_ACCESS_DENIED, pErrorText, "The runtime directory " + path + " is not a directory");
    }
    if (st.st_uid != ::geteuid()) {
        return Fail(ERROR_ACCESS_DENIED, pErrorText,
                    "The runtime directory " + path + " is owned by another user (uid " + std::to_string(st.st_uid) + ")");
    }
    // Any group or other bit refuses it: mode 0750 gives 0050, and the message shows 0750.
    if ((st.st_mode & 0077) != 0) {
        char szMode[8];
        std::snprintf(szMode, sizeof szMode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return Fail(ERROR_ACCESS_DENIED, pErrorText,
                    "The runtime directory " + path + " may be used by other users (mode " + szMode + ", expected 0700)");
    }
    return true;
}

}  // namespace

bool GetRuntimeDir(std::string& path, std::string* pErrorText) {
    const std::string dir = BaseDir();
    // Repeats the test in BaseDir so the home exists before CheckDir makes run inside it, since
    // mkdir makes one level only.
    if (const char* pszHome = std::getenv("VOCARYX_HOME"); pszHome != nullptr && *pszHome != '\0') {
        // The home itself belongs to whoever set it up; only create it.
        if (sys::MkDir(pszHome, 0700) != 0 && errno != EEXIST) {
            const int nErrno = errno;
            return Fail(ErrorFromErrno(nErrno), pErrorText, std::string("Cannot create ") + pszHome);
        }
    }
    if (!CheckDir(dir, pErrorText)) return false;
    path = dir;
    return true;
}

}  // namespace platform
