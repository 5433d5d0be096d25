/*
 * Drives CRegCache against the test registry with hooks in place. Message boxes and log entries
 * are collected into one list of reports, and each report records whether the registry semaphore
 * was free at that moment. Platform fault injection makes chosen registry calls fail. The tests
 * cover what a flush writes or leaves alone, lookup and iteration order, how failed opens, reads,
 * creates and sets are reported, and when a cache opened in KeepLock mode takes the semaphore and
 * gives it back. The tests here expect each report to come only after the semaphore is free.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/base/ErrorCodes.h"
#include "platform/base/FaultInjection.h"
#include "platform/loop/MessageBox.h"
#include "platform/registry/Registry.h"
#include "platform/named/Semaphore.h"
#include "settings/RegCache.h"
#include "settings/RegistryLock.h"
#include "shell/CmdLine.h"
#include "contract/ObjectNames.h"
#include "shell/Reporter.h"
#include "tests/settings/RegTestValues.h"
#include "tests/support/TempDir.h"

namespace {

using vxtest::RegRow;

// Key used by most tests here. kKeyText is the same key with its root, spelled as it appears
// inside report texts.
constexpr const char* kKey = "Software\\Zarvelle\\Vocaryx";
constexpr const char* kKeyText = "HKEY_CURRENT_USER\\Software\\Zarvelle\\Vocaryx";

// Records every report together with whether the registry semaphore was free
// at that moment, tested through a handle of its own (two handles of one
// semaphore exclude each other even within a process).
class LockProbe {
public:
    // Opens a separate handle on the semaphore named from kRegistrySemaphoreLabel, so probing
    // never goes through the cache's own handle.
    LockProbe() : m_hProbe(CreateSemaphore(1, 1, MakeObjectName(kRegistrySemaphoreLabel).c_str())) {}
    ~LockProbe() { CloseHandle(m_hProbe); }
    LockProbe(const LockProbe&) = delete;
    LockProbe& operator=(const LockProbe&) = delete;

    bool IsFree() const {
        // A zero timeout makes this a test, not a wait; failure means some holder, such as a cache
        // in KeepLock mode, has the semaphore.
        if (WaitForSingleObject(m_hProbe, 0) != WAIT_OBJECT_0) return false;
        // The count taken by the successful test is given straight back, so probing leaves the
        // semaphore as it was.
        ReleaseSemaphore(m_hProbe, 1, nullptr);
        return true;
    }

private:
    HANDLE m_hProbe;
};

struct Report {
    std::string text;
    // Taken at the moment of the report, which shows whether the report was made before or after
    // the cache let go of the lock.
    bool bLockFree;
    bool bLogged;  // a log entry, not a box
};

class RecordingBoxes final : public IMessageBoxHost {
public:
    RecordingBoxes(const LockProbe& probe, std::vector<Report>& reports) : m_probe(probe), m_reports(reports) {}
    int Show(const std::string& text, UINT) override {
        // Collected into the same list as log entries, so tests check the order of reports across
        // both paths.
        m_reports.push_back(Report{text, m_probe.IsFree(), false});
        return IDOK;
    }

private:
    const LockProbe& m_probe;
    std::vector<Report>& m_reports;
};

// A log that, like the real one, would need the registry semaphore.
class RecordingLog final : public ILogWriter {
public:
    RecordingLog(const LockProbe& probe, std::vector<Report>& reports) : m_probe(probe), m_reports(reports) {}
    bool AppendLogEntry(const std::string& text, char, DWORD) override {
        // Returns true as if the entry had been written, so the caller sees no log failure.
        m_reports.push_back(Report{text, m_probe.IsFree(), true});
        return true;
    }

private:
    const LockProbe& m_probe;
    std::vector<Report>& m_reports;
};

class RegCacheTest : public testing::Test {
protected:
    // Hooks are installed for every test and removed in the destructor, so none of them outlives
    // the fixture members it refers to.
    RegCacheTest() {
        InstallMessageBoxHost(&m_boxes);
        InstallLogWriter(&m_log);
        InstallJobContext(&m_app);
    }
    ~RegCacheTest() override {
        InstallMessageBoxHost(nullptr);
        InstallLogWriter(nullptr);
        InstallJobContext(nullptr);
    }
    // Puts the job context into mode 1 with job 3. With this set, a failed create or a failed read
    // under KeepLock is reported as a log entry, while a failed open is still shown in a box.
    void RunJob() {
        m_app.nMode = 1;
        m_app.nJob = 3;
    }

    vxtest::TempDir m_dir;
    platform::ScopedFaults m_faults;
    // m_probe and m_reports are declared before m_boxes and m_log, which hold references to them,
    // so they are built first and destroyed last.
    LockProbe m_probe;
    std::vector<Report> m_reports;
    RecordingBoxes m_boxes{m_probe, m_reports};
    RecordingLog m_log{m_probe, m_reports};
    JobContext m_app;
};

// Walks the whole cache with Rewind and Next and joins the names with ';', so a test can compare
// order and which entries are live in one string. It moves the cache's cursor, so it must not be
// called during another iteration.
std::string Names(CRegCache& cache) {
    std::string names;
    cache.Rewind();
    while (const RegValue* pValue = cache.Next()) names += *pValue->pName + ";";
    return names;
}

}  // namespace

// Each row: the key as it is in the registry, what is done to a cache opened
// on it, and the key afterwards. Rows marked bNothingWritten flush with every
// registry write set to fail, so any write would show as a report.
TEST_F(RegCacheTest, ChangesReachTheRegistryAsWritten) {
    struct Case {
        const char* pszWhat;
        std::vector<RegRow> before;
        std::function<void(CRegCache&)> change;
        std::vector<RegRow> after;
        // When set, the flush runs with every registry write call forced to fail, and the cache
        // must also report no pending changes before it.
        bool bNothingWritten;
    };
    const std::vector<Case> cases = {
        {"missing key, no changes: the key is not created", {}, [](CRegCache&) {}, {}, true},
        {"new values of each kind",
         {},
         [](CRegCache& c) {
             c.Set("TmpDir", REG_SZ, 0, "/tmp");
             c.Set("Path", REG_EXPAND_SZ, 0, "%HOME%");
             c.Set("AppendMode", REG_DWORD, 2, "");
         },
         {vxtest::Dword("AppendMode", 2), vxtest::Text("Path", "%HOME%", REG_EXPAND_SZ), vxtest::Text("TmpDir", "/tmp")},
         false},
        {"set to the value it has: nothing written",
         {vxtest::Text("A", "x"), vxtest::Dword("N", 5)},
         [](CRegCache& c) {
             c.Set("A", REG_SZ, 0, "x");
             // A DWORD is compared by its number only, so the text "ignored" does not count and
             // nothing becomes pending.
             c.Set("N", REG_DWORD, 5, "ignored");
         },
         {vxtest::Text("A", "x"), vxtest::Dword("N", 5)},
         true},
        {"set then delete a new name: nothing written",
         {vxtest::Text("A", "x")},
         [](CRegCache& c) {
             c.Set("B", REG_SZ, 0, "y");
             // A name that exists only in the cache and is then deleted vanishes entirely, leaving
             // nothing to write.
             c.Delete("B");
         },
         {vxtest::Text("A", "x")},
         true},
        {"delete then set the same name: the new value",
         {vxtest::Text("A", "x")},
         [](CRegCache& c) {
             c.Delete("A");
             c.Set("A", REG_DWORD, 9, "");
         },
         {vxtest::Dword("A", 9)},
         false},
        {"delete removes only that value",
         {vxtest::Text("A", "x"), vxtest::Text("B", "y")},
         [](CRegCache& c) { c.Delete("A"); },
         {vxtest::Text("B", "y")},
         false},
        {"a changed kind is written with the new kind",
         {vxtest::Text("SysSounds", "1")},
         [](CRegCache& c) { c.Set("SysSounds", REG_DWORD, 0, ""); },
         {vxtest::Dword("SysSounds", 0)},
         false},
        {"binary value is left untouched by a flush of others",
         {vxtest::Binary("Blob", std::string("\x01\x02\x03", 3)), vxtest::Text("A", "x")},
         [](CRegCache& c) { c.Set("A", REG_SZ, 0, "changed"); },
         {vxtest::Text("A", "changed"), vxtest::Binary("Blob", std::string("\x01\x02\x03", 3))},
         false},
        {"names differing in case are two entries but one value",
         {},
         [](CRegCache& c) {
             c.Set("abc", REG_SZ, 0, "lower");
             // The cache keeps two entries and flushes them in byte order: "ABC" is written first
             // with "upper", then "abc" overwrites its data with "lower". The registry matches
             // names without case, so one value stays, with the spelling it was created with.
             c.Set("ABC", REG_SZ, 0, "upper");
             EXPECT_EQ(Names(c), "ABC;abc;");
         },
         {vxtest::Text("ABC", "lower")},
         false},
        {"discarded changes are not written",
         {vxtest::Text("A", "x")},
         [](CRegCache& c) {
             c.Set("A", REG_SZ, 0, "y");
             c.Set("B", REG_SZ, 0, "z");
             c.Delete("A");
             // Drops sets and deletes alike: A returns to "x" and B disappears.
             c.DiscardChanges();
             EXPECT_EQ(Names(c), "A;");
         },
         {vxtest::Text("A", "x")},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // Each case starts from its own key contents, so the cases do not depend on one another.
        vxtest::ResetKey(HKEY_CURRENT_USER, kKey, c.before);
        CRegCache cache;
        cache.Open(HKEY_CURRENT_USER, kKey, FALSE, FALSE);
        c.change(cache);
        if (c.bNothingWritten) {
            EXPECT_FALSE(cache.HasChanges());
            // Injected only after HasChanges is checked, so the three failing calls catch any
            // write the flush might still try.
            platform::InjectFault("RegCreateKeyEx", ERROR_ACCESS_DENIED, platform::FaultMode::Always);
            platform::InjectFault("RegSetValueEx", ERROR_ACCESS_DENIED, platform::FaultMode::Always);
            platform::InjectFault("RegDeleteValue", ERROR_ACCESS_DENIED, platform::FaultMode::Always);
        }
        cache.Flush();
        // Cleared before the checks, so a fault left from one case cannot reach the next.
        platform::ClearFaults();
        // gtest builds the message only when the expectation fails, which is when the list is not
        // empty, so front() is never called on an empty vector.
        EXPECT_TRUE(m_reports.empty()) << m_reports.front().text;
        EXPECT_FALSE(cache.TakeError());
        EXPECT_FALSE(cache.HasChanges());
        // A case that starts and ends with no values must not leave the key behind.
        if (c.before.empty() && c.after.empty()) {
            EXPECT_FALSE(vxtest::KeyExists(HKEY_CURRENT_USER, kKey));
        } else {
            EXPECT_EQ(vxtest::ReadKey(HKEY_CURRENT_USER, kKey), c.after);
        }
        // Emptied so the next case starts with no reports.
        m_reports.clear();
    }
}

TEST_F(RegCacheTest, ReadsEveryKindAndIteratesInByteOrder) {
    vxtest::ResetKey(HKEY_CURRENT_USER, kKey,
                     {vxtest::Text("b", "text"), vxtest::Dword("D", 0xDEADBEEF), vxtest::Text("a", "%X%", REG_EXPAND_SZ),
                      vxtest::Binary("Z", "\x07\x08"), vxtest::Binary("Short", "\x05")});
    CRegCache cache;
    cache.Open(HKEY_CURRENT_USER, kKey, FALSE, FALSE);
    EXPECT_EQ(cache.RootText(), "HKEY_CURRENT_USER\\");
    // Byte order puts every uppercase name before every lowercase one: "D", "Short", "Z", then
    // "a", "b".
    EXPECT_EQ(Names(cache), "D;Short;Z;a;b;");

    RegValue value;
    ASSERT_NE(cache.Get("D", &value), nullptr);
    EXPECT_EQ(value.nType, REG_DWORD);
    EXPECT_EQ(value.dwValue, 0xDEADBEEFu);
    ASSERT_NE(cache.Get("Z", &value), nullptr);
    EXPECT_EQ(value.nType, REG_BINARY);
    // The dwValue of 0xDEADBEEF is left over from the earlier Get of "D". Reading a binary value
    // writes only its kind, not dwValue.
    EXPECT_EQ(value.dwValue, 0xDEADBEEFu) << "no data is copied for other kinds";
    ASSERT_NE(cache.Get("a", &value), nullptr);
    EXPECT_EQ(value.nType, REG_EXPAND_SZ);
    EXPECT_EQ(value.strText, "%X%");
    EXPECT_EQ(*value.pName, "a");
    EXPECT_EQ(cache.Get("c", &value), nullptr);
    // The registry matches names without case, but a lookup in the cache must match the case
    // exactly.
    EXPECT_EQ(cache.Get("A"), nullptr) << "the cache itself compares with case";
}

TEST_F(RegCacheTest, GetKeepsThePresetWhenAbsentOrOfAnotherKind) {
    vxtest::ResetKey(HKEY_CURRENT_USER, kKey, {vxtest::Text("Text", "abc")});
    CRegCache cache;
    cache.Open(HKEY_CURRENT_USER, kKey, FALSE, FALSE);
    RegValue value;
    value.dwValue = 7;
    EXPECT_EQ(cache.Get("Missing", &value), nullptr);
    // A missing name leaves every field of the passed value as it was.
    EXPECT_EQ(value.dwValue, 7u);
    ASSERT_NE(cache.Get("Text", &value), nullptr);
    // A text value fills strText and leaves the preset dwValue of 7 alone.
    EXPECT_EQ(value.dwValue, 7u);
    EXPECT_EQ(value.strText, "abc");
}

TEST_F(RegCacheTest, LookupsInAnyOrderAndDeletesDuringIteration) {
    CRegCache cache;
    cache.Open(HKEY_CURRENT_USER, kKey, FALSE, FALSE);
    // Added in scrambled order, but Names shows them sorted, so the cache orders its entries
    // whatever the order of insertion.
    for (const char* psz : {"m", "c", "x", "a", "q", "e"}) cache.Set(psz, REG_SZ, 0, psz);
    EXPECT_EQ(Names(cache), "a;c;e;m;q;x;");
    // "a" comes twice, to show that a lookup does not move or consume the entry.
    for (const char* psz : {"x", "a", "m", "e", "c", "q", "a"}) {
        const RegValue* pValue = cache.Get(psz);
        ASSERT_NE(pValue, nullptr) << psz;
        EXPECT_EQ(pValue->strText, psz);
    }
    // Delete every other entry while iterating.
    cache.Rewind();
    bool bDelete = true;
    std::string seen;
    while (const RegValue* pValue = cache.Next()) {
        seen += *pValue->pName;
        // The entry just returned is deleted while the walk goes on: all six names are still seen,
        // and a, e and q are gone afterwards.
        if (bDelete) cache.Delete(*pValue->pName);
        bDelete = !bDelete;
    }
    EXPECT_EQ(seen, "acemqx");
    EXPECT_EQ(Names(cache), "c;m;x;");
    // A deleted name set again comes back as one live entry.
    cache.Set("e", REG_DWORD, 1, "");
    EXPECT_EQ(Names(cache), "c;e;m;x;");
    cache.Flush();
    EXPECT_EQ(vxtest::ReadKey(HKEY_CURRENT_USER, kKey),
              (std::vector<RegRow>{vxtest::Text("c", "c"), vxtest::Dword("e", 1), vxtest::Text("m", "m"), vxtest::Text("x", "x")}));
}

TEST_F(RegCacheTest, ChangedValueIsReturnedUntilFlushedAndSurvivesReload) {
    vxtest::ResetKey(HKEY_CURRENT_USER, kKey, {vxtest::Dword("N", 1)});
    CRegCache cache;
    cache.Open(HKEY_CURRENT_USER, kKey, FALSE, FALSE);
    cache.Set("N", REG_DWORD, 2, "");
    EXPECT_EQ(cache.Get("N")->dwValue, 2u);
    // Set changes only the cache, and the registry still holds 1 until a flush.
    EXPECT_EQ(vxtest::ReadKey(HKEY_CURRENT_USER, kKey), std::vector<RegRow>{vxtest::Dword("N", 1)});
    // Rereads the registry, so the pending 2 is lost and Get gives 1.
    cache.Reload();
    EXPECT_EQ(cache.Get("N")->dwValue, 1u) << "Reload drops unwritten changes";
    cache.Set("N", REG_DWORD, 3, "");
    cache.Flush();
    // A second cache opened afterwards reads the flushed 3, which shows the flush reached the
    // registry.
    CRegCache other;
    other.Open(HKEY_CURRENT_USER, kKey, FALSE, FALSE);
    EXPECT_EQ(other.Get("N")->dwValue, 3u);
}

TEST_F(RegCacheTest, FailedSetIsReportedAfterReleaseAndTheCacheKeepsTheValue) {
    vxtest::ResetKey(HKEY_CURRENT_USER, kKey, {vxtest::Dword("A", 1), vxtest::Dword("B", 1), vxtest::Dword("C", 1)});
    CRegCache cache;
    // Opened in KeepLock mode, so the flush also has to give the semaphore back.
    cache.Open(HKEY_CURRENT_USER, kKey, FALSE, TRUE);
    for (const char* psz : {"A", "B", "C"}) cache.Set(psz, REG_DWORD, 2, "");
    // B and C fail, A goes through.
    platform::InjectFault("RegSetValueEx", ERROR_DISK_FULL, platform::FaultMode::Always, 1);
    cache.Flush();
    // Two reports, one per failed name, in byte order B then C. Both are made with the semaphore
    // already free.
    ASSERT_EQ(m_reports.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string name = i == 0 ? "B" : "C";
        EXPECT_EQ(m_reports[i].text, "Unexpected error 112 in the \"RegSetValueEx(" + std::string(kKeyText) + "," + name +
                                         ")\" function (" + FormatMessage(ERROR_DISK_FULL) + ")");
        EXPECT_TRUE(m_reports[i].bLockFree);
    }
    EXPECT_FALSE(cache.IsLockHeld());
    EXPECT_TRUE(cache.TakeError());
    // TakeError returns the error flag once and clears it, so the second call gives false.
    EXPECT_FALSE(cache.TakeError());
    EXPECT_FALSE(cache.HasChanges()) << "a failed value is no longer marked changed";
    // The cache now disagrees with the registry: it holds 2 for B and C, while the registry still
    // holds 1.
    EXPECT_EQ(cache.Get("C")->dwValue, 2u) << "the cache keeps the new value";
    EXPECT_EQ(vxtest::ReadKey(HKEY_CURRENT_USER, kKey),
              (std::vector<RegRow>{vxtest::Dword("A", 2), vxtest::Dword("B", 1), vxtest::Dword("C", 1)}));
}

TEST_F(RegCacheTest, FailedCreateKeepsEveryChangePendingForTheNextFlush) {
    RunJob();  // a report may become a log entry, which needs the semaphore
    CRegCache cache;
    cache.Open(HKEY_CURRENT_USER, kKey, FALSE, TRUE);
    cache.Set("LastNumb", REG_DWORD, 1, "");
    // No mode is given here, and only the first RegCreateKeyEx fails, as the second flush below
    // succeeds.
    platform::InjectFault("RegCreateKeyEx", ERROR_ACCESS_DENIED);
    cache.Flush();
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_EQ(m_reports[0].text, "Unexpected error 5 in the \"RegCreateKeyEx(" + std::string(kKeyText) + ")\" function (" +
                                     FormatMessage(ERROR_ACCESS_DENIED) + ")");
    EXPECT_TRUE(m_reports[0].bLogged);
    EXPECT_TRUE(m_reports[0].bLockFree);
    EXPECT_TRUE(cache.TakeError());
    // When the key cannot be created, nothing is written, and the change stays pending for the
    // next flush.
    EXPECT_TRUE(cache.HasChanges());
    EXPECT_FALSE(vxtest::KeyExists(HKEY_CURRENT_USER, kKey));
    cache.Flush();
    // The second flush succeeds and adds no report.
    EXPECT_EQ(m_reports.size(), 1u);
    EXPECT_EQ(vxtest::ReadKey(HKEY_CURRENT_USER, kKey), std::vector<RegRow>{vxtest::Dword("LastNumb", 1)});
}

TEST_F(RegCacheTest, KeepLockHoldsTheSemaphoreFromReadToWriteBack) {
    struct Case {
        const char* pszWhat;
        std::function<void(CRegCache&)> end;
    };
    const Case cases[] = {
        {"Flush with changes", [](CRegCache& c) { c.Set("N", REG_DWORD, 1, ""), c.Flush(); }},
        {"Flush without changes", [](CRegCache& c) { c.Flush(); }},
        {"DiscardChanges", [](CRegCache& c) { c.DiscardChanges(); }},
        {"ReportBadValue", [](CRegCache& c) { c.ReportBadValue("N"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        CRegCache cache;
        cache.Open(HKEY_CURRENT_USER, kKey, TRUE, TRUE);
        // In KeepLock mode the semaphore is held from Open on, as the probe confirms.
        EXPECT_TRUE(cache.IsLockHeld());
        EXPECT_FALSE(m_probe.IsFree());
        cache.Reload();  // already held: does not wait again
        c.end(cache);
        // All four endings give the semaphore back: a flush with or without changes, a discard,
        // and a bad-value report.
        EXPECT_FALSE(cache.IsLockHeld());
        EXPECT_TRUE(m_probe.IsFree());
    }
    {
        CRegCache cache;
        cache.Open(HKEY_CURRENT_USER, kKey, FALSE, TRUE);
    }
    // A KeepLock cache destroyed without any ending call must still free the semaphore.
    EXPECT_TRUE(m_probe.IsFree()) << "destruction releases";
    CRegCache cache;
    cache.Open(HKEY_CURRENT_USER, kKey, FALSE, FALSE);
    // Without KeepLock, Open does not leave the semaphore held.
    EXPECT_FALSE(cache.IsLockHeld());
    EXPECT_TRUE(m_probe.IsFree());
}

TEST_F(RegCacheTest, ReadFailureWithKeepLockIsReportedOnlyOnceTheLockIsGiven) {
    vxtest::ResetKey(HKEY_CURRENT_USER, kKey, {vxtest::Dword("N", 1)});
    RunJob();
    CRegCache cache;
    platform::InjectFault("RegEnumValue", ERROR_NOT_ENOUGH_MEMORY);
    // The read fails inside Open while the lock is held, so its report is held back, and nothing
    // is reported yet.
    cache.Open(HKEY_CURRENT_USER, kKey, FALSE, TRUE);
    EXPECT_TRUE(m_reports.empty());
    // The failed read left the cache without the value.
    EXPECT_EQ(cache.Get("N"), nullptr);
    // Gives up the lock, and then both reports come out in order: first the deferred read error,
    // then the bad value. Both are log entries, and both see the semaphore free.
    cache.ReportBadValue("N");
    ASSERT_EQ(m_reports.size(), 2u);
    EXPECT_EQ(m_reports[0].text, "Unexpected error 8 in the \"RegEnumValue(" + std::string(kKeyText) + ")\" function (" +
                                     FormatMessage(ERROR_NOT_ENOUGH_MEMORY) + ")");
    EXPECT_EQ(m_reports[1].text, "Invalid registry value format: key \"" + std::string(kKeyText) + "\", value \"N\"");
    for (const Report& report : m_reports) {
        EXPECT_TRUE(report.bLockFree);
        EXPECT_TRUE(report.bLogged);
    }
    EXPECT_TRUE(cache.TakeError());
}

TEST_F(RegCacheTest, ReportByBoxNeverWritesTheLog) {
    RunJob();
    CRegCache cache;
    platform::InjectFault("RegOpenKeyEx", ERROR_ACCESS_DENIED);
    // A failed open goes to a box even with a job running, so this report never needs the
    // semaphore that a log entry would.
    cache.Open(HKEY_CURRENT_USER, kKey, TRUE, FALSE);
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_FALSE(m_reports[0].bLogged);
    EXPECT_EQ(m_reports[0].text, "Unexpected error 5 in the \"RegOpenKeyEx(" + std::string(kKeyText) + ")\" function (" +
                                     FormatMessage(ERROR_ACCESS_DENIED) + ")");
}

TEST_F(RegCacheTest, DamagedDatabaseIsNamedInTheReportAndKeptAsItIs) {
    const std::string path = RegDatabasePath(HKEY_CURRENT_USER);
    // 2048 copies of one byte, which the registry cannot read as a database.
    const std::string garbage(2048, '\x5a');
    vxtest::WriteFileBytes(path, garbage);
    CRegCache cache;
    cache.Open(HKEY_CURRENT_USER, kKey, FALSE, FALSE);
    cache.Set("A", REG_SZ, 0, "x");
    cache.Flush();
    // One report comes from the open in Open and one from the key create in Flush. Each names the
    // database path and the reason it cannot be used.
    ASSERT_EQ(m_reports.size(), 2u);
    EXPECT_NE(m_reports[0].text.find("RegOpenKeyEx(" + std::string(kKeyText) + ")"), std::string::npos);
    EXPECT_NE(m_reports[1].text.find("RegCreateKeyEx(" + std::string(kKeyText) + ")"), std::string::npos);
    for (const Report& report : m_reports) {
        EXPECT_NE(report.text.find(path + ": file is not a database"), std::string::npos) << report.text;
    }
    // The damaged file is left byte for byte as it was, not replaced or reset.
    EXPECT_EQ(vxtest::ReadFileBytes(path), garbage);
    EXPECT_TRUE(cache.HasChanges()) << "the change waits for a usable database";
}

TEST_F(RegCacheTest, OtherRootTextsAndAFailedRootAreReported) {
    EXPECT_EQ(RegRootText(HKEY_LOCAL_MACHINE), "HKEY_LOCAL_MACHINE\\");
    EXPECT_EQ(RegRootText(HKEY_DYN_DATA), "HKEY_DYN_DATA\\");
    // A root value that matches no known root is shown as "?\".
    EXPECT_EQ(RegRootText(0x1234), "?\\");
    CRegCache cache;
    // The failed open of this root produces exactly one report.
    cache.Open(HKEY_USERS, "X", FALSE, FALSE);  // no database behind this root
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_NE(m_reports[0].text.find("RegOpenKeyEx(HKEY_USERS\\X)"), std::string::npos);
}
