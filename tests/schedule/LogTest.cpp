/*
 * These tests cover the log in the registry-like store: how entries are named, parsed, aged and
 * appended. The fixture fixes local time at 2000-02-03 23:57:24 and records message boxes instead
 * of showing them, so malformed values can be counted as reports. Names and Put each open their
 * own cache on the log key, so a Put is flushed before AgeLog or Names sees it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/FakeMessageBoxHost.h"
#include "platform/loop/MessageBox.h"
#include "tests/support/FakeMessageBoxHost.h"
#include "schedule/Log.h"
#include "settings/RegCache.h"
#include "tests/schedule/ScheduleTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/FakeMessageBoxHost.h"

namespace {

class LogTest : public testing::Test {
protected:
    // The names of the key's values, in order.
    static std::vector<std::string> Names() {
        CRegCache cache;
        cache.Open(HKEY_CURRENT_USER, kLogKey, TRUE, FALSE);
        std::vector<std::string> names;
        cache.Rewind();
        while (const RegValue* pValue = cache.Next()) names.push_back(*pValue->pName);
        return names;
    }
    static void Put(const std::string& name, int nType, DWORD dw, const std::string& text) {
        CRegCache cache;
        cache.Open(HKEY_CURRENT_USER, kLogKey, TRUE, FALSE);
        cache.Set(name, nType, dw, text);
        cache.Flush();
    }

    vxtest::TempDir m_dir;
    // Every entry name in this file encodes this time unless the test sets another.
    vxtest::ScopedLocalTime m_clock{vxtest::Time(2000, 2, 3, 23, 57, 24)};
    ScopedFakeMessageBoxes m_boxes;
};

}  // namespace

TEST_F(LogTest, EntriesAreNumberedFromOneWithTimeJobAndType) {
    ASSERT_TRUE(AppendLogEntry("Job started", kLogStarted, 12));
    m_clock.Set(vxtest::Time(2000, 2, 4, 0, 0, 1));
    ASSERT_TRUE(AppendLogEntry("Job complete", kLogDone, 0));
    // A name holds "Log_", a ten-digit number and then the year, month, day, hour, minute and
    // second without padding. The job number and the type letter follow, with R for kLogStarted
    // and D for kLogDone.
    EXPECT_EQ(Names(), (std::vector<std::string>{"LastNumb", "Log_0000000001_2000_2_3_23_57_24_12_R",
                                                 "Log_0000000002_2000_2_4_0_0_1_0_D"}));
    CRegCache cache;
    cache.Open(HKEY_CURRENT_USER, kLogKey, TRUE, FALSE);
    EXPECT_EQ(cache.Get("LastNumb")->dwValue, 2u);
    EXPECT_EQ(cache.Get("Log_0000000001_2000_2_3_23_57_24_12_R")->strText, "Job started");
    // An append must release the store's lock and must raise no report.
    EXPECT_FALSE(cache.IsLockHeld());
    EXPECT_TRUE(m_boxes.Host().Boxes().empty());
}

// The rejected names are 30 February, an unknown type, hour 24, a missing or extra field, a hex
// digit, a two-letter type and a number-typed value. 29 February 2024 is a leap day and passes.
// Settings values and the lowercase "log_" are neither entries nor reported.
TEST_F(LogTest, ParseLogEntryRecognisesEntriesAndReportsMalformedOnes) {
    const struct {
        const char* pszName;
        int nType;
        bool bEntry;
        bool bReported;
    } cases[] = {
        {"Log_0000000003_2000_2_3_23_57_24_12_R", REG_SZ, true, false},
        {"Log_0000000004_2024_2_29_0_0_0_0_I", REG_SZ, true, false},
        {"Log_0000000005_2000_2_30_10_0_0_0_E", REG_SZ, false, true},
        {"Log_0000000006_2000_2_3_10_0_0_0_X", REG_SZ, false, true},
        {"Log_0000000007_2000_2_3_24_0_0_0_E", REG_SZ, false, true},
        {"Log_0000000008_2000_2_3_10_0_0_0", REG_SZ, false, true},
        {"Log_0000000009_2000_2_3_10_0_0_0_E_x", REG_SZ, false, true},
        {"Log_000000000a_2000_2_3_10_0_0_0_E", REG_SZ, false, true},
        {"Log_0000000010_2000_2_3_10_0_0_0_EE", REG_SZ, false, true},
        {"Log_0000000011_2000_2_3_10_0_0_0_E", REG_DWORD, false, true},
        {"LastNumb", REG_DWORD, false, false},
        {"DeleteAfterDays", REG_DWORD, false, false},
        {"log_0000000012_2000_2_3_10_0_0_0_E", REG_SZ, false, false},
    };
    for (const auto& c : cases) {
        m_boxes.Host().Clear();
        const std::string name = c.pszName;
        RegValue value;
        value.nType = c.nType;
        value.strText = "text";
        value.pName = &name;
        CRegCache report;
        report.Open(HKEY_CURRENT_USER, kLogKey, TRUE, FALSE);
        const std::optional<LogEntry> entry = ParseLogEntry(value, &report);
        EXPECT_EQ(entry.has_value(), c.bEntry) << name;
        EXPECT_EQ(m_boxes.Host().Boxes().size(), c.bReported ? 1u : 0u) << name;
        // Without a report cache, the same entry or non-entry decision must come out, just without
        // a box.
        EXPECT_FALSE(ParseLogEntry(value, nullptr).has_value() != c.bEntry);
    }
    const std::string name = "Log_0000000003_2000_2_3_23_57_24_12_R";
    RegValue value;
    value.nType = REG_SZ;
    value.strText = "Job started";
    value.pName = &name;
    const std::optional<LogEntry> entry = ParseLogEntry(value, nullptr);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->nEntryNumber, 3u);
    EXPECT_EQ(entry->nJobNumber, 12u);
    EXPECT_EQ(entry->chType, 'R');
    // Packing the date as YYYYMMDD and the time as hhmmss checks all six fields in two
    // comparisons.
    EXPECT_EQ(entry->stTime.wYear * 10000 + entry->stTime.wMonth * 100 + entry->stTime.wDay, 20000203);
    EXPECT_EQ(entry->stTime.wHour * 10000 + entry->stTime.wMinute * 100 + entry->stTime.wSecond, 235724);
    EXPECT_EQ(*entry->pText, "Job started");
    EXPECT_STREQ(LogTypeName('D'), "Done");
    EXPECT_STREQ(LogTypeName('R'), "Running");
    EXPECT_STREQ(LogTypeName('I'), "Interrupted");
    EXPECT_STREQ(LogTypeName('E'), "Error");
}

// Ageing at the limit: 7 days old stays, 8 days old goes; the settings
// values are written back so that they exist; malformed values stay.
TEST_F(LogTest, AgeingDeletesEntriesOlderThanTheLimit) {
    // Against 3 February, 26 January is 8 calendar days back and goes. 27 January at 23:59:59 is 7
    // back and stays, even though less than 7 full days of time have passed.
    Put("Log_0000000001_2000_1_26_0_0_0_0_E", REG_SZ, 0, "8 days old");
    Put("Log_0000000002_2000_1_27_23_59_59_0_E", REG_SZ, 0, "7 days old");
    Put("Log_0000000003_2000_2_3_0_0_0_0_E", REG_SZ, 0, "today");
    Put("Log_0000000004_2000_2_30_0_0_0_0_E", REG_SZ, 0, "malformed");
    AgeLog();
    // LastNumb is absent because only Put wrote here. AgeLog writes the defaults of 7 days and
    // DeleteWhenDone 1.
    EXPECT_EQ(Names(), (std::vector<std::string>{"DeleteAfterDays", "DeleteWhenDone", "Log_0000000002_2000_1_27_23_59_59_0_E",
                                                 "Log_0000000003_2000_2_3_0_0_0_0_E", "Log_0000000004_2000_2_30_0_0_0_0_E"}));
    {
        CRegCache cache;
        cache.Open(HKEY_CURRENT_USER, kLogKey, TRUE, FALSE);
        EXPECT_EQ(cache.Get("DeleteAfterDays")->dwValue, 7u);
        EXPECT_EQ(cache.Get("DeleteWhenDone")->dwValue, 1u);
    }
    // Off: nothing goes.
    Put("DeleteWhenDone", REG_DWORD, 0, "");
    // A year later every entry would be old enough, so only the switch keeps them.
    m_clock.Set(vxtest::Time(2001, 1, 1));
    AgeLog();
    EXPECT_EQ(Names().size(), 5u);
    // Limit 0: everything not written today goes.
    Put("DeleteWhenDone", REG_DWORD, 1, "");
    // With a limit of 0, entries from 2000 go and the 2001-01-01 entry stays. The malformed one is
    // still kept.
    Put("DeleteAfterDays", REG_DWORD, 0, "");
    Put("Log_0000000005_2001_1_1_0_0_0_0_E", REG_SZ, 0, "today");
    AgeLog();
    EXPECT_EQ(Names(), (std::vector<std::string>{"DeleteAfterDays", "DeleteWhenDone", "Log_0000000004_2000_2_30_0_0_0_0_E",
                                                 "Log_0000000005_2001_1_1_0_0_0_0_E"}));
}

// Through the interface the entry is written in the same way. Being the first in the empty key, it
// gets number 1 with job 3 and type E.
TEST_F(LogTest, TheReportersLogWriterAppends) {
    CLogWriter writer;
    ILogWriter& log = writer;
    ASSERT_TRUE(log.AppendLogEntry("Nothing was recorded", kLogError, 3));
    EXPECT_EQ(Names().back(), "Log_0000000001_2000_2_3_23_57_24_3_E");
}
