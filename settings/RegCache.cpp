/*
 * Caches one registry key's values in memory and writes the edits back in one go. The values are
 * held as a circular doubly linked list kept in name order, whose head is the cache object itself.
 * Open records the key and calls Reload, which reads every value under the instances' lock through
 * Set. Get, Next, Set and Delete then work on the list through a cursor, and Flush writes new,
 * changed and deleted values inside a registry transaction. Each entry keeps the stored value in
 * cur and an edit in pending. Failures are queued and reported only after the lock is released.
 */
#include "settings/RegCache.h"

#include <cstring>

#include "platform/base/ErrorCodes.h"
#include "shell/Reporter.h"
#include "shell/StringTable.h"
#include "shell/TextFormat.h"

// The root's name with a trailing backslash, for the key's text in error messages; any root not
// listed gives "?\\".
std::string RegRootText(HKEY hRoot) {
    switch (hRoot) {
        case HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT\\";
        case HKEY_CURRENT_USER: return "HKEY_CURRENT_USER\\";
        case HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE\\";
        case HKEY_USERS: return "HKEY_USERS\\";
        case HKEY_PERFORMANCE_DATA: return "HKEY_PERFORMANCE_DATA\\";
        case HKEY_CURRENT_CONFIG: return "HKEY_CURRENT_CONFIG\\";
        case HKEY_DYN_DATA: return "HKEY_DYN_DATA\\";
        default: return "?\\";
    }
}

// The cache's own link is the list head, pointing to itself, so the list starts empty with the
// cursor on the head.
CRegCache::CRegCache() : RegLink{this, this}, m_pCursor(this) {}

// Unflushed edits are dropped here. Releasing the lock also reports any queued failures.
CRegCache::~CRegCache() {
    FreeEntries();
    ReleaseLock();
}

// Reload reads the key at once. With bKeepLock, the lock then stays held until Flush,
// DiscardChanges, ReportBadValue or destruction releases it.
void CRegCache::Open(HKEY hRoot, const std::string& subKey, BOOL bReportByBox, BOOL bKeepLock) {
    m_hRoot = hRoot;
    m_strSubKey = subKey;
    m_bReportByBox = bReportByBox;
    m_bKeepLock = bKeepLock;
    m_strRootText = RegRootText(hRoot);
    Reload();
}

// --- the list -------------------------------------------------------------

void CRegCache::StepForward() {
    // Deleted entries are skipped, so Get, Next and Find never see them until Flush removes them.
    // The head stops the walk.
    do {
        m_pCursor = m_pCursor->pNext;
    } while (m_pCursor != Head() && AsEntry(m_pCursor)->bDeleted);
}

void CRegCache::StepBack() {
    do {
        m_pCursor = m_pCursor->pPrev;
    } while (m_pCursor != Head() && AsEntry(m_pCursor)->bDeleted);
}

// Leaves the cursor just before the live entry of that name, or just before
// where it would be inserted. Starting from the cursor when it is not past
// the name makes lookups in ascending order one pass over the list.
bool CRegCache::Find(const char* pszName) {
    // A cursor already past the name sends the search back to the start. Otherwise it continues,
    // so lookups of "A", "B", then "C" each resume where the last one stopped.
    if (m_pCursor != Head() && std::strcmp(AsEntry(m_pCursor)->strName.c_str(), pszName) > 0) m_pCursor = Head();
    if (m_pCursor == Head()) StepForward();
    while (m_pCursor != Head()) {
        const int nCmp = std::strcmp(AsEntry(m_pCursor)->strName.c_str(), pszName);
        if (nCmp > 0) break;
        if (nCmp == 0) {
            StepBack();
            return true;
        }
        StepForward();
    }
    StepBack();
    return false;
}

void CRegCache::RemoveEntry(RegValueEntry* pEntry) {
    // A cursor on the removed entry moves to its predecessor, so it never points at freed memory.
    if (m_pCursor == pEntry) m_pCursor = pEntry->pPrev;
    pEntry->pPrev->pNext = pEntry->pNext;
    pEntry->pNext->pPrev = pEntry->pPrev;
    delete pEntry;
}

void CRegCache::FreeEntries() {
    while (pNext != Head()) RemoveEntry(AsEntry(pNext));
    m_pCursor = Head();
}

void CRegCache::WriteValue(RegValue& value, int nType, DWORD dwValue, const std::string& text) {
    value.nType = nType;
    // Only the field for the kind is written. A REG_DWORD leaves strText as it was, and other
    // kinds store no data at all.
    if (nType == REG_SZ || nType == REG_EXPAND_SZ) {
        value.strText = text;
    } else if (nType == REG_DWORD) {
        value.dwValue = dwValue;
    }
}

void CRegCache::CopyOut(const RegValue& value, RegValue* pOut) {
    if (pOut == nullptr) return;
    pOut->nType = value.nType;
    if (value.nType == REG_SZ || value.nType == REG_EXPAND_SZ) {
        pOut->strText = value.strText;
    } else if (value.nType == REG_DWORD) {
        pOut->dwValue = value.dwValue;
    }
    // pName points at the entry's own name, so it is valid only while that entry is in the list.
    pOut->pName = value.pName;
}

void CRegCache::Rewind() { m_pCursor = Head(); }

const RegValue* CRegCache::Next(RegValue* pOut) {
    StepForward();
    if (m_pCursor == Head()) return nullptr;
    RegValueEntry* pEntry = AsEntry(m_pCursor);
    // A pending edit is shown in place of the stored value, so a value that has been Set reads
    // back as set before any Flush.
    const RegValue& value = pEntry->bChanged ? pEntry->pending : pEntry->cur;
    CopyOut(value, pOut);
    return &value;
}

const RegValue* CRegCache::Get(const std::string& name, RegValue* pOut) {
    return Find(name.c_str()) ? Next(pOut) : nullptr;
}

void CRegCache::Set(const std::string& name, int nType, DWORD dwValue, const std::string& text) {
    if (Find(name.c_str())) {
        StepForward();
        RegValueEntry* pEntry = AsEntry(m_pCursor);
        // An entry never written just takes the new value in cur. An entry that was read keeps its
        // stored value in cur and takes the edit in pending, so HasChanges can compare the two.
        if (pEntry->bNew) {
            WriteValue(pEntry->cur, nType, dwValue, text);
        } else {
            pEntry->bChanged = 1;
            WriteValue(pEntry->pending, nType, dwValue, text);
        }
        return;
    }
    // Find left the cursor before the first greater live name, or before the head; stepping moves
    // onto that spot, and the new entry goes in before it.
    StepForward();
    auto* pEntry = new RegValueEntry;
    pEntry->strName = name;
    pEntry->bNew = 1;
    pEntry->cur.pName = &pEntry->strName;
    pEntry->pending.pName = &pEntry->strName;
    WriteValue(pEntry->cur, nType, dwValue, text);
    // Just before the insertion point, after any deleted entry of the same
    // name, so that Flush deletes before it creates.
    pEntry->pNext = m_pCursor;
    pEntry->pPrev = m_pCursor->pPrev;
    m_pCursor->pPrev->pNext = pEntry;
    m_pCursor->pPrev = pEntry;
    // The cursor stays on the new entry: Reload relies on this to clear bNew, and ascending
    // lookups continue from it.
    m_pCursor = pEntry;
}

void CRegCache::Delete(const std::string& name) {
    if (!Find(name.c_str())) return;
    StepForward();
    // Only marked here. Flush deletes the value and removes the entry, and StepBack restores the
    // cursor to where Find left it.
    AsEntry(m_pCursor)->bDeleted = 1;
    StepBack();
}

// --- reading and writing back -----------------------------------------------

void CRegCache::TakeLock() {
    // Without the lock the key is still read and written: refusing would
    // lose the user's data, while the lock only orders the instances.
    if (!m_lock.Take()) Fail(m_lock.Error(), m_lock.FailedCall(), m_lock.ErrorDetail());
}

void CRegCache::ReleaseLock() {
    // Failures queued while the lock was held, including a failure to take it, are reported here
    // rather than when they happened.
    m_lock.Release();
    // Reporting may write a log entry, which takes the semaphore itself: so
    // the failures wait until it is free, and then go out in their order.
    std::vector<Failure> failures;
    // The queue is swapped out before reporting, so each failure goes out once, in the order it
    // occurred.
    failures.swap(m_failures);
    for (const Failure& failure : failures) {
        if (failure.detail.empty()) {
            ReportSystemError(failure.dwCode, failure.call, m_bReportByBox);
        } else {
            // A database that cannot be used is named with the reason.
            const std::string systemText = FormatMessage(failure.dwCode) + " " + failure.detail;
            ReportError(StrPrintf(LoadString(IDS_UNEXPECTED_ERROR).c_str(), static_cast<int>(failure.dwCode),
                                  failure.call.c_str(), systemText.c_str()),
                        m_bReportByBox, 'E');
        }
    }
}

void CRegCache::Fail(DWORD dwCode, const std::string& call, const std::string& detail) {
    // m_bError is what TakeError returns. The failure itself waits in m_failures until
    // ReleaseLock.
    m_bError = 1;
    m_failures.push_back(Failure{dwCode, call, detail});
}

void CRegCache::Reload() {
    // Any unflushed edits are dropped, and earlier errors are cleared, so TakeError afterwards
    // speaks of this read only.
    FreeEntries();
    m_bError = 0;
    TakeLock();

    HKEY hKey = 0;
    const LONG nOpen = RegOpenKeyEx(m_hRoot, m_strSubKey.c_str(), 0, KEY_QUERY_VALUE, &hKey);
    if (nOpen != ERROR_SUCCESS) {
        // A key that does not exist is no error: the cache is simply empty, and Flush creates the
        // key.
        if (nOpen != static_cast<LONG>(ERROR_FILE_NOT_FOUND)) Fail(nOpen, "RegOpenKeyEx(" + KeyText() + ")", RegLastFailureDetail());
    } else {
        DWORD cValues = 0;
        DWORD cchMaxName = 0;
        DWORD cbMaxData = 0;
        const LONG nInfo = RegQueryInfoKey(hKey, nullptr, nullptr, &cValues, &cchMaxName, &cbMaxData);
        if (nInfo != ERROR_SUCCESS) {
            Fail(nInfo, "RegQueryInfoKey(" + KeyText() + ")", RegLastFailureDetail());
        } else {
            // One more than the longest name, for its terminating NUL. Data gets at least 4 bytes
            // so that the DWORD copy below stays inside the buffer.
            std::vector<char> name(cchMaxName + 1);
            std::vector<BYTE> data(cbMaxData < 4 ? 4 : cbMaxData);
            for (DWORD i = 0; i < cValues; ++i) {
                DWORD cchName = static_cast<DWORD>(name.size());
                DWORD cbData = static_cast<DWORD>(data.size());
                DWORD dwType = REG_NONE;
                const LONG nEnum = RegEnumValue(hKey, i, name.data(), &cchName, &dwType, data.data(), &cbData);
                if (nEnum != ERROR_SUCCESS) {
                    Fail(nEnum, "RegEnumValue(" + KeyText() + ")", RegLastFailureDetail());
                    // Values read before an enumeration failure stay in the cache.
                    break;
                }
                // Only the bytes read count: a short number is padded with
                // zeros, a text without its NUL ends at the data's end.
                DWORD dwValue = 0;
                std::memcpy(&dwValue, data.data(), cbData < 4 ? cbData : 4);
                const char* pText = reinterpret_cast<const char*>(data.data());
                // Set inserts each value in name order whatever order the registry enumerates them
                // in, and bNew is cleared because the value is already stored.
                Set(std::string(name.data(), cchName), static_cast<int>(dwType), dwValue, std::string(pText, ::strnlen(pText, cbData)));
                AsEntry(m_pCursor)->bNew = 0;
            }
        }
        RegCloseKey(hKey);
    }
    m_pCursor = Head();
    // With bKeepLock the lock stays held, so the values can be edited and flushed with no other
    // instance writing in between.
    if (!m_bKeepLock) ReleaseLock();
}

BOOL CRegCache::HasChanges() {
    BOOL bChanges = FALSE;
    for (RegLink* p = pNext; p != Head();) {
        RegValueEntry* pEntry = AsEntry(p);
        p = p->pNext;
        if (pEntry->bChanged) {
            const RegValue& a = pEntry->pending;
            const RegValue& b = pEntry->cur;
            bool bEqual = a.nType == b.nType;
            if (bEqual && a.nType == REG_DWORD) bEqual = a.dwValue == b.dwValue;
            if (bEqual && (a.nType == REG_SZ || a.nType == REG_EXPAND_SZ)) bEqual = a.strText == b.strText;
            // An edit equal to the stored value is dropped. For example, setting "1" over a stored
            // "1" writes nothing; for kinds without data, an equal kind counts as equal.
            if (bEqual) {
                pEntry->bChanged = 0;
                pEntry->pending = RegValue{};
                pEntry->pending.pName = &pEntry->strName;
            }
        }
        // An entry both created and deleted since the last write never reaches the registry, so it
        // is simply unlinked.
        if (pEntry->bNew && pEntry->bDeleted) {
            RemoveEntry(pEntry);  // never written
        } else if (pEntry->bNew || pEntry->bChanged || pEntry->bDeleted) {
            bChanges = TRUE;
        }
    }
    return bChanges;
}

void CRegCache::Flush() {
    // With nothing to write, this only releases the lock and reports any queued failures.
    if (!HasChanges()) {
        ReleaseLock();
        return;
    }
    TakeLock();
    // One transaction, so that the write-back lands whole and costs one
    // commit; where none can begin (a database we may only read), the calls
    // below meet and report the failure themselves.
    const bool bTransaction = RegBeginTransaction(m_hRoot) == ERROR_SUCCESS;
    HKEY hKey = 0;
    const LONG nCreate = RegCreateKeyEx(m_hRoot, m_strSubKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &hKey, nullptr);
    if (nCreate != ERROR_SUCCESS) {
        Fail(nCreate, "RegCreateKeyEx(" + KeyText() + ")", RegLastFailureDetail());  // the changes stay pending
        if (bTransaction) RegRollbackTransaction(m_hRoot);
    } else {
        for (RegLink* p = pNext; p != Head();) {
            RegValueEntry* pEntry = AsEntry(p);
            p = p->pNext;
            if (pEntry->bNew || pEntry->bChanged) {
                if (pEntry->bChanged) {
                    // The edit becomes the stored value; pending is reset to empty with its name
                    // pointer restored.
                    pEntry->cur = std::move(pEntry->pending);
                    pEntry->cur.pName = &pEntry->strName;
                    pEntry->pending = RegValue{};
                    pEntry->pending.pName = &pEntry->strName;
                }
                const RegValue& value = pEntry->cur;
                LONG nSet = ERROR_SUCCESS;
                if (value.nType == REG_DWORD) {
                    const DWORD dw = value.dwValue;
                    nSet = RegSetValueEx(hKey, pEntry->strName.c_str(), REG_DWORD, reinterpret_cast<const BYTE*>(&dw), sizeof(dw));
                } else if (value.nType == REG_SZ || value.nType == REG_EXPAND_SZ) {
                    nSet = RegSetValueEx(hKey, pEntry->strName.c_str(), static_cast<DWORD>(value.nType),
                                         reinterpret_cast<const BYTE*>(value.strText.c_str()),
                                         static_cast<DWORD>(value.strText.size() + 1));
                } else {
                    // The cache holds no data for other kinds.
                    nSet = RegSetValueEx(hKey, pEntry->strName.c_str(), static_cast<DWORD>(value.nType), nullptr, 0);
                }
                if (nSet != ERROR_SUCCESS) Fail(nSet, "RegSetValueEx(" + KeyText() + "," + pEntry->strName + ")", RegLastFailureDetail());
                pEntry->bNew = 0;
                pEntry->bChanged = 0;
            }
            // The entry leaves the list after the deletion call whether or not that call
            // succeeded.
            if (pEntry->bDeleted) {
                const LONG nDelete = RegDeleteValue(hKey, pEntry->strName.c_str());
                if (nDelete != ERROR_SUCCESS) Fail(nDelete, "RegDeleteValue(" + KeyText() + "," + pEntry->strName + ")", RegLastFailureDetail());
                RemoveEntry(pEntry);
            }
        }
        RegCloseKey(hKey);
        if (bTransaction) {
            const LONG nCommit = RegCommitTransaction(m_hRoot);
            if (nCommit != ERROR_SUCCESS) Fail(nCommit, "RegCommitTransaction(" + KeyText() + ")", RegLastFailureDetail());
        }
    }
    ReleaseLock();
}

void CRegCache::DiscardChanges() {
    // New entries are unlinked and read entries go back to their stored values, deletions undone.
    // The cursor returns to the head.
    ReleaseLock();
    for (RegLink* p = pNext; p != Head();) {
        RegValueEntry* pEntry = AsEntry(p);
        p = p->pNext;
        if (pEntry->bNew) {
            RemoveEntry(pEntry);
            continue;
        }
        pEntry->bChanged = 0;
        pEntry->bDeleted = 0;
        pEntry->pending = RegValue{};
        pEntry->pending.pName = &pEntry->strName;
    }
    m_pCursor = Head();
}

void CRegCache::ReportBadValue(const std::string& name) {
    // The lock is released first, so failures already queued are reported before this value.
    ReleaseLock();
    ReportError(StrPrintf(LoadString(IDS_INVALID_REG_VALUE).c_str(), m_strRootText.c_str(), m_strSubKey.c_str(), name.c_str()),
                m_bReportByBox, 'E');
}

BOOL CRegCache::TakeError() {
    // Returns and clears the flag, so each failure recorded since the last Reload or TakeError is
    // seen once.
    const BOOL bError = m_bError;
    m_bError = 0;
    return bError;
}
