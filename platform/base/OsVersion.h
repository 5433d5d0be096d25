// The running kernel's version, for the system report: the numbers of its
// release ("6.1.0-13-amd64" gives 6, 1 and 0) and its full description.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

namespace platform {

struct OsVersion {
    DWORD dwMajor = 0;
    DWORD dwMinor = 0;
    DWORD dwBuild = 0;        // the release's third number
    std::string strText;      // system name, release and version
};

// Any thread. False, with the system error code in *pdwError, when the
// system does not say.
bool GetOsVersion(OsVersion* pVersion, DWORD* pdwError);

}  // namespace platform
