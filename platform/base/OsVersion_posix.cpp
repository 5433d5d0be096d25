/*
 * Fills an OsVersion from uname: it parses up to three dot-separated numbers from the release and
 * joins the system name, release and version into the text.
 */
#include "platform/base/OsVersion.h"

#include <sys/utsname.h>

#include <cerrno>
#include <cstdlib>

#include "platform/base/ErrorCodes.h"
#include "platform/base/Syscalls.h"

namespace platform {

bool GetOsVersion(OsVersion* pVersion, DWORD* pdwError) {
    *pVersion = OsVersion{};
    // The reset above means a failure leaves zeros and an empty text.
    struct utsname name {};
    if (sys::Uname(&name) != 0) {
        *pdwError = ErrorFromErrno(errno);
        return false;
    }
    // "6.1.0-13-amd64": the numbers up to the first character that is
    // neither a digit nor a dot.
    DWORD* const fields[] = {&pVersion->dwMajor, &pVersion->dwMinor, &pVersion->dwBuild};
    const char* psz = name.release;
    for (DWORD* pField : fields) {
        char* pszEnd = nullptr;
        const unsigned long n = std::strtoul(psz, &pszEnd, 10);
        // For example, "6.1" stops after two fields and leaves dwBuild at 0, while a release that
        // starts with a letter leaves all three at 0.
        if (pszEnd == psz) break;
        *pField = static_cast<DWORD>(n);
        if (*pszEnd != '.') break;
        psz = pszEnd + 1;
    }
    pVersion->strText = std::string(name.sysname) + " " + name.release + " " + name.version;
    *pdwError = 0;
    return true;
}

}  // namespace platform
