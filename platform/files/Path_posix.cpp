/*
 * Makes paths absolute by text alone, checks that a path exists, and lists a folder's regular
 * files by name prefix. Failures of the system calls set the last error from errno.
 */
#include "platform/files/Path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/base/ErrorCodes.h"
#include "platform/base/Syscalls.h"

std::string GetFullPathName(const std::string& path) {
    std::string full;
    // An empty path counts as relative, so it resolves to the current directory.
    if (path.empty() || path[0] != '/') {
        std::vector<char> cwd(4096);
        if (platform::sys::GetCwd(cwd.data(), cwd.size()) == nullptr) {
            SetLastError(ErrorFromErrno(errno));
            return {};
        }
        full = cwd.data();
        full += '/';
    }
    full += path;

    std::vector<std::string> parts;
    std::size_t nPos = 0;
    // The test is "<=" so that the text after the last slash is taken too. For example,
    // "/a/./b/../c" splits into "", "a", ".", "b", "..", "c", which leaves the parts a and c,
    // giving "/a/c".
    while (nPos <= full.size()) {
        const std::size_t nSlash = full.find('/', nPos);
        const std::size_t nEnd = nSlash == std::string::npos ? full.size() : nSlash;
        const std::string part = full.substr(nPos, nEnd - nPos);
        if (part == "..") {
            // A ".." at the root is dropped, so "/.." gives "/".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        nPos = nEnd + 1;
    }
    std::string result;
    for (const std::string& part : parts) {
        result += '/';
        result += part;
    }
    // When every part cancels out, the result is the root.
    if (result.empty()) result.assign(1, '/');
    // A trailing slash names a folder; keep it so that callers can tell.
    if (full.size() > 1 && full.back() == '/' && result != "/") result += '/';
    return result;
}

std::string GetShortPathName(const std::string& path) {
    struct stat st {};
    if (platform::sys::Stat(path.c_str(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return {};
    }
    return path;
}

std::vector<std::string> ListFiles(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error_code overload, a folder that cannot be opened yields the end iterator, so the
    // list comes back empty.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        std::error_code typeError;
        // The rfind at position 0 is a starts-with test, so an empty prefix matches every name. An
        // entry whose type cannot be read counts as not regular.
        if (name.rfind(prefix, 0) == 0 && entry.is_regular_file(typeError)) names.push_back(name);
    }
    return names;
}
