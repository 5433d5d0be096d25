// Registered window messages: a table of names in the runtime directory,
// shared by all our processes under a lock. The n-th name registered gets
// 0xC000 + n, in every process, for as long as the runtime directory lasts.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <mutex>
#include <string>

#include "platform/base/ErrorCodes.h"
#include "platform/loop/Messages.h"
#include "platform/named/RuntimeDir.h"
#include "platform/base/Syscalls.h"
#include "platform/loop/Window.h"

namespace {

constexpr std::size_t kMaxNames = 0x10000 - MSG_REGISTERED_FIRST;

std::string Folded(const char* pszName) {
    std::string name(pszName);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

// Looks the name up in the table file, adding it when it is not there.
// Called with the file locked.
UINT LookUpOrAdd(int fd, const std::string& name) {
    std::string text;
    char buffer[4096];
    for (off_t offset = 0;;) {
        const ssize_t n = platform::sys::PRead(fd, buffer, sizeof buffer, offset);
        if (n < 0) {
            SetLastError(ErrorFromErrno(errno));
            return 0;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    // A last line without its newline is the remains of an interrupted
    // write; it is cut off and does not count.
    const std::size_t nEnd = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
    std::size_t nIndex = 0;
    for (std::size_t nStart = 0; nStart < nEnd; ++nIndex) {
        const std::size_t nl = text.find('\n', nStart);
        if (text.compare(nStart, nl - nStart, name) == 0) return MSG_REGISTERED_FIRST + static_cast<UINT>(nIndex);
        nStart = nl + 1;
    }
    if (nIndex >= kMaxNames) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    const std::string line = name + "\n";
    if (platform::sys::FTruncate(fd, static_cast<off_t>(nEnd)) != 0 ||
        platform::sys::PWrite(fd, line.data(), line.size(), static_cast<off_t>(nEnd)) !=
            static_cast<ssize_t>(line.size())) {
        SetLastError(errno == 0 ? ERROR_WRITE_FAULT : ErrorFromErrno(errno));
        platform::sys::FTruncate(fd, static_cast<off_t>(nEnd));
        return 0;
    }
    return MSG_REGISTERED_FIRST + static_cast<UINT>(nIndex);
}

}  // namespace

UINT RegisterWindowMessage(const char* pszString) {
    if (pszString == nullptr || *pszString == '\0' || std::string(pszString).find_first_of("\r\n") != std::string::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string dir;
    if (!platform::GetRuntimeDir(dir)) return 0;
    const std::string name = Folded(pszString);

    // A number never changes once given, so each process keeps what it learnt.
    static std::mutex mutex;
    static auto* pKnown = new std::map<std::pair<std::string, std::string>, UINT>;
    std::lock_guard lock(mutex);
    if (const auto it = pKnown->find({dir, name}); it != pKnown->end()) return it->second;

    const std::string path = dir + "/messages";
    const int fd = platform::sys::Open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return 0;
    }
    UINT uMessage = 0;
    if (platform::sys::Flock(fd, LOCK_EX) != 0) {
        SetLastError(ErrorFromErrno(errno));
    } else {
        errno = 0;
        uMessage = LookUpOrAdd(fd, name);
    }
    platform::sys::Close(fd);  // also unlocks
    if (uMessage != 0) (*pKnown)[{dir, name}] = uMessage;
    return uMessage;
}
