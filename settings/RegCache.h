// One registry key with all of its values cached: read whole under the
// registry semaphore, read and changed in memory, and written back with only
// what changed. Every persistent datum of the program passes through it.
//
// Main thread only. The registry semaphore is not re-entrant: no code may
// open, reload or flush a second cache while a cache opened with bKeepLock
// is between its read and its write-back.
#pragma once

#include <string>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/registry/Registry.h"
#include "settings/RegistryLock.h"

// The value of one entry.
struct RegValue {
    int nType = REG_NONE;
    DWORD dwValue = 0;                   // for REG_DWORD
    std::string strText;                 // for REG_SZ and REG_EXPAND_SZ
    const std::string* pName = nullptr;  // the entry's name, once handed to a caller
};

struct RegLink {
    RegLink* pPrev;
    RegLink* pNext;
};

// One cached value, in a circular list whose head is the cache itself.
struct RegValueEntry : RegLink {
    std::string strName;
    BYTE bNew = 0;      // not yet in the registry
    BYTE bChanged = 0;  // pending holds a value not yet written
    BYTE bDeleted = 0;  // to be deleted; invisible to lookups and iteration
    RegValue cur;       // as in the registry, or the value to create when bNew
    RegValue pending;   // valid while bChanged
};

class CRegCache : private RegLink {
public:
    CRegCache();
    ~CRegCache();
    CRegCache(const CRegCache&) = delete;
    CRegCache& operator=(const CRegCache&) = delete;

    // Stores the key and the modes, then reads the key. bReportByBox: failures
    // always as message boxes, never as log entries. bKeepLock: keep the
    // registry semaphore from a read to the next write-back.
    void Open(HKEY hRoot, const std::string& subKey, BOOL bReportByBox, BOOL bKeepLock);
    // Forgets every entry and unwritten change and the error flag, and reads
    // the key anew. A missing key reads as empty and is no failure.
    void Reload();

    void Rewind();
    // The next live entry's value (its pending value when changed), copied
    // into *pOut when given; null at the end. Only the kind, the field of
    // that kind and the name are copied, so a preset field of *pOut is kept
    // as the default when a value of another kind or none is found.
    const RegValue* Next(RegValue* pOut = nullptr);
    const RegValue* Get(const std::string& name, RegValue* pOut = nullptr);

    // Puts a value into the cache; written by the next Flush. The text counts
    // for REG_SZ and REG_EXPAND_SZ, the number for REG_DWORD.
    void Set(const std::string& name, int nType, DWORD dwValue, const std::string& text);
    // Marks the value deleted. Deleting the value Next has just returned
    // keeps the iteration going with the one after it.
    void Delete(const std::string& name);

    // True when Flush would write anything; drops changes back to the
    // registry's value on the way.
    BOOL HasChanges();
    // Writes new, changed and deleted values back and releases the semaphore.
    void Flush();
    // Drops every unwritten change and releases the semaphore.
    void DiscardChanges();

    // Releases the semaphore, then reports the value as having the wrong kind
    // or form. The cache is not changed.
    void ReportBadValue(const std::string& name);
    // The error flag, cleared: whether a registry call failed since last asked.
    BOOL TakeError();

    const std::string& RootText() const { return m_strRootText; }
    const std::string& SubKey() const { return m_strSubKey; }
    BOOL IsLockHeld() const { return m_lock.IsHeld() ? TRUE : FALSE; }

private:
    struct Failure {
        DWORD dwCode;
        std::string call;
        std::string detail;
    };

    RegLink* Head() { return this; }
    static RegValueEntry* AsEntry(RegLink* p) { return static_cast<RegValueEntry*>(p); }
    void StepForward();
    void StepBack();
    bool Find(const char* pszName);
    void RemoveEntry(RegValueEntry* pEntry);
    void FreeEntries();
    static void WriteValue(RegValue& value, int nType, DWORD dwValue, const std::string& text);
    static void CopyOut(const RegValue& value, RegValue* pOut);

    void TakeLock();
    // Releases the semaphore when held; once it is not held, reports the
    // failures collected meanwhile, in their order.
    void ReleaseLock();
    // Sets the error flag and keeps the failure for ReleaseLock; detail names
    // a database that could not be used.
    void Fail(DWORD dwCode, const std::string& call, const std::string& detail = {});
    std::string KeyText() const { return m_strRootText + m_strSubKey; }

    RegLink* m_pCursor;
    HKEY m_hRoot = 0;
    std::string m_strRootText;
    std::string m_strSubKey;
    BOOL m_bReportByBox = 0;
    BOOL m_bKeepLock = 0;
    BOOL m_bError = 0;
    CRegistryLock m_lock;  // held: the semaphore is ours until the next release
    std::vector<Failure> m_failures;
};

// The root's name for messages: "HKEY_CURRENT_USER\" and so on, "?\" for
// any other handle.
std::string RegRootText(HKEY hRoot);
