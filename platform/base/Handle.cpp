#include "platform/base/Handle.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/base/ErrorCodes.h"

namespace platform {
namespace {

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<CKernelObject>> objects;
    std::uintptr_t nNext = 0x100;  // small numbers look like descriptors; keep clear of them
};

HandleTable& Table() {
    static HandleTable* pTable = new HandleTable;  // never destroyed: handles may close during exit
    return *pTable;
}

std::uintptr_t Key(HANDLE hObject) { return reinterpret_cast<std::uintptr_t>(hObject); }

}  // namespace

HANDLE OpenHandle(std::shared_ptr<CKernelObject> pObject) {
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    // Numbers are never reused, so a stale handle cannot reach a newer object.
    const std::uintptr_t nKey = table.nNext;
    table.nNext += 4;
    table.objects.emplace(nKey, std::move(pObject));
    return reinterpret_cast<HANDLE>(nKey);
}

std::shared_ptr<CKernelObject> LookupHandle(HANDLE hObject) {
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    const auto it = table.objects.find(Key(hObject));
    if (it == table.objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

}  // namespace platform

BOOL CloseHandle(HANDLE hObject) {
    std::shared_ptr<platform::CKernelObject> pObject;  // released outside the lock
    {
        auto& table = platform::Table();
        std::lock_guard lock(table.mutex);
        const auto it = table.objects.find(platform::Key(hObject));
        if (it == table.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        pObject = std::move(it->second);
        table.objects.erase(it);
    }
    return TRUE;
}
