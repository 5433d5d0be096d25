/*
 * Implements a Windows-style registry API over SQLite databases, one file per root as placed by
 * RegDatabasePath. Keys are RegKey rows chained by nParent down from kRootKeyId, and values are
 * RegVal rows found by nKey and strName. An opened key's HKEY is a number handed out by AddHandle
 * and mapped in g_handles, under g_mutex, to a KeyHandle that shares its RegDb. Root HKEYs are
 * never in that map: Resolve opens them afresh on each call, or reuses the database of this
 * thread's transaction on that root. Every public call except RegRollbackTransaction and
 * RegReadTextOrEmpty starts with BeginCall, and a transaction must be begun and then committed or
 * rolled back on the same thread.
 */
#include "platform/registry/Registry.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/base/ErrorCodes.h"
#include "platform/base/FaultInjection.h"
#include "platform/registry/RegistryDb.h"

namespace {

using platform::registry::FailureDetail;
using platform::registry::kRootKeyId;
using platform::registry::RegDb;
using platform::registry::Stmt;

// Bounds each part of a key path, counted in bytes of the UTF-8 string; SplitKeyPath enforces it.
constexpr std::size_t kMaxKeyNameLength = 255;
// Bounds a value name in bytes; only RegSetValueEx checks it, so lookups by longer names simply
// find nothing.
constexpr std::size_t kMaxValueNameLength = 16383;

struct ValueRow {
    std::string name;
    DWORD dwType;
    std::string data;
};

// What an HKEY stands for. A handle without a database is a root whose
// database does not exist yet: it reads as empty.
struct KeyHandle {
    // Shared so that every subkey handle opened through this one uses the same connection; null
    // means the root's file did not exist when resolved.
    std::shared_ptr<RegDb> pDb;
    // The default makes a fresh handle stand for the top of its root until FindKey or
    // CreateKeyPath sets a real id.
    sqlite3_int64 nKeyId = kRootKeyId;
    // Each call tests its own access bit against this mask; handles made for a root get
    // KEY_ALL_ACCESS.
    REGSAM sam = 0;
    // The values as read by the enumeration's first call, so that a whole
    // enumeration costs one query; dropped by every write through the handle.
    std::vector<ValueRow> values;
    // Tells an empty key's loaded cache apart from a cache not loaded yet.
    bool bHaveValues = false;
};

// Guards g_handles and g_nextHandle only; t_transactions is per thread and needs no lock.
std::mutex g_mutex;
std::map<HKEY, std::shared_ptr<KeyHandle>> g_handles;
// Only ever increases by 4, so a closed handle's number is not handed out again.
HKEY g_nextHandle = 0x1000;
// The roots this thread has a transaction open on, with the database the
// transaction runs in.
thread_local std::map<HKEY, std::shared_ptr<RegDb>> t_transactions;

// Relies on the predefined roots forming one contiguous range of values.
bool IsRoot(HKEY hKey) { return hKey >= HKEY_CLASSES_ROOT && hKey <= HKEY_DYN_DATA; }

// The handle behind hKey; a root is opened afresh (bWrite creates its
// database when missing).
DWORD Resolve(HKEY hKey, bool bWrite, std::shared_ptr<KeyHandle>* ppHandle) {
    // Root handles are built per call and never registered, so nothing set on them, such as the
    // value cache, outlives the call.
    if (IsRoot(hKey)) {
        auto pHandle = std::make_shared<KeyHandle>();
        pHandle->sam = KEY_ALL_ACCESS;
        // Inside this thread's transaction the root uses that connection, so reads see the writes
        // not yet committed.
        if (const auto it = t_transactions.find(hKey); it != t_transactions.end()) {
            pHandle->pDb = it->second;
            *ppHandle = std::move(pHandle);
            return ERROR_SUCCESS;
        }
        const std::string path = RegDatabasePath(hKey);
        if (path.empty()) return ERROR_INVALID_HANDLE;
        auto pDb = std::make_shared<RegDb>(path);
        bool bMissing = false;
        // With bWrite false a missing file is not an error; Open reports it through bMissing
        // instead.
        if (const DWORD dwErr = pDb->Open(bWrite, &bMissing)) return dwErr;
        // Leaving pDb null makes the root read as empty rather than fail.
        if (!bMissing) pHandle->pDb = std::move(pDb);
        *ppHandle = std::move(pHandle);
        return ERROR_SUCCESS;
    }
    // The lock covers only the lookup; the returned shared_ptr keeps the handle alive even if
    // RegCloseKey erases it meanwhile.
    std::lock_guard lock(g_mutex);
    const auto it = g_handles.find(hKey);
    if (it == g_handles.end()) return ERROR_INVALID_HANDLE;
    *ppHandle = it->second;
    return ERROR_SUCCESS;
}

HKEY AddHandle(std::shared_ptr<KeyHandle> pHandle) {
    std::lock_guard lock(g_mutex);
    const HKEY hKey = g_nextHandle;
    g_nextHandle += 4;
    g_handles.emplace(hKey, std::move(pHandle));
    return hKey;
}

// Splits a key path at its backslashes. A trailing backslash is allowed;
// an empty or overlong part is not.
DWORD SplitKeyPath(const char* pszSubKey, std::vector<std::string>* pParts) {
    // A null or empty path yields no parts, meaning the key itself.
    pParts->clear();
    if (pszSubKey == nullptr || *pszSubKey == '\0') return ERROR_SUCCESS;
    std::string_view rest(pszSubKey);
    // Example: "A\\B\\" becomes "A\\B" and splits into "A" and "B"; "A\\\\B" meets an empty part
    // and gives ERROR_INVALID_NAME, and "\\" alone does too, as it leaves an empty part.
    if (rest.back() == '\\') rest.remove_suffix(1);
    for (;;) {
        const std::size_t nSep = rest.find('\\');
        const std::string_view part = rest.substr(0, nSep);
        if (part.empty() || part.size() > kMaxKeyNameLength) return ERROR_INVALID_NAME;
        pParts->emplace_back(part);
        if (nSep == std::string_view::npos) return ERROR_SUCCESS;
        rest.remove_prefix(nSep + 1);
    }
}

// Walks the parts down from nKeyId; 2 when one of them does not exist.
DWORD FindKey(const RegDb& db, sqlite3_int64 nKeyId, const std::vector<std::string>& parts, sqlite3_int64* pnId) {
    // One query per part; with no parts the start id comes back unchanged.
    for (const std::string& part : parts) {
        Stmt find(db, "SELECT nId FROM RegKey WHERE nParent=? AND strName=?");
        find.Bind(1, nKeyId).Bind(2, part);
        // No row with a clean statement means the part is absent; a statement failure passes its
        // own error through.
        if (!find.Step()) return find.Ok() ? ERROR_FILE_NOT_FOUND : find.Error();
        nKeyId = find.Int(0);
    }
    *pnId = nKeyId;
    return ERROR_SUCCESS;
}

// Creates each missing part and reads back the id of every part, new or existing, so the walk
// continues from there.
DWORD CreateKeyPath(const RegDb& db, sqlite3_int64 nKeyId, const std::vector<std::string>& parts, sqlite3_int64* pnId) {
    // Inside a caller's transaction the path is a savepoint of it, so that a
    // failure takes back this call only.
    const bool bNested = ::sqlite3_get_autocommit(db.Db()) == 0;
    if (const DWORD dwErr = db.Exec(bNested ? "SAVEPOINT CreateKeyPath" : "BEGIN IMMEDIATE")) return dwErr;
    DWORD dwErr = ERROR_SUCCESS;
    for (const std::string& part : parts) {
        // OR IGNORE lets parts that already exist pass, so only the missing tail of the path is
        // added.
        Stmt insert(db, "INSERT OR IGNORE INTO RegKey(nParent, strName) VALUES(?, ?)");
        insert.Bind(1, nKeyId).Bind(2, part).Step();
        if (!insert.Ok()) {
            dwErr = insert.Error();
            break;
        }
        Stmt find(db, "SELECT nId FROM RegKey WHERE nParent=? AND strName=?");
        find.Bind(1, nKeyId).Bind(2, part);
        if (!find.Step()) {
            // A part just inserted or ignored must be found; its absence is reported as
            // corruption.
            dwErr = find.Ok() ? ERROR_REGISTRY_CORRUPT : find.Error();
            break;
        }
        nKeyId = find.Int(0);
    }
    if (dwErr == ERROR_SUCCESS) dwErr = db.Exec(bNested ? "RELEASE CreateKeyPath" : "COMMIT");
    // The rollback's own result is ignored, so the caller gets the error that caused it; releasing
    // after ROLLBACK TO removes the savepoint from the caller's transaction.
    if (dwErr != ERROR_SUCCESS) {
        ::sqlite3_exec(db.Db(), bNested ? "ROLLBACK TO CreateKeyPath; RELEASE CreateKeyPath" : "ROLLBACK", nullptr, nullptr, nullptr);
        return dwErr;
    }
    *pnId = nKeyId;
    return ERROR_SUCCESS;
}

// Starts a call: clears the failure detail and honours an injected fault.
DWORD BeginCall(const char* pszCall) {
    // Clearing first makes RegLastFailureDetail describe the latest call only.
    FailureDetail().clear();
    // A nonzero injected fault is returned by the caller before it touches any state.
    return static_cast<DWORD>(platform::TakeFault(pszCall));
}

DWORD LoadValues(KeyHandle& handle) {
    // The flag drops before the query, so a failure midway leaves the cache marked as not loaded.
    handle.values.clear();
    handle.bHaveValues = false;
    if (handle.pDb != nullptr) {
        // Binary order keeps each value at a stable index across the calls of one enumeration.
        Stmt select(*handle.pDb, "SELECT strName, nType, data FROM RegVal WHERE nKey=? ORDER BY strName COLLATE BINARY");
        select.Bind(1, handle.nKeyId);
        while (select.Step()) {
            handle.values.push_back(ValueRow{select.Text(0), static_cast<DWORD>(select.Int(1)), select.Text(2)});
        }
        if (!select.Ok()) return select.Error();
    }
    handle.bHaveValues = true;
    return ERROR_SUCCESS;
}

// Copies data out the way every query call does: size only when pData is
// null, 234 with the needed size when the buffer is too small.
DWORD CopyData(const std::string& data, BYTE* pData, DWORD* pcbData) {
    // Null size with null buffer succeeds with nothing reported; a buffer without a size is
    // rejected.
    if (pcbData == nullptr) return pData == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
    const DWORD cbNeeded = static_cast<DWORD>(data.size());
    if (pData != nullptr) {
        // Example: 10 bytes of data with *pcbData of 8 sets *pcbData to 10, copies nothing and
        // returns ERROR_MORE_DATA.
        if (*pcbData < cbNeeded) {
            *pcbData = cbNeeded;
            return ERROR_MORE_DATA;
        }
        std::memcpy(pData, data.data(), data.size());
    }
    *pcbData = cbNeeded;
    return ERROR_SUCCESS;
}

}  // namespace

std::string RegLastFailureDetail() { return FailureDetail(); }

// The new handle copies the parent's database pointer and key id, so closing the parent later
// leaves it working.
LONG RegOpenKeyEx(HKEY hKey, const char* pszSubKey, DWORD /*dwOptions*/, REGSAM samDesired, HKEY* phkResult) {
    if (const DWORD dwErr = BeginCall("RegOpenKeyEx")) return static_cast<LONG>(dwErr);
    if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
    std::vector<std::string> parts;
    if (const DWORD dwErr = SplitKeyPath(pszSubKey, &parts)) return static_cast<LONG>(dwErr);
    // Opening a root for writing makes its database, as there is no other
    // way to write into a root that has none yet.
    const bool bWrite = parts.empty() && (samDesired & KEY_SET_VALUE) != 0;
    std::shared_ptr<KeyHandle> pParent;
    if (const DWORD dwErr = Resolve(hKey, bWrite, &pParent)) return static_cast<LONG>(dwErr);
    auto pHandle = std::make_shared<KeyHandle>();
    // With no parts and no database this handle stands for an empty root and reads as empty.
    pHandle->pDb = pParent->pDb;
    pHandle->sam = samDesired;
    pHandle->nKeyId = pParent->nKeyId;
    if (!parts.empty()) {
        if (pParent->pDb == nullptr) return ERROR_FILE_NOT_FOUND;
        if (const DWORD dwErr = FindKey(*pParent->pDb, pParent->nKeyId, parts, &pHandle->nKeyId)) return static_cast<LONG>(dwErr);
    }
    *phkResult = AddHandle(std::move(pHandle));
    return ERROR_SUCCESS;
}

// Resolving with bWrite set creates the root's file when missing, so the path can be written.
LONG RegCreateKeyEx(HKEY hKey, const char* pszSubKey, DWORD /*dwReserved*/, const char* /*pszClass*/, DWORD /*dwOptions*/,
                    REGSAM samDesired, void* /*pSecurityAttributes*/, HKEY* phkResult, DWORD* pdwDisposition) {
    if (const DWORD dwErr = BeginCall("RegCreateKeyEx")) return static_cast<LONG>(dwErr);
    if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
    std::vector<std::string> parts;
    if (const DWORD dwErr = SplitKeyPath(pszSubKey, &parts)) return static_cast<LONG>(dwErr);
    std::shared_ptr<KeyHandle> pParent;
    if (const DWORD dwErr = Resolve(hKey, true, &pParent)) return static_cast<LONG>(dwErr);
    if (pParent->pDb == nullptr) return ERROR_ACCESS_DENIED;  // a read-only handle of a root without database
    auto pHandle = std::make_shared<KeyHandle>();
    pHandle->pDb = pParent->pDb;
    pHandle->sam = samDesired;
    // An empty path finds the parent itself, so it reports an existing key.
    DWORD dwDisposition = REG_OPENED_EXISTING_KEY;
    DWORD dwErr = FindKey(*pParent->pDb, pParent->nKeyId, parts, &pHandle->nKeyId);
    if (dwErr == ERROR_FILE_NOT_FOUND) {
        // Permission to add subkeys is checked only when something must be created; a root parent
        // always has it.
        if ((pParent->sam & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
        dwDisposition = REG_CREATED_NEW_KEY;
        dwErr = CreateKeyPath(*pParent->pDb, pParent->nKeyId, parts, &pHandle->nKeyId);
    }
    if (dwErr != ERROR_SUCCESS) return static_cast<LONG>(dwErr);
    if (pdwDisposition != nullptr) *pdwDisposition = dwDisposition;
    *phkResult = AddHandle(std::move(pHandle));
    return ERROR_SUCCESS;
}

// Counts and longest lengths of the key's values and subkeys; a root without a database reports
// zero for all.
LONG RegQueryInfoKey(HKEY hKey, DWORD* pcSubKeys, DWORD* pcchMaxSubKeyLen, DWORD* pcValues, DWORD* pcchMaxValueNameLen,
                     DWORD* pcbMaxValueLen) {
    if (const DWORD dwErr = BeginCall("RegQueryInfoKey")) return static_cast<LONG>(dwErr);
    std::shared_ptr<KeyHandle> pHandle;
    if (const DWORD dwErr = Resolve(hKey, false, &pHandle)) return static_cast<LONG>(dwErr);
    if ((pHandle->sam & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    sqlite3_int64 nValues = 0, nMaxName = 0, nMaxData = 0, nKeys = 0, nMaxKey = 0;
    if (pHandle->pDb != nullptr) {
        // The lengths read every value's data: a caller that asks only for
        // the count (a window polling a large log) gets it from the index.
        const bool bLengths = pcchMaxValueNameLen != nullptr || pcbMaxValueLen != nullptr;
        // CAST AS BLOB measures names in bytes, not characters, matching the byte limits above.
        Stmt values(*pHandle->pDb,
                    bLengths ? "SELECT count(*), coalesce(max(length(CAST(strName AS BLOB))), 0), coalesce(max(length(data)), 0) "
                               "FROM RegVal WHERE nKey=?"
                             : "SELECT count(*), 0, 0 FROM RegVal WHERE nKey=?");
        values.Bind(1, pHandle->nKeyId);
        // An aggregate query always yields a row, so a failed step is a database error.
        if (!values.Step()) return static_cast<LONG>(values.Error());
        nValues = values.Int(0);
        nMaxName = values.Int(1);
        nMaxData = values.Int(2);
        Stmt keys(*pHandle->pDb, "SELECT count(*), coalesce(max(length(CAST(strName AS BLOB))), 0) FROM RegKey WHERE nParent=?");
        keys.Bind(1, pHandle->nKeyId);
        if (!keys.Step()) return static_cast<LONG>(keys.Error());
        nKeys = keys.Int(0);
        nMaxKey = keys.Int(1);
    }
    if (pcSubKeys != nullptr) *pcSubKeys = static_cast<DWORD>(nKeys);
    if (pcchMaxSubKeyLen != nullptr) *pcchMaxSubKeyLen = static_cast<DWORD>(nMaxKey);
    if (pcValues != nullptr) *pcValues = static_cast<DWORD>(nValues);
    if (pcchMaxValueNameLen != nullptr) *pcchMaxValueNameLen = static_cast<DWORD>(nMaxName);
    if (pcbMaxValueLen != nullptr) *pcbMaxValueLen = static_cast<DWORD>(nMaxData);
    return ERROR_SUCCESS;
}

// The name buffer is required; type and data are optional.
LONG RegEnumValue(HKEY hKey, DWORD dwIndex, char* pszName, DWORD* pcchName, DWORD* pdwType, BYTE* pData, DWORD* pcbData) {
    if (const DWORD dwErr = BeginCall("RegEnumValue")) return static_cast<LONG>(dwErr);
    if (pszName == nullptr || pcchName == nullptr) return ERROR_INVALID_PARAMETER;
    std::shared_ptr<KeyHandle> pHandle;
    if (const DWORD dwErr = Resolve(hKey, false, &pHandle)) return static_cast<LONG>(dwErr);
    if ((pHandle->sam & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    // Index 0 reloads, so each new enumeration sees the current values; a root handle, not being
    // kept, reloads on every index.
    if (dwIndex == 0 || !pHandle->bHaveValues) {
        if (const DWORD dwErr = LoadValues(*pHandle)) return static_cast<LONG>(dwErr);
    }
    if (dwIndex >= pHandle->values.size()) return ERROR_NO_MORE_ITEMS;
    const ValueRow& row = pHandle->values[dwIndex];
    // Example: the name "ab" needs *pcchName of at least 3 for its terminator; the check comes
    // before any output is written.
    if (row.name.size() + 1 > *pcchName) return ERROR_MORE_DATA;
    // Data is checked before the name is copied, so on ERROR_MORE_DATA for data the name buffer is
    // untouched.
    const DWORD dwErr = CopyData(row.data, pData, pcbData);
    if (dwErr != ERROR_SUCCESS) return static_cast<LONG>(dwErr);
    std::memcpy(pszName, row.name.c_str(), row.name.size() + 1);
    *pcchName = static_cast<DWORD>(row.name.size());
    if (pdwType != nullptr) *pdwType = row.dwType;
    return ERROR_SUCCESS;
}

// A null value name reads the value stored under the empty name.
LONG RegQueryValueEx(HKEY hKey, const char* pszValueName, DWORD* pdwType, BYTE* pData, DWORD* pcbData) {
    if (const DWORD dwErr = BeginCall("RegQueryValueEx")) return static_cast<LONG>(dwErr);
    std::shared_ptr<KeyHandle> pHandle;
    if (const DWORD dwErr = Resolve(hKey, false, &pHandle)) return static_cast<LONG>(dwErr);
    if ((pHandle->sam & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    if (pHandle->pDb == nullptr) return ERROR_FILE_NOT_FOUND;
    Stmt select(*pHandle->pDb, "SELECT nType, data FROM RegVal WHERE nKey=? AND strName=?");
    select.Bind(1, pHandle->nKeyId).Bind(2, pszValueName != nullptr ? pszValueName : "");
    if (!select.Step()) return static_cast<LONG>(select.Ok() ? ERROR_FILE_NOT_FOUND : select.Error());
    const DWORD dwErr = CopyData(select.Text(1), pData, pcbData);
    // ERROR_MORE_DATA still reports the type and the needed size, and is returned as the result.
    if (dwErr != ERROR_SUCCESS && dwErr != ERROR_MORE_DATA) return static_cast<LONG>(dwErr);
    if (pdwType != nullptr) *pdwType = static_cast<DWORD>(select.Int(0));
    return static_cast<LONG>(dwErr);
}

LONG RegSetValueEx(HKEY hKey, const char* pszValueName, DWORD dwType, const BYTE* pData, DWORD cbData) {
    if (const DWORD dwErr = BeginCall("RegSetValueEx")) return static_cast<LONG>(dwErr);
    if (pData == nullptr && cbData != 0) return ERROR_INVALID_PARAMETER;
    const std::string_view name = pszValueName != nullptr ? pszValueName : "";
    if (name.size() > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
    std::shared_ptr<KeyHandle> pHandle;
    // Writing through a root creates its database file when missing.
    if (const DWORD dwErr = Resolve(hKey, true, &pHandle)) return static_cast<LONG>(dwErr);
    if ((pHandle->sam & KEY_SET_VALUE) == 0 || pHandle->pDb == nullptr) return ERROR_ACCESS_DENIED;
    // Only this handle's cache is dropped; other handles to the same key keep theirs until their
    // next index-0 enumeration.
    pHandle->bHaveValues = false;
    // One statement, so one transaction: the old value or the new one.
    // Replacing keeps the name's first spelling, as the registry does.
    Stmt upsert(*pHandle->pDb,
                "INSERT INTO RegVal(nKey, strName, nType, data) VALUES(?, ?, ?, ?) "
                "ON CONFLICT(nKey, strName) DO UPDATE SET nType=excluded.nType, data=excluded.data");
    // Empty data with a null pointer is allowed by the check above and binds a zero-length blob.
    upsert.Bind(1, pHandle->nKeyId).Bind(2, name).Bind(3, static_cast<sqlite3_int64>(dwType)).BindBlob(4, pData, cbData).Step();
    return static_cast<LONG>(upsert.Ok() ? ERROR_SUCCESS : upsert.Error());
}

LONG RegDeleteValue(HKEY hKey, const char* pszValueName) {
    if (const DWORD dwErr = BeginCall("RegDeleteValue")) return static_cast<LONG>(dwErr);
    std::shared_ptr<KeyHandle> pHandle;
    // Deleting never creates a root's file; without one there is nothing to delete.
    if (const DWORD dwErr = Resolve(hKey, false, &pHandle)) return static_cast<LONG>(dwErr);
    if ((pHandle->sam & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    if (pHandle->pDb == nullptr) return ERROR_FILE_NOT_FOUND;
    pHandle->bHaveValues = false;
    Stmt remove(*pHandle->pDb, "DELETE FROM RegVal WHERE nKey=? AND strName=?");
    remove.Bind(1, pHandle->nKeyId).Bind(2, pszValueName != nullptr ? pszValueName : "").Step();
    if (!remove.Ok()) return static_cast<LONG>(remove.Error());
    // A statement that ran but removed no row means the name was absent.
    return ::sqlite3_changes(pHandle->pDb->Db()) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

// Each index runs its own OFFSET query, so a subkey added or removed between calls shifts later
// indexes.
LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, char* pszName, DWORD* pcchName) {
    if (const DWORD dwErr = BeginCall("RegEnumKeyEx")) return static_cast<LONG>(dwErr);
    if (pszName == nullptr || pcchName == nullptr) return ERROR_INVALID_PARAMETER;
    std::shared_ptr<KeyHandle> pHandle;
    if (const DWORD dwErr = Resolve(hKey, false, &pHandle)) return static_cast<LONG>(dwErr);
    if ((pHandle->sam & KEY_ENUMERATE_SUB_KEYS) == 0) return ERROR_ACCESS_DENIED;
    if (pHandle->pDb == nullptr) return ERROR_NO_MORE_ITEMS;
    Stmt select(*pHandle->pDb, "SELECT strName FROM RegKey WHERE nParent=? ORDER BY strName LIMIT 1 OFFSET ?");
    select.Bind(1, pHandle->nKeyId).Bind(2, static_cast<sqlite3_int64>(dwIndex));
    if (!select.Step()) return static_cast<LONG>(select.Ok() ? ERROR_NO_MORE_ITEMS : select.Error());
    const std::string name = select.Text(0);
    // The same rule as RegEnumValue: room for the terminator is needed, and nothing is written
    // when it is missing.
    if (name.size() + 1 > *pcchName) return ERROR_MORE_DATA;
    std::memcpy(pszName, name.c_str(), name.size() + 1);
    *pcchName = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey) {
    if (const DWORD dwErr = BeginCall("RegCloseKey")) return static_cast<LONG>(dwErr);
    // Root handles are never registered, so closing one always succeeds.
    if (IsRoot(hKey)) return ERROR_SUCCESS;
    // Declared before the guard, so it is destroyed after the guard releases g_mutex, and any
    // RegDb it was the last owner of is freed unlocked.
    std::shared_ptr<KeyHandle> pHandle;  // closed outside the lock
    std::lock_guard lock(g_mutex);
    const auto it = g_handles.find(hKey);
    if (it == g_handles.end()) return ERROR_INVALID_HANDLE;
    pHandle = std::move(it->second);
    g_handles.erase(it);
    return ERROR_SUCCESS;
}

LONG RegBeginTransaction(HKEY hRoot) {
    if (const DWORD dwErr = BeginCall("RegBeginTransaction")) return static_cast<LONG>(dwErr);
    if (!IsRoot(hRoot)) return ERROR_INVALID_HANDLE;
    // One transaction per root per thread.
    if (t_transactions.contains(hRoot)) return ERROR_BUSY;
    const std::string path = RegDatabasePath(hRoot);
    if (path.empty()) return ERROR_INVALID_HANDLE;
    auto pDb = std::make_shared<RegDb>(path);
    bool bMissing = false;
    if (const DWORD dwErr = pDb->Open(true, &bMissing)) return static_cast<LONG>(dwErr);
    // Open with bWrite set should create the file; a file still missing leaves nothing to write
    // to.
    if (bMissing) return ERROR_ACCESS_DENIED;
    // A large cache keeps a big transaction in memory until the commit
    // instead of spilling pages (and syncing the journal) on the way.
    // Immediate: the write lock is taken now, so that the changes cannot meet
    // another writer halfway.
    if (const DWORD dwErr = pDb->Exec("PRAGMA cache_size=-65536; BEGIN IMMEDIATE")) return static_cast<LONG>(dwErr);
    // Registered only after BEGIN succeeds, so a failed begin leaves no entry for Resolve to pick
    // up.
    t_transactions.emplace(hRoot, std::move(pDb));
    return ERROR_SUCCESS;
}

LONG RegCommitTransaction(HKEY hRoot) {
    // An injected fault still ends the transaction, so the thread is not left holding the write
    // lock.
    if (const DWORD dwErr = BeginCall("RegCommitTransaction")) {
        RegRollbackTransaction(hRoot);
        return static_cast<LONG>(dwErr);
    }
    const auto it = t_transactions.find(hRoot);
    if (it == t_transactions.end()) return ERROR_INVALID_FUNCTION;
    // Removed from the map before COMMIT, so even a failed commit ends the transaction for this
    // thread and the next begin is not refused.
    const std::shared_ptr<RegDb> pDb = std::move(it->second);
    t_transactions.erase(it);
    const DWORD dwErr = pDb->Exec("COMMIT");
    // A failed COMMIT can leave the transaction open on the connection; rolling back releases it
    // before the connection is dropped.
    if (dwErr != ERROR_SUCCESS) ::sqlite3_exec(pDb->Db(), "ROLLBACK", nullptr, nullptr, nullptr);
    return static_cast<LONG>(dwErr);
}

LONG RegRollbackTransaction(HKEY hRoot) {
    // BeginCall is not used, so no injected fault can stop a rollback, including the one made from
    // RegCommitTransaction.
    FailureDetail().clear();
    const auto it = t_transactions.find(hRoot);
    if (it == t_transactions.end()) return ERROR_INVALID_FUNCTION;
    const std::shared_ptr<RegDb> pDb = std::move(it->second);
    t_transactions.erase(it);
    return static_cast<LONG>(pDb->Exec("ROLLBACK"));
}

// Any failure, a value longer than the buffer, or a type other than REG_SZ gives an empty string.
std::string RegReadTextOrEmpty(HKEY hRoot, const char* pszKey, const char* pszValue) {
    std::string text;
    HKEY hKey = 0;
    if (RegOpenKeyEx(hRoot, pszKey, 0, KEY_READ, &hKey) != 0) return text;
    char buf[1024] = {};
    DWORD dwType = 0;
    // The last byte is kept out of the size, so it stays zero and the text always ends in the
    // buffer.
    DWORD cb = sizeof buf - 1;
    if (RegQueryValueEx(hKey, pszValue, &dwType, reinterpret_cast<BYTE*>(buf), &cb) == 0 && dwType == REG_SZ)
        text.assign(buf, strnlen(buf, cb));
    RegCloseKey(hKey);
    return text;
}
