#include "platform/named/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

#include "platform/base/ErrorCodes.h"
#include "platform/base/Syscalls.h"
#include "platform/named/RuntimeDir.h"

namespace platform {

namespace {

constexpr const char* kSuffix = ".instance";

// The file names of name's instances start with this ('/' cannot occur in a
// name of ours; anything else is taken as it is).
std::string Prefix(const std::string& name) {
    std::string prefix = name;
    for (char& c : prefix) {
        if (c == '/') c = '_';
    }
    return prefix + ".";
}

}  // namespace

bool CInstanceLock::Hold(const std::string& name) {
    Drop();
    std::string dir;
    if (!GetRuntimeDir(dir)) return false;
    // Two instances in one process (tests) each hold their own file.
    static std::atomic<unsigned> s_nNext{0};
    m_path = dir + "/" + Prefix(name) + std::to_string(::getpid()) + "-" + std::to_string(s_nNext++) + kSuffix;
    m_fd = sys::Open(m_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (m_fd < 0 || sys::Flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        SetLastError(ErrorFromErrno(errno));
        if (m_fd >= 0) sys::Close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

void CInstanceLock::Drop() {
    if (m_fd < 0) return;
    // Removed while still locked: a counter never takes it for a dead one.
    sys::Unlink(m_path.c_str());
    sys::Close(m_fd);
    m_fd = -1;
}

DWORD CInstanceLock::CountLiving(const std::string& name) {
    std::string dir;
    if (!GetRuntimeDir(dir)) return 0;
    const std::string prefix = Prefix(name);
    DWORD nLiving = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind(prefix, 0) != 0 || file.size() < prefix.size() + 9 ||
            file.compare(file.size() - 9, 9, kSuffix) != 0) {
            continue;
        }
        const std::string path = entry.path().string();
        const int fd = sys::Open(path.c_str(), O_RDONLY | O_NOFOLLOW);
        if (fd < 0) continue;  // dropped meanwhile
        if (sys::Flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Nobody holds it: its instance died. Removed under our lock, so
            // that a file being made at the same moment is not taken.
            sys::Unlink(path.c_str());
        } else {
            ++nLiving;
        }
        sys::Close(fd);
    }
    return nLiving;
}

}  // namespace platform
