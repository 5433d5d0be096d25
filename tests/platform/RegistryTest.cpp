/*
 * Drives the registry functions against a fresh temporary folder in each test. Keys are created or
 * opened under the current-user or machine root, and the tests check the returned codes and stored
 * bytes through the same calls a program would use. Handles opened through the fixture's Create
 * and Open go into m_open, and the destructor closes them, so a test that closes a handle itself
 * must also drop it from that list. Fault injection, forked writers that are killed, permission
 * changes and a second thread check failure codes, crash safety, read-only files and transaction
 * isolation.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/ErrorCodes.h"
#include "platform/base/FaultInjection.h"
#include "platform/registry/Registry.h"
#include "tests/support/TempDir.h"

namespace {

// Every test works under this one path. As ValuesKeepKindAndBytesAndNamesIgnoreCase shows, its
// backslash-separated parts are matched without regard to case.
constexpr const char* kKey = "Software\\Zarvelle\\Vocaryx";

class RegistryTest : public testing::Test {
protected:
    // Closes every handle still listed. A handle the test has already closed must be removed
    // first, or RegCloseKey runs on it twice.
    ~RegistryTest() override {
        for (HKEY h : m_open) RegCloseKey(h);
    }

    // Creates or opens pszPath with full access, records the handle for the destructor and returns
    // it. A failure is only a non-fatal expectation, so the test goes on.
    HKEY Create(const char* pszPath, HKEY hRoot = HKEY_CURRENT_USER) {
        HKEY h = 0;
        EXPECT_EQ(RegCreateKeyEx(hRoot, pszPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        m_open.push_back(h);
        return h;
    }
    // Unlike Create, returns the code so tests can expect failures. It records the handle only on
    // success, so a failed open adds nothing for the destructor to close.
    LONG Open(const char* pszPath, REGSAM sam, HKEY* ph, HKEY hRoot = HKEY_CURRENT_USER) {
        const LONG n = RegOpenKeyEx(hRoot, pszPath, 0, sam, ph);
        if (n == ERROR_SUCCESS) m_open.push_back(*ph);
        return n;
    }
    // Stores the text with its terminating NUL, so the byte count is size plus one. For example,
    // "/tmp" is written as 5 bytes, which is why the queries expect a trailing NUL.
    static LONG SetText(HKEY h, const char* pszName, const std::string& text, DWORD dwType = REG_SZ) {
        return RegSetValueEx(h, pszName, dwType, reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
    }
    static LONG SetDword(HKEY h, const char* pszName, DWORD dw) {
        return RegSetValueEx(h, pszName, REG_DWORD, reinterpret_cast<const BYTE*>(&dw), sizeof(dw));
    }
    // The value's kind and bytes; kind REG_NONE and "<err N>" on failure.
    static std::pair<DWORD, std::string> Query(HKEY h, const char* pszName) {
        // The first call passes no buffer and only learns the kind and the byte count in cb. The
        // second call reads exactly that many bytes into data.
        DWORD dwType = REG_NONE;
        DWORD cb = 0;
        LONG n = RegQueryValueEx(h, pszName, &dwType, nullptr, &cb);
        if (n != ERROR_SUCCESS) return {REG_NONE, "<err " + std::to_string(n) + ">"};
        std::string data(cb, '\0');
        n = RegQueryValueEx(h, pszName, &dwType, reinterpret_cast<BYTE*>(data.data()), &cb);
        if (n != ERROR_SUCCESS) return {REG_NONE, "<err " + std::to_string(n) + ">"};
        return {dwType, data};
    }

    // The expected paths in these tests place both databases in this folder's home subfolder.
    vxtest::TempDir m_dir;
    platform::ScopedFaults m_faults;
    // Handles the destructor closes. Remove an entry when a test closes that handle itself.
    std::vector<HKEY> m_open;
};

}  // namespace

// Each root with a database maps to its own file. HKEY_USERS has none and yields an empty path.
TEST_F(RegistryTest, DatabasesLiveInVocaryxHome) {
    EXPECT_EQ(RegDatabasePath(HKEY_CURRENT_USER), m_dir.File("home/user.db"));
    EXPECT_EQ(RegDatabasePath(HKEY_LOCAL_MACHINE), m_dir.File("home/machine.db"));
    EXPECT_EQ(RegDatabasePath(HKEY_USERS), "");
}

// The old value is copied into a string before setenv, because the pointer getenv returned need
// not survive setenv. The variable is put back at the end.
TEST_F(RegistryTest, WithoutVocaryxHomeUserDatabaseFollowsXdgConfigHome) {
    ::unsetenv("VOCARYX_HOME");
    const char* pszOld = std::getenv("XDG_CONFIG_HOME");
    const std::string old = pszOld != nullptr ? pszOld : "";
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(RegDatabasePath(HKEY_CURRENT_USER), "/cfg/vocaryx/user.db");
    // The test binary is not installed system-wide.
    EXPECT_EQ(RegDatabasePath(HKEY_LOCAL_MACHINE), "/cfg/vocaryx/machine.db");
    if (pszOld != nullptr) {
        ::setenv("XDG_CONFIG_HOME", old.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

// Opening a missing key must not create the database file as a side effect.
TEST_F(RegistryTest, MissingKeyGivesFileNotFoundAndCreatesNothing) {
    HKEY h = 0;
    EXPECT_EQ(Open(kKey, KEY_QUERY_VALUE, &h), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(std::filesystem::exists(RegDatabasePath(HKEY_CURRENT_USER)));
    // The root itself always opens and reads as empty.
    ASSERT_EQ(Open("", KEY_QUERY_VALUE, &h), ERROR_SUCCESS);
    // Starts at 99 so the check proves the call wrote zero.
    DWORD cValues = 99;
    EXPECT_EQ(RegQueryInfoKey(h, nullptr, nullptr, &cValues, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(cValues, 0u);
    // Query turns the not-found failure into this text.
    EXPECT_EQ(Query(h, "x").second, "<err 2>");
}

TEST_F(RegistryTest, ValuesKeepKindAndBytesAndNamesIgnoreCase) {
    const HKEY h = Create(kKey);
    // These four bytes include a zero and 0xff, so the data must be kept as raw bytes and not as C
    // text.
    const std::string binary("\x01\x00\xff\x7f", 4);
    ASSERT_EQ(SetText(h, "TmpDir", "/tmp"), ERROR_SUCCESS);
    ASSERT_EQ(SetText(h, "Path", "%HOME%/x", REG_EXPAND_SZ), ERROR_SUCCESS);
    // Stored in the machine's byte order. The expectation below reads it back low byte first.
    ASSERT_EQ(SetDword(h, "AppendMode", 0x01020304), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(h, "Blob", REG_BINARY, reinterpret_cast<const BYTE*>(binary.data()), 4), ERROR_SUCCESS);
    // A null pointer with length zero makes an empty value, which reads back as an empty string.
    ASSERT_EQ(RegSetValueEx(h, "Empty", REG_BINARY, nullptr, 0), ERROR_SUCCESS);

    HKEY hOther = 0;
    // The trailing backslash and the different case still name the same key.
    ASSERT_EQ(Open("SOFTWARE\\zarvelle\\VOCARYX\\", KEY_QUERY_VALUE, &hOther), ERROR_SUCCESS);
    EXPECT_EQ(Query(hOther, "tmpdir"), std::make_pair(REG_SZ, std::string("/tmp\0", 5)));
    EXPECT_EQ(Query(hOther, "PATH"), std::make_pair(REG_EXPAND_SZ, std::string("%HOME%/x\0", 9)));
    EXPECT_EQ(Query(hOther, "appendmode"), std::make_pair(REG_DWORD, std::string("\x04\x03\x02\x01", 4)));
    EXPECT_EQ(Query(hOther, "blob"), std::make_pair(REG_BINARY, binary));
    EXPECT_EQ(Query(hOther, "Empty"), std::make_pair(REG_BINARY, std::string()));

    // Replacing through another spelling keeps one value with the first name.
    ASSERT_EQ(SetText(h, "TMPDIR", "/var/tmp"), ERROR_SUCCESS);
    DWORD cValues = 0;
    ASSERT_EQ(RegQueryInfoKey(hOther, nullptr, nullptr, &cValues, nullptr, nullptr), ERROR_SUCCESS);
    // Still five: writing TMPDIR replaced TmpDir instead of adding a sixth value.
    EXPECT_EQ(cValues, 5u);
    char szName[32];
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        // cch goes in as the buffer size and comes back as the name's length without the NUL, and
        // emplace_back uses that length.
        DWORD cch = sizeof(szName);
        const LONG n = RegEnumValue(hOther, i, szName, &cch, nullptr, nullptr, nullptr);
        if (n == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(n, ERROR_SUCCESS);
        names.emplace_back(szName, cch);
    }
    // Names come back in sorted order and keep their first spelling, so TmpDir appears, not
    // TMPDIR.
    EXPECT_EQ(names, (std::vector<std::string>{"AppendMode", "Blob", "Empty", "Path", "TmpDir"}));
}

TEST_F(RegistryTest, EnumerationReportsSizesAndShortBuffers) {
    const HKEY h = Create(kKey);
    ASSERT_EQ(SetText(h, "LongerName", "0123456789"), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(h, "A", 7), ERROR_SUCCESS);
    DWORD cValues = 0, cchMaxName = 0, cbMaxData = 0;
    ASSERT_EQ(RegQueryInfoKey(h, nullptr, nullptr, &cValues, &cchMaxName, &cbMaxData), ERROR_SUCCESS);
    EXPECT_EQ(cValues, 2u);
    // "LongerName" has 10 characters; the NUL is not counted.
    EXPECT_EQ(cchMaxName, 10u);
    // Ten digits plus the stored NUL make 11 bytes.
    EXPECT_EQ(cbMaxData, 11u);

    char szName[16];
    BYTE data[16];
    DWORD cch = 10;  // no room for the NUL
    DWORD cb = sizeof(data);
    // Index 1 is LongerName because enumeration is in name order and "A" sorts first. Ten
    // characters need 11 places, so the name does not fit.
    EXPECT_EQ(RegEnumValue(h, 1, szName, &cch, nullptr, data, &cb), ERROR_MORE_DATA);
    cch = sizeof(szName);
    cb = 4;
    // Now the name fits, but 4 bytes cannot hold the data. The call fails and sets cb to the 11
    // bytes needed.
    EXPECT_EQ(RegEnumValue(h, 1, szName, &cch, nullptr, data, &cb), ERROR_MORE_DATA);
    EXPECT_EQ(cb, 11u);
    DWORD dwType = 0;
    cch = sizeof(szName);
    cb = sizeof(data);
    ASSERT_EQ(RegEnumValue(h, 1, szName, &cch, &dwType, data, &cb), ERROR_SUCCESS);
    EXPECT_STREQ(szName, "LongerName");
    // On success cch is the name's length without the NUL.
    EXPECT_EQ(cch, 10u);
    EXPECT_EQ(dwType, REG_SZ);
    EXPECT_EQ(cb, 11u);
    // Only indexes 0 and 1 exist.
    EXPECT_EQ(RegEnumValue(h, 2, szName, &cch, &dwType, data, &cb), ERROR_NO_MORE_ITEMS);
}

// Creating a key three levels down makes the missing levels on the way. The disposition tells a
// new key from an existing one, whatever the case of the path.
TEST_F(RegistryTest, SubKeysAreCreatedOnTheWayAndEnumerated) {
    DWORD dwDisposition = 0;
    HKEY h = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Zarvelle\\Vocaryx\\Sched_", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                             &dwDisposition),
              ERROR_SUCCESS);
    // Recorded by hand because this call does not go through Create.
    m_open.push_back(h);
    EXPECT_EQ(dwDisposition, REG_CREATED_NEW_KEY);
    Create("Software\\Zarvelle\\Vocaryx\\Log_");
    HKEY hAgain = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "software\\zarvelle\\vocaryx\\LOG_", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &hAgain, &dwDisposition),
              ERROR_SUCCESS);
    m_open.push_back(hAgain);
    EXPECT_EQ(dwDisposition, REG_OPENED_EXISTING_KEY);

    HKEY hParent = 0;
    ASSERT_EQ(Open(kKey, KEY_READ, &hParent), ERROR_SUCCESS);
    DWORD cSubKeys = 0;
    ASSERT_EQ(RegQueryInfoKey(hParent, &cSubKeys, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // Log_ and the LOG_ reopen are one key, so there are two subkeys.
    EXPECT_EQ(cSubKeys, 2u);
    char szName[16];
    DWORD cch = sizeof(szName);
    // Subkeys also enumerate in name order: Log_ before Sched_.
    ASSERT_EQ(RegEnumKeyEx(hParent, 0, szName, &cch), ERROR_SUCCESS);
    EXPECT_STREQ(szName, "Log_");
    cch = sizeof(szName);
    ASSERT_EQ(RegEnumKeyEx(hParent, 1, szName, &cch), ERROR_SUCCESS);
    EXPECT_STREQ(szName, "Sched_");
    EXPECT_EQ(RegEnumKeyEx(hParent, 2, szName, &cch), ERROR_NO_MORE_ITEMS);

    HKEY hChild = 0;
    // With hParent as the root, the path is relative to that key.
    ASSERT_EQ(Open("Sched_", KEY_QUERY_VALUE, &hChild, hParent), ERROR_SUCCESS);
    // A failed Open leaves m_open unchanged.
    EXPECT_EQ(Open("Nothing", KEY_QUERY_VALUE, &hChild, hParent), ERROR_FILE_NOT_FOUND);
}

// Each case makes its call in the initializer, and braced lists evaluate in order, so the write
// through hRead runs before hRead is closed twice in the last case.
TEST_F(RegistryTest, BadCallsGetTheirCodes) {
    const HKEY h = Create(kKey);
    HKEY hRead = 0;
    ASSERT_EQ(Open(kKey, KEY_QUERY_VALUE, &hRead), ERROR_SUCCESS);
    HKEY hIgnored = 0;
    struct Case {
        const char* pszWhat;
        LONG nGot;
        LONG nExpected;
    } cases[] = {
        {"set through a read-only handle", SetDword(hRead, "A", 1), ERROR_ACCESS_DENIED},
        {"delete a missing value", RegDeleteValue(h, "Missing"), ERROR_FILE_NOT_FOUND},
        {"empty part in a key path", RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\\\Zarvelle", 0, KEY_READ, &hIgnored),
         ERROR_INVALID_NAME},
        {"leading backslash", RegOpenKeyEx(HKEY_CURRENT_USER, "\\Software", 0, KEY_READ, &hIgnored), ERROR_INVALID_NAME},
        {"unknown handle", SetDword(0x4242, "A", 1), ERROR_INVALID_HANDLE},
        {"root without a database", SetDword(HKEY_CLASSES_ROOT, "A", 1), ERROR_INVALID_HANDLE},
        {"close twice", (RegCloseKey(hRead), RegCloseKey(hRead)), ERROR_INVALID_HANDLE},
    };
    // hRead was closed inside the table, so it is taken off the list the destructor closes.
    m_open.erase(std::find(m_open.begin(), m_open.end(), hRead));
    for (const Case& c : cases) EXPECT_EQ(c.nGot, c.nExpected) << c.pszWhat;
}

// After an injected failure, the stored value must be as it was before the call.
TEST_F(RegistryTest, InjectedFaultFailsTheCallAndChangesNothing) {
    const HKEY h = Create(kKey);
    ASSERT_EQ(SetDword(h, "LastNumb", 5), ERROR_SUCCESS);
    platform::InjectFault("RegSetValueEx", ERROR_DISK_FULL);
    EXPECT_EQ(SetDword(h, "LastNumb", 6), ERROR_DISK_FULL);
    // The old 5, four bytes low first, is still stored.
    EXPECT_EQ(Query(h, "LastNumb").second, std::string("\x05\0\0\0", 4));
    platform::InjectFault("RegCreateKeyEx", ERROR_ACCESS_DENIED);
    HKEY hNew = 0;
    // The call is expected to fail, so hNew is not recorded.
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Other", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hNew, nullptr),
              ERROR_ACCESS_DENIED);
}

// A file that is not one of these databases makes opens, creates and writes fail with ERROR_BADDB.
// Its bytes stay untouched, and RegLastFailureDetail gives the path and a reason.
TEST_F(RegistryTest, DamagedOrForeignDatabaseIsReportedWithPathAndLeftAlone) {
    const std::string path = RegDatabasePath(HKEY_CURRENT_USER);
    struct Case {
        const char* pszWhat;
        std::string bytes;
        const char* pszReason;
    };
    // Filler bytes that cannot be read as a database at all.
    std::vector<Case> cases = {{"garbage", std::string(4096, 'x'), "not a database"}};
    {
        // A sound SQLite file with tables that is not marked as ours: one of
        // our own with its application id (header offset 68) cleared.
        const HKEY h = Create(kKey);
        ASSERT_EQ(SetDword(h, "A", 1), ERROR_SUCCESS);
        RegCloseKey(h);
        // h was closed just above, so the list is emptied to keep the destructor from closing it
        // again.
        m_open.clear();
        std::string bytes = vxtest::ReadFileBytes(path);
        // The file must reach past offset 72 for the 4-byte field at 68 to exist.
        ASSERT_GT(bytes.size(), 72u);
        bytes.replace(68, 4, std::string(4, '\0'));
        cases.push_back({"foreign", bytes, "not a Vocaryx registry database"});
    }
    for (const Case& c : cases) {
        // Each case overwrites the database with its bytes before the attempts.
        vxtest::WriteFileBytes(path, c.bytes);
        HKEY h = 0;
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &h), ERROR_BADDB) << c.pszWhat;
        // The detail gives the database path followed by a colon and a space.
        EXPECT_NE(RegLastFailureDetail().find(path + ": "), std::string::npos) << RegLastFailureDetail();
        EXPECT_NE(RegLastFailureDetail().find(c.pszReason), std::string::npos) << RegLastFailureDetail();
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), ERROR_BADDB);
        // A write straight to the root handle, with no key opened first, meets the same check.
        EXPECT_EQ(SetDword(HKEY_CURRENT_USER, "A", 1), ERROR_BADDB);
        // None of the failed calls may rewrite or reinitialise the file.
        EXPECT_EQ(vxtest::ReadFileBytes(path), c.bytes) << c.pszWhat << " was changed";
    }
    // A successful call clears the detail.
    std::filesystem::remove(path);
    // With the file removed, Create starts a new database and succeeds.
    Create(kKey);
    EXPECT_EQ(RegLastFailureDetail(), "");
}

// A database file the user cannot write still opens with write access and can be read. A write
// then fails with ERROR_ACCESS_DENIED and leaves the value unchanged.
TEST_F(RegistryTest, ReadOnlyDatabaseReadsButRefusesWrites) {
    const HKEY h = Create(kKey);
    ASSERT_EQ(SetDword(h, "A", 1), ERROR_SUCCESS);
    RegCloseKey(h);
    // h was closed above, so the list is emptied.
    m_open.clear();
    const std::string path = RegDatabasePath(HKEY_CURRENT_USER);
    const std::string home = m_dir.File("home");
    // Gives owner access back to home when the test leaves, including through an early ASSERT
    // return.
    struct RestoreMode {
        std::string folder;
        ~RestoreMode() { ::chmod(folder.c_str(), 0700); }
    } restore{home};
    // Root may write anything: the checks then run on a thread that has
    // given up root for an ordinary user who owns the files (the raw call
    // changes the calling thread's credentials only).
    const bool bRoot = ::geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    if (bRoot) {
        // The database's files are the user's: its write-ahead log too.
        for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
            if (std::filesystem::exists(file)) {
                ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0) << file;
            }
        }
        ASSERT_EQ(::chown(home.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chmod(m_dir.Path().c_str(), 0711), 0);  // so the user can pass through
    }
    ASSERT_EQ(::chmod(path.c_str(), 0400), 0);
    // Read and search only, so nothing new can be created in home.
    ASSERT_EQ(::chmod(home.c_str(), 0500), 0);
    std::thread([&] {
        if (bRoot) {
            // All three user ids are set, so root cannot be regained on this thread.
            ASSERT_EQ(::syscall(SYS_setresuid, kNobody, kNobody, kNobody), 0);
        }
        HKEY hRw = 0;
        // Asking for write access is allowed; only the write itself is refused.
        ASSERT_EQ(Open(kKey, KEY_QUERY_VALUE | KEY_SET_VALUE, &hRw), ERROR_SUCCESS);
        EXPECT_EQ(Query(hRw, "A").first, REG_DWORD);
        EXPECT_EQ(SetDword(hRw, "A", 2), ERROR_ACCESS_DENIED);
        // Still 1, four bytes low first.
        EXPECT_EQ(Query(hRw, "A").second, std::string("\x01\0\0\0", 4));
        // hRw stays open and is dropped from the list, so the destructor does not close it.
        m_open.clear();
    }).join();
}

// Values under the machine root are not visible from the user root, and the machine root gets its
// own file.
TEST_F(RegistryTest, MachineRootIsASeparateDatabase) {
    const HKEY hUser = Create(kKey);
    const HKEY hMachine = Create(kKey, HKEY_LOCAL_MACHINE);
    ASSERT_EQ(SetText(hMachine, "RMPFileName", "trace.txt"), ERROR_SUCCESS);
    EXPECT_EQ(Query(hUser, "RMPFileName").second, "<err 2>");
    EXPECT_TRUE(std::filesystem::exists(m_dir.File("home/machine.db")));
}

// A writer killed at any moment leaves either the old or the new value and a
// usable database.
TEST_F(RegistryTest, KilledWriterLeavesOldOrNewValue) {
    const std::string a(3000, 'a');
    const std::string b(3000, 'b');
    {
        const HKEY h = Create(kKey);
        ASSERT_EQ(SetText(h, "V", a), ERROR_SUCCESS);
    }
    // Five rounds with delays of 20, 27, 34, 41 and 48 ms, so the kill lands at different points
    // in the writing.
    for (int nRound = 0; nRound < 5; ++nRound) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child opens its own handle and rewrites V without end, alternating b and a, until it
        // is killed. It exits with 1 if the open fails.
        if (pid == 0) {
            HKEY h = 0;
            if (RegOpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_SET_VALUE, &h) != ERROR_SUCCESS) ::_exit(1);
            for (int i = 0;; ++i) SetText(h, "V", i % 2 == 0 ? b : a);
        }
        ::usleep(20000 + 7000 * nRound);
        ::kill(pid, SIGKILL);
        int nStatus = 0;
        ::waitpid(pid, &nStatus, 0);
        HKEY h = 0;
        // The database must still open after the kill.
        ASSERT_EQ(Open(kKey, KEY_QUERY_VALUE, &h), ERROR_SUCCESS);
        const std::string value = Query(h, "V").second;
        // SetText stores the trailing NUL, so a whole value is 3001 bytes. Anything else is a
        // partial write.
        EXPECT_TRUE(value == a + '\0' || value == b + '\0') << value.substr(0, 20);
    }
}

// Changes inside a transaction reach the database only with the commit; a
// rollback, or a failure inside it, leaves the database as it was.
TEST_F(RegistryTest, TransactionCommitsWholeOrNothing) {
    ASSERT_EQ(SetText(Create(kKey), "Kept", "old"), ERROR_SUCCESS);
    // Rolls back in the first pass and commits in the second. Both passes start from the same
    // state, since the rollback leaves nothing behind.
    for (const bool bCommit : {false, true}) {
        ASSERT_EQ(RegBeginTransaction(HKEY_CURRENT_USER), ERROR_SUCCESS);
        // Only one transaction per root at a time.
        EXPECT_EQ(RegBeginTransaction(HKEY_CURRENT_USER), static_cast<LONG>(ERROR_BUSY));
        const HKEY hNew = Create("Software\\Zarvelle\\Vocaryx\\Sched_");
        EXPECT_EQ(SetText(hNew, "A", "a"), ERROR_SUCCESS);
        EXPECT_EQ(SetText(Create(kKey), "Kept", "new"), ERROR_SUCCESS);
        HKEY hBad = 0;
        // The failed create inside the transaction does not end it: in the commit pass, the other
        // changes still land.
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\\\X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hBad, nullptr),
                  static_cast<LONG>(ERROR_INVALID_NAME));
        // std::string("a", 2) includes the NUL.
        EXPECT_EQ(Query(hNew, "A").second, std::string("a", 2)) << "the transaction sees its own changes";
        // Another thread has a connection of its own and sees the old state.
        std::string seen;
        std::thread([&] {
            HKEY h = 0;
            if (RegOpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &h) == ERROR_SUCCESS) {
                seen = Query(h, "Kept").second;
                RegCloseKey(h);
            }
        }).join();
        // Four bytes: "old" and its NUL.
        EXPECT_EQ(seen, std::string("old", 4));
        EXPECT_EQ(bCommit ? RegCommitTransaction(HKEY_CURRENT_USER) : RegRollbackTransaction(HKEY_CURRENT_USER), ERROR_SUCCESS);
        HKEY h = 0;
        ASSERT_EQ(Open(kKey, KEY_QUERY_VALUE, &h), ERROR_SUCCESS);
        EXPECT_EQ(Query(h, "Kept").second, std::string(bCommit ? "new" : "old", 4));
        // The rollback removes the key that the transaction created.
        EXPECT_EQ(Open("Software\\Zarvelle\\Vocaryx\\Sched_", KEY_QUERY_VALUE, &h), bCommit ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    }
    // With no transaction open, both calls fail.
    EXPECT_EQ(RegCommitTransaction(HKEY_CURRENT_USER), static_cast<LONG>(ERROR_INVALID_FUNCTION));
    EXPECT_EQ(RegRollbackTransaction(HKEY_CURRENT_USER), static_cast<LONG>(ERROR_INVALID_FUNCTION));
}
