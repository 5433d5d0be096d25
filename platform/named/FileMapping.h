// Named shared memory backed by no file of the user's (the paging file in
// the design's terms): the shared record that the program instances and the
// driver read and write. It lives in the runtime directory, owner-only, and
// like a kernel object it exists while any process holds a handle or a view;
// after the last one has gone the next creator starts from zeros.
#pragma once

#include <cstddef>

#include "platform/base/Handle.h"
#include "platform/base/WinTypes.h"

inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;
inline constexpr DWORD FILE_MAP_WRITE = 0x0002;
inline constexpr DWORD FILE_MAP_READ = 0x0004;
inline constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

// Any thread. Creates the mapping of dwMaximumSizeHigh:dwMaximumSizeLow
// bytes (zero-filled), or opens it when it exists; then the last error is
// ERROR_ALREADY_EXISTS and the size is the existing one. Only
// PAGE_READWRITE is supported. Null on failure with the last error set
// (ERROR_DISK_FULL when the memory cannot be reserved).
HANDLE CreateFileMapping(DWORD flProtect, DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, const char* pszName);

// Any thread. Maps nNumberOfBytesToMap bytes from the offset (0: to the
// end) for reading, or for reading and writing with FILE_MAP_WRITE or
// FILE_MAP_ALL_ACCESS. The view keeps the mapping alive after its handle is
// closed. Null on failure with the last error set.
void* MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                    DWORD dwFileOffsetLow, std::size_t nNumberOfBytesToMap);

// Any thread. Unmaps a view by its start address; FALSE with
// ERROR_INVALID_PARAMETER for an address that starts no view.
BOOL UnmapViewOfFile(const void* pBaseAddress);
