// The registry: named keys holding typed values, shared by every instance of
// the program and by its tools. Each predefined root lives in its own
// database file (see RegDatabasePath); key paths and value names compare
// without regard to case, and every write is one transaction, so a crash
// leaves either the old or the new value.
//
// The calls keep the Windows meaning and return Windows error codes: 0 on
// success, 2 for a missing key or value, 5 when the handle lacks the access
// or the database is read-only, 259 past the last item of an enumeration,
// 234 when a caller's buffer is too small, 1009 for a database that is not
// ours or is damaged. A database that cannot be used is never rewritten or
// removed. Any thread; a handle may be used from one thread at a time.
//
// Each call can be made to fail through FaultInjection.h under its own name
// ("RegSetValueEx", "RegCreateKeyEx", ...), the code a Windows error code.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/WinTypes.h"

using HKEY = std::uintptr_t;
using REGSAM = DWORD;

inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;
inline constexpr HKEY HKEY_PERFORMANCE_DATA = 0x80000004u;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;
inline constexpr HKEY HKEY_DYN_DATA = 0x80000006u;

// Value kinds.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;

// Access rights of a key handle.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens an existing key below hKey (a root or an open handle). A missing key,
// or a missing database, gives 2.
LONG RegOpenKeyEx(HKEY hKey, const char* pszSubKey, DWORD dwOptions, REGSAM samDesired, HKEY* phkResult);

// Opens a key, creating it and every missing key above it first (and the
// database with its folder when there is none yet). pdwDisposition, when not
// null, receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
LONG RegCreateKeyEx(HKEY hKey, const char* pszSubKey, DWORD dwReserved, const char* pszClass, DWORD dwOptions,
                    REGSAM samDesired, void* pSecurityAttributes, HKEY* phkResult, DWORD* pdwDisposition);

// The numbers of sub-keys and values and the longest sub-key name, value name
// (characters, without the NUL) and value data (bytes). Any pointer may be null.
LONG RegQueryInfoKey(HKEY hKey, DWORD* pcSubKeys, DWORD* pcchMaxSubKeyLen, DWORD* pcValues,
                     DWORD* pcchMaxValueNameLen, DWORD* pcbMaxValueLen);

// The value at dwIndex, in ascending byte order of the names. *pcchName is
// the name buffer's size with the NUL on entry and the name's length without
// it on return; *pcbData the data buffer's size on entry and the data's size
// on return. pData null asks for the size only.
LONG RegEnumValue(HKEY hKey, DWORD dwIndex, char* pszName, DWORD* pcchName, DWORD* pdwType, BYTE* pData,
                  DWORD* pcbData);

// One value by name; null or "" is the key's unnamed value.
LONG RegQueryValueEx(HKEY hKey, const char* pszValueName, DWORD* pdwType, BYTE* pData, DWORD* pcbData);

// Creates or replaces a value; the bytes are kept exactly as given.
LONG RegSetValueEx(HKEY hKey, const char* pszValueName, DWORD dwType, const BYTE* pData, DWORD cbData);

// Removes a value; 2 when there is none.
LONG RegDeleteValue(HKEY hKey, const char* pszValueName);

// The name of the sub-key at dwIndex, in name order without regard to case.
LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, char* pszName, DWORD* pcchName);

// Closes a handle from RegOpenKeyEx or RegCreateKeyEx; the roots need none.
LONG RegCloseKey(HKEY hKey);

// A text value (up to 1,023 bytes) of a key, read for a setting that has a
// default: empty when the key or value is missing, unreadable or not text.
std::string RegReadTextOrEmpty(HKEY hRoot, const char* pszKey, const char* pszValue);

// One transaction over a root's database, for changes that must land whole
// or not at all (an import): from RegBeginTransaction until the commit or
// rollback, every call of this thread on that root, and on the handles opened
// below it meanwhile, works on one open database inside one transaction; other
// processes see none of it until the commit, and a process that dies before
// it leaves nothing behind. Begin creates the database when there is none and
// waits for other writers as every write does. The transaction belongs to the
// calling thread; a second begin on the same root gives 170 (busy), commit
// and rollback without a transaction give 1. A failed commit rolls back.
LONG RegBeginTransaction(HKEY hRoot);
LONG RegCommitTransaction(HKEY hRoot);
LONG RegRollbackTransaction(HKEY hRoot);

// The database file that holds a root's keys, empty for a root that has
// none: with VOCARYX_HOME set, "user.db" and "machine.db" there; otherwise
// HKEY_CURRENT_USER in $XDG_CONFIG_HOME/vocaryx/user.db (~/.config by
// default) and HKEY_LOCAL_MACHINE in /var/lib/vocaryx/machine.db when the
// program runs from /usr/bin and that folder exists (the package makes it),
// else beside the user's database.
std::string RegDatabasePath(HKEY hRoot);

// The database path and the database's own reason for the last failure of a
// registry call on this thread ("/home/me/.config/vocaryx/user.db: file is
// not a database"); empty when that call did not fail in the database.
std::string RegLastFailureDetail();
