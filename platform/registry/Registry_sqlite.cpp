#include "platform/registry/Registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/base/ErrorCodes.h"
#include "platform/base/FaultInjection.h"
#include "platform/base/Syscalls.h"

namespace {

// Marks a database file as ours, so that a stray SQLite file placed where a
// registry database belongs is refused instead of written into.
constexpr int kApplicationId = 0x56785247;
// Our own processes serialise on the registry semaphore; this only covers a
// reader that holds no semaphore (a backup, a manual sqlite3 session).
constexpr int kBusyTimeoutMs = 10000;
constexpr std::size_t kMaxKeyNameLength = 255;
constexpr std::size_t kMaxValueNameLength = 16383;
constexpr sqlite3_int64 kRootKeyId = 0;
// Pages the user's write-ahead log may hold before a commit copies them into
// the database: a first open after every connection has closed reads the log
// whole, so it stays small.
constexpr int kWalCheckpointPages = 200;

constexpr const char* kSchema =
    "CREATE TABLE RegKey(nId INTEGER PRIMARY KEY, nParent INTEGER NOT NULL, "
    "  strName TEXT NOT NULL COLLATE NOCASE, UNIQUE(nParent, strName));"
    "CREATE TABLE RegVal(nKey INTEGER NOT NULL, strName TEXT NOT NULL COLLATE NOCASE, "
    "  nType INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(nKey, strName));";

thread_local std::string t_failureDetail;

DWORD ErrorFromSqlite(int rc, int nSysErrno) {
    switch (rc & 0xff) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return ERROR_BADDB;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return ERROR_ACCESS_DENIED;
        case SQLITE_FULL:
            return ERROR_DISK_FULL;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return ERROR_BUSY;
        case SQLITE_NOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case SQLITE_TOOBIG:
            return ERROR_INVALID_PARAMETER;
        case SQLITE_CANTOPEN:
            return nSysErrno != 0 ? ErrorFromErrno(nSysErrno) : ERROR_CANTOPEN;
        case SQLITE_IOERR:
            return nSysErrno != 0 ? ErrorFromErrno(nSysErrno) : ERROR_CANTWRITE;
        default:
            return ERROR_REGISTRY_CORRUPT;
    }
}

// One open database file, shared by the handles opened through it.
class RegDb {
public:
    explicit RegDb(std::string path) : m_path(std::move(path)) {}
    ~RegDb() { ::sqlite3_close(m_pDb); }
    RegDb(const RegDb&) = delete;
    RegDb& operator=(const RegDb&) = delete;

    sqlite3* Db() const { return m_pDb; }
    const std::string& Path() const { return m_path; }

    // The code for a failed database call, with the path and the database's
    // reason kept for RegLastFailureDetail.
    DWORD Fail(int rc) const { return FailWith(rc, m_pDb != nullptr ? ::sqlite3_errmsg(m_pDb) : ::sqlite3_errstr(rc)); }
    DWORD FailWith(int rc, const std::string& reason) const {
        t_failureDetail = m_path + ": " + reason;
        return ErrorFromSqlite(rc, m_pDb != nullptr ? ::sqlite3_system_errno(m_pDb) : 0);
    }

    // Opens the file; with bCreate the folder, the file and the tables are
    // made when missing. *pbMissing tells a reader that there is no usable
    // database yet, which reads as an empty registry.
    DWORD Open(bool bCreate, bool* pbMissing);

    DWORD Exec(const char* pszSql) const {
        const int rc = ::sqlite3_exec(m_pDb, pszSql, nullptr, nullptr, nullptr);
        return rc == SQLITE_OK ? ERROR_SUCCESS : Fail(rc);
    }

private:
    DWORD MakeFolderAndFile();
    DWORD CheckFileHeader();
    DWORD CheckSchema(bool bCreate, bool* pbMissing);
    void UseWriteAheadLog();

    std::string m_path;
    sqlite3* m_pDb = nullptr;
};

// A prepared statement that finalises itself.
class Stmt {
public:
    Stmt(const RegDb& db, const char* pszSql) : m_db(db) {
        m_rc = ::sqlite3_prepare_v2(db.Db(), pszSql, -1, &m_pStmt, nullptr);
    }
    ~Stmt() { ::sqlite3_finalize(m_pStmt); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    bool Ok() const { return m_rc == SQLITE_OK || m_rc == SQLITE_ROW || m_rc == SQLITE_DONE; }
    DWORD Error() const { return m_db.Fail(m_rc); }

    Stmt& Bind(int nIndex, sqlite3_int64 nValue) {
        if (Ok()) m_rc = ::sqlite3_bind_int64(m_pStmt, nIndex, nValue);
        return *this;
    }
    Stmt& Bind(int nIndex, std::string_view text) {
        if (Ok()) m_rc = ::sqlite3_bind_text(m_pStmt, nIndex, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& BindBlob(int nIndex, const BYTE* pData, DWORD cbData) {
        // A null pointer would bind NULL; an empty value is an empty blob.
        static const BYTE kNothing = 0;
        if (Ok()) m_rc = ::sqlite3_bind_blob(m_pStmt, nIndex, cbData != 0 ? pData : &kNothing, static_cast<int>(cbData), SQLITE_TRANSIENT);
        return *this;
    }

    // True while a row is there; check Ok() after the last one.
    bool Step() {
        if (!Ok()) return false;
        m_rc = ::sqlite3_step(m_pStmt);
        return m_rc == SQLITE_ROW;
    }

    sqlite3_int64 Int(int nColumn) const { return ::sqlite3_column_int64(m_pStmt, nColumn); }
    std::string Text(int nColumn) const {
        const void* p = ::sqlite3_column_blob(m_pStmt, nColumn);
        const int nBytes = ::sqlite3_column_bytes(m_pStmt, nColumn);
        return p != nullptr ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(nBytes)) : std::string();
    }

private:
    const RegDb& m_db;
    sqlite3_stmt* m_pStmt = nullptr;
    int m_rc;
};

DWORD RegDb::MakeFolderAndFile() {
    // Settings are private; the machine database is readable by everyone.
    const bool bShared = m_path.ends_with("/machine.db");
    for (std::size_t nSlash = m_path.find('/', 1); nSlash != std::string::npos; nSlash = m_path.find('/', nSlash + 1)) {
        const std::string folder = m_path.substr(0, nSlash);
        if (platform::sys::MkDir(folder.c_str(), bShared ? 0755 : 0700) != 0 && errno != EEXIST) {
            t_failureDetail = folder + ": " + std::strerror(errno);
            return ErrorFromErrno(errno);
        }
    }
    const int fd = platform::sys::Open(m_path.c_str(), O_RDWR | O_CREAT, bShared ? 0644 : 0600);
    if (fd < 0) {
        // A database we may only read is still readable.
        if (errno == EACCES || errno == EROFS) return ERROR_SUCCESS;
        t_failureDetail = m_path + ": " + std::strerror(errno);
        return ErrorFromErrno(errno);
    }
    platform::sys::Close(fd);
    return ERROR_SUCCESS;
}

DWORD RegDb::Open(bool bCreate, bool* pbMissing) {
    *pbMissing = false;
    if (bCreate) {
        if (const DWORD dwErr = MakeFolderAndFile()) return dwErr;
    } else {
        struct stat st {};
        if (platform::sys::Stat(m_path.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) {
                *pbMissing = true;
                return ERROR_SUCCESS;
            }
            t_failureDetail = m_path + ": " + std::strerror(errno);
            return ErrorFromErrno(errno);
        }
    }
    if (const DWORD dwErr = CheckFileHeader()) return dwErr;
    // Read-write where the file allows it, read-only otherwise; never create
    // here, so that a file removed in between is not silently replaced.
    const int rc = ::sqlite3_open_v2(m_path.c_str(), &m_pDb, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) return Fail(rc);
    ::sqlite3_busy_timeout(m_pDb, kBusyTimeoutMs);
    if (const DWORD dwErr = CheckSchema(bCreate, pbMissing)) return dwErr;
    if (!*pbMissing && !m_path.ends_with("/machine.db")) UseWriteAheadLog();
    return ERROR_SUCCESS;
}

// The user's database takes a write-ahead log with syncs at checkpoints only:
// a commit then appends to the log without waiting for the disk, where the
// rollback journal waited for four syncs (every log entry of a job paid for
// them). A crash, a kill or a power cut still leaves the old state or the
// new one, never a damaged database; a power cut may take back the last
// commits. The machine database keeps its rollback journal: others may only
// read it, and a reader of a write-ahead log needs to write beside it.
// Closing leaves the log for the next commit's checkpoint instead of syncing
// it into the database at every close: each call opens the file anew.
// Where the mode cannot change now (a reader in another process, a file we
// may only read), the database keeps its journal and a later open retries.
void RegDb::UseWriteAheadLog() {
    if (::sqlite3_db_readonly(m_pDb, "main") != 0) return;
    bool bWal = false;
    {
        Stmt mode(*this, "PRAGMA journal_mode");
        bWal = mode.Step() && mode.Text(0) == "wal";
    }
    if (!bWal) {
        // Without waiting: the change needs the file to itself.
        ::sqlite3_busy_timeout(m_pDb, 0);
        {
            Stmt change(*this, "PRAGMA journal_mode=WAL");
            bWal = change.Step() && change.Text(0) == "wal";
        }
        ::sqlite3_busy_timeout(m_pDb, kBusyTimeoutMs);
    }
    if (!bWal) return;
    ::sqlite3_db_config(m_pDb, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    ::sqlite3_exec(m_pDb, ("PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=" + std::to_string(kWalCheckpointPages)).c_str(),
                   nullptr, nullptr, nullptr);
}

// The file's own first page, read past the database library: a write-ahead
// log left beside a file that was since replaced (a damaged copy, another
// program's database) would lend it our pages, and the next checkpoint would
// write into it. An empty file is a database still to be laid out.
DWORD RegDb::CheckFileHeader() {
    const int fd = platform::sys::Open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ERROR_SUCCESS;  // the database library's open says why
    unsigned char header[100] = {};
    const ssize_t nRead = platform::sys::PRead(fd, header, sizeof(header), 0);
    platform::sys::Close(fd);
    if (nRead == 0) return ERROR_SUCCESS;
    if (nRead != static_cast<ssize_t>(sizeof(header)) || std::memcmp(header, "SQLite format 3", 16) != 0) {
        return FailWith(SQLITE_NOTADB, "file is not a database");
    }
    const uint32_t nAppId = (uint32_t{header[68]} << 24) | (uint32_t{header[69]} << 16) | (uint32_t{header[70]} << 8) | header[71];
    if (nAppId != static_cast<uint32_t>(kApplicationId)) return FailWith(SQLITE_NOTADB, "not a Vocaryx registry database");
    return ERROR_SUCCESS;
}

DWORD RegDb::CheckSchema(bool bCreate, bool* pbMissing) {
    auto ReadIds = [this](sqlite3_int64* pnAppId, sqlite3_int64* pnTables) -> DWORD {
        Stmt appId(*this, "PRAGMA application_id");
        if (!appId.Step()) return appId.Error();
        *pnAppId = appId.Int(0);
        Stmt tables(*this, "SELECT count(*) FROM sqlite_master");
        if (!tables.Step()) return tables.Error();
        *pnTables = tables.Int(0);
        return ERROR_SUCCESS;
    };
    sqlite3_int64 nAppId = 0;
    sqlite3_int64 nTables = 0;
    if (const DWORD dwErr = ReadIds(&nAppId, &nTables)) return dwErr;
    if (nAppId == kApplicationId) return ERROR_SUCCESS;
    if (nTables != 0) return FailWith(SQLITE_NOTADB, "not a Vocaryx registry database");
    if (!bCreate) {
        *pbMissing = true;
        return ERROR_SUCCESS;
    }
    // A new, empty file: lay out the tables, unless another process is just
    // doing the same.
    if (const DWORD dwErr = Exec("BEGIN IMMEDIATE")) return dwErr;
    DWORD dwErr = ReadIds(&nAppId, &nTables);
    if (dwErr == ERROR_SUCCESS && nAppId != kApplicationId) {
        if (nTables != 0) {
            dwErr = FailWith(SQLITE_NOTADB, "not a Vocaryx registry database");
        } else {
            dwErr = Exec(kSchema);
            if (dwErr == ERROR_SUCCESS) dwErr = Exec(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
        }
    }
    if (dwErr == ERROR_SUCCESS) dwErr = Exec("COMMIT");
    if (dwErr != ERROR_SUCCESS) ::sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr);
    return dwErr;
}

struct ValueRow {
    std::string name;
    DWORD dwType;
    std::string data;
};

// What an HKEY stands for. A handle without a database is a root whose
// database does not exist yet: it reads as empty.
struct KeyHandle {
    std::shared_ptr<RegDb> pDb;
    sqlite3_int64 nKeyId = kRootKeyId;
    REGSAM sam = 0;
    // The values as read by the enumeration's first call, so that a whole
    // enumeration costs one query; dropped by every write through the handle.
    std::vector<ValueRow> values;
    bool bHaveValues = false;
};

std::mutex g_mutex;
std::map<HKEY, std::shared_ptr<KeyHandle>> g_handles;
HKEY g_nextHandle = 0x1000;
// The roots this thread has a transaction open on, with the database the
// transaction runs in.
thread_local std::map<HKEY, std::shared_ptr<RegDb>> t_transactions;

bool IsRoot(HKEY hKey) { return hKey >= HKEY_CLASSES_ROOT && hKey <= HKEY_DYN_DATA; }

// The handle behind hKey; a root is opened afresh (bWrite creates its
// database when missing).
DWORD Resolve(HKEY hKey, bool bWrite, std::shared_ptr<KeyHandle>* ppHandle) {
    if (IsRoot(hKey)) {
        auto pHandle = std::make_shared<KeyHandle>();
        pHandle->sam = KEY_ALL_ACCESS;
        if (const auto it = t_transactions.find(hKey); it != t_transactions.end()) {
            pHandle->pDb = it->second;
            *ppHandle = std::move(pHandle);
            return ERROR_SUCCESS;
        }
        const std::string path = RegDatabasePath(hKey);
        if (path.empty()) return ERROR_INVALID_HANDLE;
        auto pDb = std::make_shared<RegDb>(path);
        bool bMissing = false;
        if (const DWORD dwErr = pDb->Open(bWrite, &bMissing)) return dwErr;
        if (!bMissing) pHandle->pDb = std::move(pDb);
        *ppHandle = std::move(pHandle);
        return ERROR_SUCCESS;
    }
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
    pParts->clear();
    if (pszSubKey == nullptr || *pszSubKey == '\0') return ERROR_SUCCESS;
    std::string_view rest(pszSubKey);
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
    for (const std::string& part : parts) {
        Stmt find(db, "SELECT nId FROM RegKey WHERE nParent=? AND strName=?");
        find.Bind(1, nKeyId).Bind(2, part);
        if (!find.Step()) return find.Ok() ? ERROR_FILE_NOT_FOUND : find.Error();
        nKeyId = find.Int(0);
    }
    *pnId = nKeyId;
    return ERROR_SUCCESS;
}

DWORD CreateKeyPath(const RegDb& db, sqlite3_int64 nKeyId, const std::vector<std::string>& parts, sqlite3_int64* pnId) {
    // Inside a caller's transaction the path is a savepoint of it, so that a
    // failure takes back this call only.
    const bool bNested = ::sqlite3_get_autocommit(db.Db()) == 0;
    if (const DWORD dwErr = db.Exec(bNested ? "SAVEPOINT CreateKeyPath" : "BEGIN IMMEDIATE")) return dwErr;
    DWORD dwErr = ERROR_SUCCESS;
    for (const std::string& part : parts) {
        Stmt insert(db, "INSERT OR IGNORE INTO RegKey(nParent, strName) VALUES(?, ?)");
        insert.Bind(1, nKeyId).Bind(2, part).Step();
        if (!insert.Ok()) {
            dwErr = insert.Error();
            break;
        }
        Stmt find(db, "SELECT nId FROM RegKey WHERE nParent=? AND strName=?");
        find.Bind(1, nKeyId).Bind(2, part);
        if (!find.Step()) {
            dwErr = find.Ok() ? ERROR_REGISTRY_CORRUPT : find.Error();
            break;
        }
        nKeyId = find.Int(0);
    }
    if (dwErr == ERROR_SUCCESS) dwErr = db.Exec(bNested ? "RELEASE CreateKeyPath" : "COMMIT");
    if (dwErr != ERROR_SUCCESS) {
        ::sqlite3_exec(db.Db(), bNested ? "ROLLBACK TO CreateKeyPath; RELEASE CreateKeyPath" : "ROLLBACK", nullptr, nullptr, nullptr);
        return dwErr;
    }
    *pnId = nKeyId;
    return ERROR_SUCCESS;
}

// Starts a call: clears the failure detail and honours an injected fault.
DWORD BeginCall(const char* pszCall) {
    t_failureDetail.clear();
    return static_cast<DWORD>(platform::TakeFault(pszCall));
}

DWORD LoadValues(KeyHandle& handle) {
    handle.values.clear();
    handle.bHaveValues = false;
    if (handle.pDb != nullptr) {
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
    if (pcbData == nullptr) return pData == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
    const DWORD cbNeeded = static_cast<DWORD>(data.size());
    if (pData != nullptr) {
        if (*pcbData < cbNeeded) {
            *pcbData = cbNeeded;
            return ERROR_MORE_DATA;
        }
        std::memcpy(pData, data.data(), data.size());
    }
    *pcbData = cbNeeded;
    return ERROR_SUCCESS;
}

std::string EnvDir(const char* pszName) {
    const char* psz = std::getenv(pszName);
    return psz != nullptr && psz[0] == '/' ? std::string(psz) : std::string();
}

std::string HomeDir() {
    std::string home = EnvDir("HOME");
    if (!home.empty()) return home;
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* pResult = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &pResult) == 0 && pResult != nullptr && pResult->pw_dir != nullptr) {
        return pResult->pw_dir;
    }
    return "/tmp";
}

// The machine database shared by every user: only for a program installed
// by the package (in /usr/bin, not /usr/local/bin), and only once the
// package's tmpfiles.d entry has made its folder. Any other install, and a
// package whose folder is missing, keeps it per user, so that nothing
// depends on a folder that nobody creates.
constexpr const char* kSystemMachineFolder = "/var/lib/vocaryx";

bool UseSystemMachineDatabase() {
    char szExe[4096] = {};
    const ssize_t nLen = ::readlink("/proc/self/exe", szExe, sizeof(szExe) - 1);
    if (nLen <= 0) return false;
    const std::string_view exe(szExe, static_cast<std::size_t>(nLen));
    if (exe.substr(0, exe.rfind('/')) != "/usr/bin") return false;
    struct stat st {};
    return platform::sys::Stat(kSystemMachineFolder, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string RegDatabasePath(HKEY hRoot) {
    if (hRoot != HKEY_CURRENT_USER && hRoot != HKEY_LOCAL_MACHINE) return {};
    const char* pszFile = hRoot == HKEY_CURRENT_USER ? "user.db" : "machine.db";
    if (const char* pszHome = std::getenv("VOCARYX_HOME"); pszHome != nullptr && *pszHome != '\0') {
        return std::string(pszHome) + "/" + pszFile;
    }
    if (hRoot == HKEY_LOCAL_MACHINE && UseSystemMachineDatabase()) return std::string(kSystemMachineFolder) + "/machine.db";
    std::string config = EnvDir("XDG_CONFIG_HOME");
    if (config.empty()) config = HomeDir() + "/.config";
    return config + "/vocaryx/" + pszFile;
}

std::string RegLastFailureDetail() { return t_failureDetail; }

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
    DWORD dwDisposition = REG_OPENED_EXISTING_KEY;
    DWORD dwErr = FindKey(*pParent->pDb, pParent->nKeyId, parts, &pHandle->nKeyId);
    if (dwErr == ERROR_FILE_NOT_FOUND) {
        if ((pParent->sam & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
        dwDisposition = REG_CREATED_NEW_KEY;
        dwErr = CreateKeyPath(*pParent->pDb, pParent->nKeyId, parts, &pHandle->nKeyId);
    }
    if (dwErr != ERROR_SUCCESS) return static_cast<LONG>(dwErr);
    if (pdwDisposition != nullptr) *pdwDisposition = dwDisposition;
    *phkResult = AddHandle(std::move(pHandle));
    return ERROR_SUCCESS;
}

LONG RegQueryInfoKey(HKEY hKey, DWORD* pcSubKeys, DWORD* pcchMaxSubKeyLen, DWORD* pcValues, DWORD* pcchMaxValueNameLen,
                     DWORD* pcbMaxValueLen) {
    if (const DWORD dwErr = BeginCall("RegQueryInfoKey")) return static_cast<LONG>(dwErr);
    std::shared_ptr<KeyHandle> pHandle;
    if (const DWORD dwErr = Resolve(hKey, false, &pHandle)) return static_cast<LONG>(dwErr);
    if ((pHandle->sam & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    sqlite3_int64 nValues = 0, nMaxName = 0, nMaxData = 0, nKeys = 0, nMaxKey = 0;
    if (pHandle->pDb != nullptr) {
        Stmt values(*pHandle->pDb,
                    "SELECT count(*), coalesce(max(length(CAST(strName AS BLOB))), 0), coalesce(max(length(data)), 0) "
                    "FROM RegVal WHERE nKey=?");
        values.Bind(1, pHandle->nKeyId);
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

LONG RegEnumValue(HKEY hKey, DWORD dwIndex, char* pszName, DWORD* pcchName, DWORD* pdwType, BYTE* pData, DWORD* pcbData) {
    if (const DWORD dwErr = BeginCall("RegEnumValue")) return static_cast<LONG>(dwErr);
    if (pszName == nullptr || pcchName == nullptr) return ERROR_INVALID_PARAMETER;
    std::shared_ptr<KeyHandle> pHandle;
    if (const DWORD dwErr = Resolve(hKey, false, &pHandle)) return static_cast<LONG>(dwErr);
    if ((pHandle->sam & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    if (dwIndex == 0 || !pHandle->bHaveValues) {
        if (const DWORD dwErr = LoadValues(*pHandle)) return static_cast<LONG>(dwErr);
    }
    if (dwIndex >= pHandle->values.size()) return ERROR_NO_MORE_ITEMS;
    const ValueRow& row = pHandle->values[dwIndex];
    if (row.name.size() + 1 > *pcchName) return ERROR_MORE_DATA;
    const DWORD dwErr = CopyData(row.data, pData, pcbData);
    if (dwErr != ERROR_SUCCESS) return static_cast<LONG>(dwErr);
    std::memcpy(pszName, row.name.c_str(), row.name.size() + 1);
    *pcchName = static_cast<DWORD>(row.name.size());
    if (pdwType != nullptr) *pdwType = row.dwType;
    return ERROR_SUCCESS;
}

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
    if (const DWORD dwErr = Resolve(hKey, true, &pHandle)) return static_cast<LONG>(dwErr);
    if ((pHandle->sam & KEY_SET_VALUE) == 0 || pHandle->pDb == nullptr) return ERROR_ACCESS_DENIED;
    pHandle->bHaveValues = false;
    // One statement, so one transaction: the old value or the new one.
    // Replacing keeps the name's first spelling, as the registry does.
    Stmt upsert(*pHandle->pDb,
                "INSERT INTO RegVal(nKey, strName, nType, data) VALUES(?, ?, ?, ?) "
                "ON CONFLICT(nKey, strName) DO UPDATE SET nType=excluded.nType, data=excluded.data");
    upsert.Bind(1, pHandle->nKeyId).Bind(2, name).Bind(3, static_cast<sqlite3_int64>(dwType)).BindBlob(4, pData, cbData).Step();
    return static_cast<LONG>(upsert.Ok() ? ERROR_SUCCESS : upsert.Error());
}

LONG RegDeleteValue(HKEY hKey, const char* pszValueName) {
    if (const DWORD dwErr = BeginCall("RegDeleteValue")) return static_cast<LONG>(dwErr);
    std::shared_ptr<KeyHandle> pHandle;
    if (const DWORD dwErr = Resolve(hKey, false, &pHandle)) return static_cast<LONG>(dwErr);
    if ((pHandle->sam & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    if (pHandle->pDb == nullptr) return ERROR_FILE_NOT_FOUND;
    pHandle->bHaveValues = false;
    Stmt remove(*pHandle->pDb, "DELETE FROM RegVal WHERE nKey=? AND strName=?");
    remove.Bind(1, pHandle->nKeyId).Bind(2, pszValueName != nullptr ? pszValueName : "").Step();
    if (!remove.Ok()) return static_cast<LONG>(remove.Error());
    return ::sqlite3_changes(pHandle->pDb->Db()) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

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
    if (name.size() + 1 > *pcchName) return ERROR_MORE_DATA;
    std::memcpy(pszName, name.c_str(), name.size() + 1);
    *pcchName = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey) {
    if (const DWORD dwErr = BeginCall("RegCloseKey")) return static_cast<LONG>(dwErr);
    if (IsRoot(hKey)) return ERROR_SUCCESS;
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
    if (t_transactions.contains(hRoot)) return ERROR_BUSY;
    const std::string path = RegDatabasePath(hRoot);
    if (path.empty()) return ERROR_INVALID_HANDLE;
    auto pDb = std::make_shared<RegDb>(path);
    bool bMissing = false;
    if (const DWORD dwErr = pDb->Open(true, &bMissing)) return static_cast<LONG>(dwErr);
    if (bMissing) return ERROR_ACCESS_DENIED;
    // A large cache keeps a big transaction in memory until the commit
    // instead of spilling pages (and syncing the journal) on the way.
    // Immediate: the write lock is taken now, so that the changes cannot meet
    // another writer halfway.
    if (const DWORD dwErr = pDb->Exec("PRAGMA cache_size=-65536; BEGIN IMMEDIATE")) return static_cast<LONG>(dwErr);
    t_transactions.emplace(hRoot, std::move(pDb));
    return ERROR_SUCCESS;
}

LONG RegCommitTransaction(HKEY hRoot) {
    if (const DWORD dwErr = BeginCall("RegCommitTransaction")) {
        RegRollbackTransaction(hRoot);
        return static_cast<LONG>(dwErr);
    }
    const auto it = t_transactions.find(hRoot);
    if (it == t_transactions.end()) return ERROR_INVALID_FUNCTION;
    const std::shared_ptr<RegDb> pDb = std::move(it->second);
    t_transactions.erase(it);
    const DWORD dwErr = pDb->Exec("COMMIT");
    if (dwErr != ERROR_SUCCESS) ::sqlite3_exec(pDb->Db(), "ROLLBACK", nullptr, nullptr, nullptr);
    return static_cast<LONG>(dwErr);
}

LONG RegRollbackTransaction(HKEY hRoot) {
    t_failureDetail.clear();
    const auto it = t_transactions.find(hRoot);
    if (it == t_transactions.end()) return ERROR_INVALID_FUNCTION;
    const std::shared_ptr<RegDb> pDb = std::move(it->second);
    t_transactions.erase(it);
    return static_cast<LONG>(pDb->Exec("ROLLBACK"));
}
