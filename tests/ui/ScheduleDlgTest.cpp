/*
 * Exercises the schedule window's controller against the per-user settings store, with a fixed
 * local clock, a temporary directory held for each test, and message boxes captured rather than
 * shown. Jobs live in the store as "Sched_" plus a ten-digit number, next to a "LastNumb" counter.
 * A window is opened, rows are edited through BeginEdit, the item's OnOk and EndEdit, and only the
 * window's OnOk writes and tells the observer. The tests check that nothing is written before OK
 * and that numbers stay unique across windows and outside writers. They also check that jobs
 * changed elsewhere are reported and reloaded rather than overwritten, plus the row limit,
 * cloning, change tracking and column widths.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "schedule/Log.h"
#include "settings/RegCache.h"
#include "settings/Settings.h"
#include "tests/schedule/ScheduleTestSupport.h"
#include "tests/support/FakeMessageBoxHost.h"
#include "tests/support/TempDir.h"
#include "ui/ScheduleDlg.h"

namespace {

// Also given to each window as its default parameters, so stored jobs compare equal to Daily's
// text.
constexpr const char* kParams = "B,22K,8b,Mo,L,X,Sa4,SaM,S,I,O";

std::string Daily(const char* pszTime, const char* pszFile = "a.wav", bool bEnabled = true) {
    // For example, Daily("080000") gives E P D 080000 N 000000 0, then kParams and "a.wav" in
    // quotes; bEnabled false swaps the leading E for D.
    return std::string(bEnabled ? "E" : "D") + " P D " + pszTime + " N 000000 0 " + kParams + " \"" + pszFile + "\"";
}

// HHMMSS of the n-th second of the day.
std::string StrPrintfTime(int n) {
    char sz[16];  // room for any int the compiler cannot rule out
    // Hours, minutes and seconds are each two digits for a second of the day, e.g. 3661 gives
    // "010101".
    std::snprintf(sz, sizeof(sz), "%02i%02i%02i", n / 3600, n / 60 % 60, n % 60);
    return sz;
}

class Observer final : public IScheduleObserver {
public:
    // Counted so a test can match the writes against its successful OKs.
    void OnScheduleWritten() override { ++nWrites; }
    int nWrites = 0;
};

class ScheduleDlgTest : public testing::Test {
protected:
    ScheduleDlgTest() { m_settingsKey.Open(HKEY_CURRENT_USER, kProductKey, FALSE, FALSE); }

    static void Put(const char* pszKey, const std::vector<std::pair<std::string, std::string>>& texts,
                    const std::vector<std::pair<std::string, DWORD>>& numbers = {}) {
        vxtest::PutValues(pszKey, texts, numbers);
    }
    // Every value of the store: texts, and numbers in decimal.
    static std::map<std::string, std::string> Store() {
        std::map<std::string, std::string> values;
        CRegCache cache;
        cache.Open(HKEY_CURRENT_USER, kSchedKey, TRUE, FALSE);
        cache.Rewind();
        while (const RegValue* p = cache.Next()) {
            values[*p->pName] = p->nType == REG_DWORD ? std::to_string(p->dwValue) : p->strText;
        }
        return values;
    }
    std::vector<std::string> TakeBoxes() {
        std::vector<std::string> texts;
        for (const auto& box : m_boxes.Host().Boxes()) texts.push_back(box.text);
        // Cleared so that each call sees only the boxes raised since the last one.
        m_boxes.Host().Clear();
        return texts;
    }
    // "&New" with a daily play job at the time, confirmed.
    static void AddDaily(CScheduleDlg& dlg, const char* pszHour, const char* pszFile = "a.wav") {
        std::unique_ptr<CScheduleItemDlg> item = dlg.BeginEdit(CScheduleDlg::Command::New);
        // An ASSERT here returns only from this helper, not from the test that called it.
        ASSERT_NE(item, nullptr);
        item->OnClick(IDC_ITEM_DAILY);
        item->OnEditChange(IDC_ITEM_START_HOUR, pszHour);
        item->OnEditChange(IDC_ITEM_FILE, pszFile);
        ASSERT_TRUE(item->OnOk());
        // Commits the editor's job into the window's rows; the store is untouched until the
        // window's OnOk.
        dlg.EndEdit(true);
    }
    // "&Edit" of the row: a new start hour.
    static void EditHour(CScheduleDlg& dlg, int nRow, const char* pszHour) {
        // Edit acts on the focused row.
        dlg.SetFocus(nRow);
        std::unique_ptr<CScheduleItemDlg> item = dlg.BeginEdit(CScheduleDlg::Command::Edit);
        ASSERT_NE(item, nullptr);
        item->OnEditChange(IDC_ITEM_START_HOUR, pszHour);
        ASSERT_TRUE(item->OnOk());
        dlg.EndEdit(true);
    }
    // Every window made here shares the fixture's settings key and observer, as windows of
    // separate instances would share the store.
    CScheduleDlg Make() { return CScheduleDlg(m_settingsKey, m_observer, kParams); }

    vxtest::TempDir m_dir;
    vxtest::ScopedLocalTime m_clock{vxtest::Time(2000, 2, 3, 12, 0, 0)};
    ScopedFakeMessageBoxes m_boxes;
    CRegCache m_settingsKey;
    Observer m_observer;
};

}  // namespace

TEST_F(ScheduleDlgTest, NewJobIsNumberedAtOkAndTheObserverIsTold) {
    CScheduleDlg dlg = Make();
    dlg.Open();
    EXPECT_EQ(dlg.RowCount(), 0);
    EXPECT_FALSE(dlg.IsEnabled(IDC_SCHED_EDIT));
    AddDaily(dlg, "8");
    ASSERT_EQ(dlg.RowCount(), 1);
    EXPECT_EQ(dlg.Row(0).strColumn[2], "Daily");
    // The job gets its number only at the window's OK: LastNumb goes from absent to 1.
    EXPECT_TRUE(Store().empty()) << "nothing before OK";
    EXPECT_TRUE(dlg.HasChanges());
    ASSERT_TRUE(dlg.OnOk());
    EXPECT_EQ(Store(), (std::map<std::string, std::string>{{"LastNumb", "1"}, {"Sched_0000000001", Daily("080000")}}));
    EXPECT_EQ(m_observer.nWrites, 1);
    EXPECT_FALSE(dlg.HasChanges());
    EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(ScheduleDlgTest, TwoWindowsAndAStoreWriterNeverShareAJobNumber) {
    CScheduleDlg a = Make();
    CScheduleDlg b = Make();
    a.Open();
    // Both windows are opened before either writes, yet their jobs get 1 and 2.
    b.Open();
    AddDaily(a, "8", "a.wav");
    AddDaily(b, "9", "b.wav");
    ASSERT_TRUE(a.OnOk());
    ASSERT_TRUE(b.OnOk());
    // Another program stored job 7 without counting it in "LastNumb".
    Put(kSchedKey, {{"Sched_0000000007", Daily("110000", "x.wav")}});
    CScheduleDlg c = Make();
    c.Open();
    // The number comes from past both LastNumb (2) and the highest stored number (7), so the new
    // job is 8 and LastNumb becomes 8.
    AddDaily(c, "10", "c.wav");
    ASSERT_TRUE(c.OnOk());
    EXPECT_EQ(Store(), (std::map<std::string, std::string>{{"LastNumb", "8"},
                                                           {"Sched_0000000001", Daily("080000", "a.wav")},
                                                           {"Sched_0000000002", Daily("090000", "b.wav")},
                                                           {"Sched_0000000007", Daily("110000", "x.wav")},
                                                           {"Sched_0000000008", Daily("100000", "c.wav")}}));
    EXPECT_EQ(m_observer.nWrites, 3);
}

TEST_F(ScheduleDlgTest, JobsChangedOrDeletedElsewhereAreReportedNotOverwritten) {
    Put(kSchedKey, {{"Sched_0000000001", Daily("080000")}, {"Sched_0000000002", Daily("090000")},
                    {"Sched_0000000003", Daily("100000")}},
        {{"LastNumb", 3}});
    CScheduleDlg mine = Make();
    mine.Open();
    {
        CScheduleDlg other = Make();
        other.Open();
        other.SetFocus(0);
        // The other window writes job 1 disabled and job 2 gone before mine presses OK.
        other.OnEnableDisable();  // job 1 disabled elsewhere
        other.SetFocus(1);
        other.OnDelete();  // job 2 deleted elsewhere
        ASSERT_TRUE(other.OnOk());
    }
    EditHour(mine, 0, "13");  // job 1
    EditHour(mine, 1, "14");  // job 2
    EditHour(mine, 2, "15");  // job 3, untouched elsewhere
    AddDaily(mine, "16", "new.wav");
    // Mine is refused as a whole: no edit and no new job is written, and LastNumb stays 3.
    EXPECT_FALSE(mine.OnOk());
    const std::vector<std::string> boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("2 scheduled job(s) were changed or deleted elsewhere"), std::string::npos) << boxes[0];
    EXPECT_EQ(Store(), (std::map<std::string, std::string>{{"LastNumb", "3"},
                                                           {"Sched_0000000001", Daily("080000", "a.wav", false)},
                                                           {"Sched_0000000003", Daily("100000")}}));
    // The window shows the store's job 1, no job 2, and keeps the rest.
    ASSERT_EQ(mine.RowCount(), 3);
    EXPECT_EQ(mine.Row(0).nIcon, kIconDisabled);
    EXPECT_EQ(mine.Row(0).strColumn[3], "08:00:00");
    EXPECT_EQ(mine.Row(1).strColumn[3], "15:00:00");
    EXPECT_EQ(mine.Row(2).strColumn[3], "16:00:00");
    // Once reloaded, my edits are no longer in conflict, and the new job takes number 4.
    ASSERT_TRUE(mine.OnOk());
    EXPECT_EQ(Store(), (std::map<std::string, std::string>{{"LastNumb", "4"},
                                                           {"Sched_0000000001", Daily("080000", "a.wav", false)},
                                                           {"Sched_0000000003", Daily("150000")},
                                                           {"Sched_0000000004", Daily("160000", "new.wav")}}));
}

TEST_F(ScheduleDlgTest, StartConflictsKeepTheWindowOpenAlsoWithAJobAddedElsewhere) {
    CScheduleDlg mine = Make();
    mine.Open();
    AddDaily(mine, "8");
    AddDaily(mine, "8", "b.wav");
    // Two daily jobs starting at 08:00 refuse OK and raise the conflict box; nothing is stored.
    EXPECT_FALSE(mine.OnOk());
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{kStartConflictText});
    mine.SetFocus(1);
    mine.OnDelete();
    {
        CScheduleDlg other = Make();
        other.Open();
        // After my duplicate is deleted, my remaining 08:00 job now clashes with a job stored
        // elsewhere, so OK is refused again.
        AddDaily(other, "8", "other.wav");
        ASSERT_TRUE(other.OnOk());
    }
    EXPECT_FALSE(mine.OnOk());
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{kStartConflictText});
    EXPECT_EQ(Store().size(), 2u);  // the other window's job and LastNumb
}

TEST_F(ScheduleDlgTest, ThousandRowsDisableNewAndCloneUntilOneGoes) {
    std::vector<std::pair<std::string, std::string>> jobs;
    for (int i = 0; i < kMaxScheduleRows; ++i) {
        // Jobs are numbered from 1 and start at consecutive seconds, so none conflict.
        jobs.emplace_back(JobValueName(static_cast<DWORD>(i + 1)), Daily(StrPrintfTime(i).c_str()));
    }
    Put(kSchedKey, jobs, {{"LastNumb", kMaxScheduleRows}});
    CScheduleDlg dlg = Make();
    dlg.Open();
    ASSERT_EQ(dlg.RowCount(), kMaxScheduleRows);
    EXPECT_FALSE(dlg.IsEnabled(IDC_SCHED_NEW));
    EXPECT_FALSE(dlg.IsEnabled(IDC_SCHED_CLONE));
    // At the limit, New gives no editor rather than adding a row.
    EXPECT_EQ(dlg.BeginEdit(CScheduleDlg::Command::New), nullptr);
    dlg.SetFocus(kMaxScheduleRows - 1);
    dlg.OnDelete();
    // Deleting the last row moves the focus to the new last row.
    EXPECT_EQ(dlg.Focus(), kMaxScheduleRows - 2);
    EXPECT_TRUE(dlg.IsEnabled(IDC_SCHED_NEW));
    EXPECT_TRUE(dlg.IsEnabled(IDC_SCHED_CLONE));
}

TEST_F(ScheduleDlgTest, CloneGetsItsOwnNumberAndCancelAsksOnlyAfterChanges) {
    Put(kSchedKey, {{"Sched_0000000005", Daily("080000")}}, {{"LastNumb", 5}});
    CScheduleDlg dlg = Make();
    dlg.Open();
    EXPECT_FALSE(dlg.HasChanges());
    std::unique_ptr<CScheduleItemDlg> item = dlg.BeginEdit(CScheduleDlg::Command::Edit);
    // A cancelled editor leaves no change behind.
    dlg.EndEdit(false);  // the editor cancelled
    EXPECT_FALSE(dlg.HasChanges());
    dlg.OnDeleteWhenDone(TRUE);
    EXPECT_TRUE(dlg.HasChanges());
    // Changes are judged against the opened state: ticking and unticking the box leaves none.
    dlg.OnDeleteWhenDone(FALSE);
    EXPECT_FALSE(dlg.HasChanges());

    item = dlg.BeginEdit(CScheduleDlg::Command::Clone);
    ASSERT_NE(item, nullptr);
    item->OnEditChange(IDC_ITEM_START_HOUR, "9");
    ASSERT_TRUE(item->OnOk());
    dlg.EndEdit(true);
    // The clone is placed after row 0 and focused, then numbered 6 at OK.
    EXPECT_EQ(dlg.Focus(), 1);
    ASSERT_TRUE(dlg.OnOk());
    EXPECT_EQ(Store(), (std::map<std::string, std::string>{{"LastNumb", "6"},
                                                           {"Sched_0000000005", Daily("080000")},
                                                           {"Sched_0000000006", Daily("090000")}}));
}

TEST_F(ScheduleDlgTest, OpeningDropsCompletedOnceJobsAndReadsTheColumnWidths) {
    const std::string once = std::string("E P 20000203 100000 N 000000 0 ") + kParams + " \"a.wav\"";
    // Job 1 runs once, starting before the fixture's clock; with DeleteWhenDone set, a logged
    // completion lets Open drop it.
    Put(kSchedKey, {{"Sched_0000000001", once}, {"Sched_0000000002", Daily("080000")}}, {{"DeleteWhenDone", 1}});
    ASSERT_TRUE(AppendLogEntry("Job complete", kLogDone, 1));
    // Only two of the seven widths are stored.
    m_settingsKey.Set("SchedColWidth", REG_SZ, 0, "120,60");
    CScheduleDlg dlg = Make();
    dlg.Open();
    EXPECT_TRUE(dlg.IsChecked(IDC_SCHED_DELETE_DONE));
    ASSERT_EQ(dlg.RowCount(), 1);
    EXPECT_EQ(Store().count("Sched_0000000001"), 0u);
    // Missing widths read as 0, and Open raises one box that names the value.
    EXPECT_EQ(dlg.ColumnWidths(), (std::array<int, kScheduleColumns>{120, 60, 0, 0, 0, 0, 0}));
    const std::vector<std::string> boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("SchedColWidth"), std::string::npos);
    // Closing writes all seven widths, comma-separated, to the product key.
    dlg.OnClose({50, 60, 70, 80, 90, 100, 110});
    CRegCache key;
    key.Open(HKEY_CURRENT_USER, kProductKey, FALSE, FALSE);
    ASSERT_NE(key.Get("SchedColWidth"), nullptr);
    EXPECT_EQ(key.Get("SchedColWidth")->strText, "50,60,70,80,90,100,110");
}
