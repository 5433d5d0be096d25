// Handles of kernel objects (semaphores, file mappings). A HANDLE is an
// opaque number that indexes a process-wide table, so a handle that was
// closed, or never existed, is refused with ERROR_INVALID_HANDLE instead of
// touching freed memory.
#pragma once

#include <memory>

#include "platform/base/WinTypes.h"

using HANDLE = void*;

// Any thread. Closes the object behind the handle; FALSE with
// ERROR_INVALID_HANDLE when the handle is not open.
BOOL CloseHandle(HANDLE hObject);

namespace platform {

// What a handle stands for. Objects are destroyed when their handle closes
// and no call that looked them up is still using them.
class CKernelObject {
public:
    virtual ~CKernelObject() = default;
};

// Any thread. Enters the object in the table and returns its new handle.
HANDLE OpenHandle(std::shared_ptr<CKernelObject> pObject);

// Any thread. The object of an open handle, else null with
// ERROR_INVALID_HANDLE as the last error.
std::shared_ptr<CKernelObject> LookupHandle(HANDLE hObject);

// The same, also refusing an object of another kind.

template <typename T>
std::shared_ptr<T> LookupHandleAs(HANDLE hObject) {
    auto pObject = std::dynamic_pointer_cast<T>(LookupHandle(hObject));
    if (!pObject) LookupHandle(nullptr);  // sets ERROR_INVALID_HANDLE
    return pObject;
}

}  // namespace platform
