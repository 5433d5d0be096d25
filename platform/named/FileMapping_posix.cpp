/*
 * Gives named shared memory through Windows-style calls, backed by a "map." file from
 * OpenNamedObject. CreateFileMapping lets a first holder empty and preallocate the file, then
 * wraps its descriptor and size in a CFileMappingObject behind a handle. MapViewOfFile maps a
 * page-aligned range MAP_SHARED and records it in a process-wide table with its length and a
 * reference to the object, so the object and its descriptor outlive the handle while any view
 * exists. UnmapViewOfFile finds the length by base address, unmaps, and drops that reference.
 */
#include "platform/named/FileMapping.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "platform/base/ErrorCodes.h"
#include "platform/named/NamedObject.h"
#include "platform/base/Syscalls.h"

namespace {

// Closing the descriptor ends this process's holding of the named file, so once every holder has
// gone the next CreateFileMapping initializes it anew.
class CFileMappingObject final : public platform::CKernelObject {
public:
    CFileMappingObject(int fd, ULONGLONG nSize) : m_fd(fd), m_nSize(nSize) {}
    ~CFileMappingObject() override { platform::sys::Close(m_fd); }

    int Fd() const { return m_fd; }
    ULONGLONG Size() const { return m_nSize; }

private:
    const int m_fd;
    const ULONGLONG m_nSize;
};

struct View {
    std::size_t nLength;
    std::shared_ptr<CFileMappingObject> pMapping;  // holds the object while mapped
};

struct ViewTable {
    std::mutex mutex;
    std::map<const void*, View> views;
};

ViewTable& Views() {
    static ViewTable* pTable = new ViewTable;  // never destroyed: views may be unmapped during exit
    return *pTable;
}

}  // namespace

HANDLE CreateFileMapping(DWORD flProtect, DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, const char* pszName) {
    // High and low halves join: high 1 and low 0x1000 give 0x100001000 bytes.
    const ULONGLONG nSize = (static_cast<ULONGLONG>(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow;
    if (flProtect != PAGE_READWRITE || nSize == 0 || nSize > (1ULL << 40)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto initialize = [nSize](int fd) {
        // A new object: drop what a former generation left and reserve the
        // memory now, so that a full file system fails here and not with a
        // bus error at the first write through the view.
        if (platform::sys::FTruncate(fd, 0) != 0 ||
            platform::sys::FAllocate(fd, 0, static_cast<off_t>(nSize)) != 0) {
            // errno is saved before the cleanup truncation can overwrite it; EOPNOTSUPP, from a
            // file system without preallocation, becomes ERROR_NOT_SUPPORTED.
            const int nErrno = errno;
            SetLastError(nErrno == EOPNOTSUPP ? ERROR_NOT_SUPPORTED : ErrorFromErrno(nErrno));
            platform::sys::FTruncate(fd, 0);
            return false;
        }
        return true;
    };
    bool bExisted = false;
    const int fd = platform::OpenNamedObject("map.", pszName, initialize, bExisted);
    if (fd < 0) return nullptr;
    struct stat st {};
    // The size comes from the file, so a later opener gets the first creator's size: asking 4096
    // of an object made with 65536 yields 65536.
    if (platform::sys::FStat(fd, &st) != 0) {
        const DWORD dwError = ErrorFromErrno(errno);
        platform::sys::Close(fd);
        SetLastError(dwError);
        return nullptr;
    }
    HANDLE hMapping = platform::OpenHandle(std::make_shared<CFileMappingObject>(fd, static_cast<ULONGLONG>(st.st_size)));
    SetLastError(bExisted ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return hMapping;
}

void* MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                    DWORD dwFileOffsetLow, std::size_t nNumberOfBytesToMap) {
    auto pMapping = platform::LookupHandleAs<CFileMappingObject>(hFileMappingObject);
    if (!pMapping) return nullptr;
    const ULONGLONG nOffset = (static_cast<ULONGLONG>(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
    const long nPage = ::sysconf(_SC_PAGESIZE);
    // With 4096-byte pages an offset of 8192 passes and 100 fails. A range past the end gives
    // ERROR_ACCESS_DENIED; bad alignment or no access bits give ERROR_INVALID_PARAMETER.
    if (nOffset % static_cast<ULONGLONG>(nPage) != 0 || nOffset >= pMapping->Size() ||
        nNumberOfBytesToMap > pMapping->Size() - nOffset || (dwDesiredAccess & FILE_MAP_ALL_ACCESS) == 0) {
        SetLastError(nOffset >= pMapping->Size() || nNumberOfBytesToMap > pMapping->Size() - nOffset
                         ? ERROR_ACCESS_DENIED
                         : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Zero bytes maps the rest of the object: size 65536 at offset 8192 maps 57344 bytes.
    const std::size_t nLength =
        nNumberOfBytesToMap != 0 ? nNumberOfBytesToMap : static_cast<std::size_t>(pMapping->Size() - nOffset);
    const int nProt = (dwDesiredAccess & FILE_MAP_WRITE) != 0 ? PROT_READ | PROT_WRITE : PROT_READ;
    void* pView = platform::sys::MMap(nullptr, nLength, nProt, MAP_SHARED, pMapping->Fd(), static_cast<off_t>(nOffset));
    if (pView == MAP_FAILED) {
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
    }
    ViewTable& table = Views();
    std::lock_guard lock(table.mutex);
    table.views[pView] = View{nLength, std::move(pMapping)};
    return pView;
}

BOOL UnmapViewOfFile(const void* pBaseAddress) {
    View view;
    {
        ViewTable& table = Views();
        std::lock_guard lock(table.mutex);
        const auto it = table.views.find(pBaseAddress);
        if (it == table.views.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // The entry leaves the table before munmap runs outside the lock, so a concurrent unmap of
        // the same address fails instead of unmapping twice.
        view = std::move(it->second);
        table.views.erase(it);
    }
    if (platform::sys::MUnmap(const_cast<void*>(pBaseAddress), view.nLength) != 0) {
        const DWORD dwError = ErrorFromErrno(errno);
        ViewTable& table = Views();
        std::lock_guard lock(table.mutex);
        table.views[pBaseAddress] = std::move(view);  // still mapped: keep it known
        SetLastError(dwError);
        return FALSE;
    }
    // Leaving here destroys view and its reference, which may close the descriptor.
    return TRUE;
}
