#include "platform/registry/RegistryDb.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/base/ErrorCodes.h"
#include "platform/base/Syscalls.h"

namespace platform::registry {
namespace {

// Marks a database file as ours, so that a stray SQLite file placed where a
// registry database belongs is refused instead of written into.
constexpr int kApplicationId = 0x56785247;
// Our own processes serialise on the registry semaphore; this only covers a
// reader that holds no semaphore (a backup, a manual sqlite3 session).
constexpr int kBusyTimeoutMs = 10000;
// Pages the user's write-ahead log may hold before a commit copies them into
// the database: a first open after every connection has closed reads the log
// whole, so it stays small.
constexpr int kWalCheckpointPages = 200;

constexpr const char* kSchema =
    "CREATE TABLE RegKey(nId INTEGER PRIMARY KEY, nParent INTEGER NOT NULL, "
    "  strName TEXT NOT NULL COLLATE NOCASE, UNIQUE(nParent, strName));"
    "CREATE TABLE RegVal(nKey INTEGER NOT NULL, strName TEXT NOT NULL COLLATE NOCASE, "
    "  nType INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(nKey, strName));";

}  // namespace

std::string& FailureDetail() {
    thread_local std::string t_failureDetail;
    return t_failureDetail;
}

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

DWORD RegDb::MakeFolderAndFile() {
    // Settings are private; the machine database is readable by everyone.
    const bool bShared = m_path.ends_with("/machine.db");
    for (std::size_t nSlash = m_path.find('/', 1); nSlash != std::string::npos; nSlash = m_path.find('/', nSlash + 1)) {
        const std::string folder = m_path.substr(0, nSlash);
        if (platform::sys::MkDir(folder.c_str(), bShared ? 0755 : 0700) != 0 && errno != EEXIST) {
            FailureDetail() = folder + ": " + std::strerror(errno);
            return ErrorFromErrno(errno);
        }
    }
    const int fd = platform::sys::Open(m_path.c_str(), O_RDWR | O_CREAT, bShared ? 0644 : 0600);
    if (fd < 0) {
        // A database we may only read is still readable.
        if (errno == EACCES || errno == EROFS) return ERROR_SUCCESS;
        FailureDetail() = m_path + ": " + std::strerror(errno);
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
            FailureDetail() = m_path + ": " + std::strerror(errno);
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

}  // namespace platform::registry
