/*
 * Finds a process by its kernel short name and an optional parent and process group by scanning
 * /proc. It returns the pid of the first match in directory order, or -1.
 */
#include "tests/support/ProcessFind.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vxtest {

pid_t FindProcess(const std::string& comm, pid_t ppid, pid_t pgrp) {
    std::error_code error;
    // With the error_code form, an unopenable /proc ends the loop at once; entries with no
    // readable stat are skipped.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid pgrp ...; the name may hold spaces and brackets.
        const std::size_t nOpen = line.find('('), nClose = line.rfind(')');
        // rfind on ')' keeps a name that itself holds ')' whole; the fields after it are state,
        // ppid and pgrp.
        if (nOpen == std::string::npos || nClose == std::string::npos || nClose < nOpen) continue;
        std::istringstream rest(line.substr(nClose + 1));
        std::string state;
        pid_t nParent = 0, nGroup = 0;
        rest >> state >> nParent >> nGroup;
        // On a match, atoi reads the leading pid digits of the line and stops at the first space.
        if ((ppid == 0 || nParent == ppid) && (pgrp == 0 || nGroup == pgrp) &&
            line.compare(nOpen + 1, nClose - nOpen - 1, comm) == 0)
            return std::atoi(line.c_str());
    }
    return -1;
}

}  // namespace vxtest
