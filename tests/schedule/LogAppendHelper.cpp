// vx_log_append_helper COUNT TAG: appends COUNT log entries whose text is
// TAG and the running count, as a job writing its log. Exit status 1 when an
// entry could not be written.
#include <cstdlib>
#include <string>

#include "schedule/Log.h"

int main(int argc, char** argv) {
    const int nCount = argc > 1 ? std::atoi(argv[1]) : 0;
    const std::string tag = argc > 2 ? argv[2] : "?";
    for (int i = 0; i < nCount; ++i) {
        if (!AppendLogEntry(tag + " " + std::to_string(i), kLogError, 0)) return 1;
    }
    return 0;
}
