/*
 * Tests CLogController, which lists the log entries kept as values under kLogKey in the current
 * user's registry. Entries are written with AppendLogEntry, and values the controller cannot read
 * are planted with Put. Open, Refresh and RefreshIfChanged read the entries into display lines,
 * along with a selection and the ageing settings. The local clock is fixed by ScopedLocalTime, so
 * each line's timestamp is known, and message boxes are captured by ScopedFakeMessageBoxes.
 * Further tests show that the registry semaphore is taken only inside the controller's own calls,
 * and that changes made by a second controller are noticed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/ObjectNames.h"
#include "platform/loop/MessageBox.h"
#include "tests/support/FakeMessageBoxHost.h"
#include "platform/named/Semaphore.h"
#include "schedule/Log.h"
#include "ui/LogController.h"
#include "settings/RegCache.h"
#include "tests/schedule/ScheduleTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/FakeMessageBoxHost.h"

namespace {

class LogControllerTest : public testing::Test {
protected:
    // Writes a string value straight into the log key, bypassing the log's naming, and flushes it
    // so a later open reads it.
    static void Put(const std::string& name, const std::string& text) {
        CRegCache cache;
        cache.Open(HKEY_CURRENT_USER, kLogKey, TRUE, FALSE);
        cache.Set(name, REG_SZ, 0, text);
        cache.Flush();
    }
    // Keeps only the display text of each line.
    static std::vector<std::string> Lines(const CLogController& log) {
        std::vector<std::string> lines;
        for (const auto& line : log.Lines()) lines.push_back(line.strLine);
        return lines;
    }
    // Whether another process could take the registry semaphore now: a
    // handle of its own excludes this process's handles like another process.
    static bool SemaphoreIsFree() {
        const HANDLE h = CreateSemaphore(1, 1, MakeObjectName(kRegistrySemaphoreLabel).c_str());
        // A zero-timeout wait tests without blocking. A count that was taken is released at once,
        // and a handle that could not be created counts as not free.
        const bool bFree = h != nullptr && WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
        if (bFree) ReleaseSemaphore(h, 1, nullptr);
        if (h != nullptr) CloseHandle(h);
        return bFree;
    }

    vxtest::TempDir m_dir;
    // Every line carries this fixed local time, 2000.02.03 23:57:24.
    vxtest::ScopedLocalTime m_clock{vxtest::Time(2000, 2, 3, 23, 57, 24)};
    ScopedFakeMessageBoxes m_boxes;
};

}  // namespace

// An empty log has no lines, selection -1 and no text. The started entry shows as "S" and the
// error as "P", each with the fixed time and two spaces before its text, which keeps its line
// break. The newest entry, index 1, is selected; the malformed value is left out and named in one
// message box.
TEST_F(LogControllerTest, ListsEntriesSelectsTheNewestAndShowsItsText) {
    CLogController log;
    log.Open();
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(log.Selected(), -1);
    EXPECT_EQ(log.SelectedText(), "");

    ASSERT_TRUE(AppendLogEntry("Job started", kLogStarted, 3));
    ASSERT_TRUE(AppendLogEntry("Cannot open \"a.wav\"\nsecond line", kLogError, 0));
    Put("Log_0000000009_2000_2_30_0_0_0_0_E", "malformed");
    log.Open();
    EXPECT_EQ(Lines(log), (std::vector<std::string>{"S 2000.02.03 23:57:24  Job started",
                                                    "P 2000.02.03 23:57:24  Cannot open \"a.wav\"\nsecond line"}));
    EXPECT_EQ(log.Selected(), 1);
    EXPECT_EQ(log.SelectedText(), "Cannot open \"a.wav\"\nsecond line");
    ASSERT_EQ(m_boxes.Host().Boxes().size(), 1u);
    EXPECT_NE(m_boxes.Host().Boxes()[0].text.find("Log_0000000009_2000_2_30_0_0_0_0_E"), std::string::npos);
    log.Select(0);
    EXPECT_EQ(log.SelectedText(), "Job started");
    // An index past the end leaves the selection where it was.
    log.Select(5);
    EXPECT_EQ(log.Selected(), 0);
    // Ageing ran at opening: the settings exist, on with 7 days.
    EXPECT_TRUE(log.AutoDelete());
    EXPECT_EQ(log.DeleteAfterDays(), 7u);
}

TEST_F(LogControllerTest, SettingsAndClearAllWriteBackAndKeepMalformedValues) {
    ASSERT_TRUE(AppendLogEntry("one", kLogError, 0));
    ASSERT_TRUE(AppendLogEntry("two", kLogError, 0));
    Put("Log_0000000006_2000_2_3_10_0_0_0_X", "malformed");
    CLogController log;
    log.Open();
    log.SetAutoDelete(false);
    EXPECT_FALSE(log.AutoDelete());
    // Leading spaces are skipped and reading stops at the first non-digit, so "  12 days" gives 12
    // and "x" gives 0.
    log.SetDeleteAfterDays("  12 days");
    EXPECT_EQ(log.DeleteAfterDays(), 12u);
    log.SetDeleteAfterDays("x");
    EXPECT_EQ(log.DeleteAfterDays(), 0u);
    // Read like a number setting: a negative limit keeps every entry.
    log.SetDeleteAfterDays(" -2");
    // -2 wraps to 2^32 - 2 = 4294967294 as an unsigned 32-bit value.
    EXPECT_EQ(log.DeleteAfterDays(), 4294967294u);
    // ClearAll removes only the two entries: the settings, the LastNumb counter and the malformed
    // value stay.
    log.ClearAll();
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(log.SelectedText(), "");
    CRegCache cache;
    cache.Open(HKEY_CURRENT_USER, kLogKey, TRUE, FALSE);
    std::vector<std::string> names;
    cache.Rewind();
    while (const RegValue* pValue = cache.Next()) names.push_back(*pValue->pName);
    EXPECT_EQ(names, (std::vector<std::string>{"DeleteAfterDays", "DeleteWhenDone", "LastNumb", "Log_0000000006_2000_2_3_10_0_0_0_X"}));
    EXPECT_EQ(cache.Get("LastNumb")->dwValue, 2u) << "numbers are never reused";
    // SetAutoDelete(false) stored DeleteWhenDone as 0.
    EXPECT_EQ(cache.Get("DeleteWhenDone")->dwValue, 0u);
}

// While the log is shown, others can write: the controller holds the
// registry semaphore only within its own commands.
TEST_F(LogControllerTest, AnOpenLogDoesNotHoldTheRegistryLock) {
    ASSERT_TRUE(AppendLogEntry("one", kLogError, 0));
    CLogController log;
    log.Open();
    // Checked after each call: Open, Refresh and a settings write each release the semaphore
    // before they return.
    EXPECT_TRUE(SemaphoreIsFree());
    log.Refresh();
    EXPECT_TRUE(SemaphoreIsFree());
    log.SetAutoDelete(true);
    EXPECT_TRUE(SemaphoreIsFree());
    ASSERT_TRUE(AppendLogEntry("two", kLogError, 0));
    log.Refresh();
    EXPECT_EQ(log.Lines().size(), 2u);
    // The selection stays where it was when the list grows.
    EXPECT_EQ(log.Selected(), 0);
}

// RefreshIfChanged reloads and returns true only when the log differs from the last read. A second
// controller's days setting and its ClearAll both count as changes, and a call right after a
// refresh returns false.
TEST_F(LogControllerTest, RefreshesOnlyWhenTheLogChanged) {
    CLogController log;
    log.Open();
    EXPECT_FALSE(log.RefreshIfChanged());
    ASSERT_TRUE(AppendLogEntry("Job started", kLogStarted, 3));
    EXPECT_TRUE(log.RefreshIfChanged());
    EXPECT_EQ(Lines(log), std::vector<std::string>{"S 2000.02.03 23:57:24  Job started"});
    EXPECT_FALSE(log.RefreshIfChanged());

    // Changes made elsewhere: the days setting, then "Clear all".
    CLogController other;
    other.Open();
    other.SetDeleteAfterDays("3");
    EXPECT_TRUE(log.RefreshIfChanged());
    // The refresh picks up the new days setting as well as the entries.
    EXPECT_EQ(log.DeleteAfterDays(), 3u);
    other.ClearAll();
    EXPECT_TRUE(log.RefreshIfChanged());
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_FALSE(log.RefreshIfChanged());
}
