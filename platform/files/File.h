// Files through Windows-shaped calls over POSIX descriptors. Every call
// returns FALSE (or HFILE_INVALID) on failure and leaves the Windows code in
// GetLastError, so that callers check and report them one by one.
//
// Share modes are advisory locks between our own processes: a file opened
// without sharing takes an exclusive lock, any other open a shared one, so
// an exclusive open and any other open of the same file exclude each other.
// A file created with FILE_FLAG_DELETE_ON_CLOSE stays visible while open and
// is removed when the handle that created it is closed.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

using HFILE = int;
inline constexpr HFILE HFILE_INVALID = -1;

// Access.
inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
// Sharing.
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
// Creation.
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;
// Attributes and flags.
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
inline constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;
// Seek origins.
inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
// MoveFileEx.
inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;

// Any thread. HFILE_INVALID on failure (80 when CREATE_NEW finds the file,
// 32 when another open of it excludes this one).
HFILE CreateFile(const std::string& path, DWORD dwAccess, DWORD dwShare, DWORD dwCreation, DWORD dwFlags);
// Closes the handle; a delete-on-close file is removed by its creating handle.
BOOL CloseFile(HFILE hFile);

// Read and write at the handle's position, moving it. ReadFile reads until
// nCount bytes or the end of the file; WriteFile writes all or fails.
BOOL ReadFile(HFILE hFile, void* pBuf, DWORD nCount, DWORD* pnRead);
BOOL WriteFile(HFILE hFile, const void* pBuf, DWORD nCount, DWORD* pnWritten);
// The same at an explicit offset, leaving the handle's position alone.
BOOL ReadFileAt(HFILE hFile, void* pBuf, DWORD nCount, ULONGLONG nOffset, DWORD* pnRead);
BOOL WriteFileAt(HFILE hFile, const void* pBuf, DWORD nCount, ULONGLONG nOffset, DWORD* pnWritten);

// Moves the position by a signed 64-bit distance from dwMethod's origin.
BOOL SetFilePointerEx(HFILE hFile, LONGLONG nDistance, ULONGLONG* pnNewPos, DWORD dwMethod);
// Ends the file at the current position (extending it sparsely if needed).
BOOL SetEndOfFile(HFILE hFile);
BOOL GetFileSizeEx(HFILE hFile, ULONGLONG* pnSize);
// Forces the written data to the disk.
BOOL FlushFileBuffers(HFILE hFile);
// Any thread. Starts writing a range of the written data to the disk and
// returns without waiting, so that a later FlushFileBuffers finds less to
// do; it is no flush of its own. A file system that cannot do it succeeds.
BOOL StartFileWriteBack(HFILE hFile, ULONGLONG nOffset, ULONGLONG nCount);

// Renames; without MOVEFILE_REPLACE_EXISTING an existing target fails with 183.
BOOL MoveFileEx(const std::string& from, const std::string& to, DWORD dwFlags);
BOOL MoveFile(const std::string& from, const std::string& to);
BOOL DeleteFile(const std::string& path);
