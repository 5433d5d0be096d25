// The registry's database files: one open SQLite file with its checks and
// its journal mode (RegDb), prepared statements (Stmt) and the mapping of
// the database library's results to Windows codes. Internal to
// platform/registry: only the registry calls use it.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "platform/base/ErrorCodes.h"
#include "platform/base/WinTypes.h"

namespace platform::registry {

inline constexpr sqlite3_int64 kRootKeyId = 0;

// The path and reason of this thread's last failed database call, for
// RegLastFailureDetail; every registry call clears it first.
std::string& FailureDetail();

DWORD ErrorFromSqlite(int rc, int nSysErrno);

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
        FailureDetail() = m_path + ": " + reason;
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

}  // namespace platform::registry
