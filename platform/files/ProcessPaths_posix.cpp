/*
 * Reads and changes the process's current directory and finds the running program's file through
 * /proc/self/exe, setting the last error from errno on failure.
 */
#include "platform/files/ProcessPaths.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/base/ErrorCodes.h"
#include "platform/base/Syscalls.h"

std::string GetCurrentDirectory() {
    std::vector<char> buf(4096);
    if (::getcwd(buf.data(), buf.size()) == nullptr) {
        SetLastError(ErrorFromErrno(errno));
        return {};
    }
    return buf.data();
}

int SetCurrentDirectory(const std::string& path) {
    if (::chdir(path.c_str()) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return 0;
    }
    return 1;
}

std::string GetModuleFileName() {
    std::vector<char> buf(4096);
    const ssize_t n = platform::sys::ReadLink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) {
        SetLastError(ErrorFromErrno(errno));
        return {};
    }
    // readlink truncates silently, so a result that fills the whole buffer may be cut short and is
    // refused.
    if (static_cast<std::size_t>(n) >= buf.size()) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return {};
    }
    // The length n is used because readlink writes no terminating zero.
    return std::string(buf.data(), static_cast<std::size_t>(n));
}
