/*
 * Runs the launcher's list mode in-process and compares its exact text. Jobs are stored as
 * schedule values, and RunLauncher gets captured streams. Each output line holds a start time, the
 * job number, Record or Play, and the file name or "(automatic name)". Bad arguments give status 2
 * and a usage text. Jobs that do not parse are reported in message boxes, which the fake host
 * collects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/FakeMessageBoxHost.h"
#include "launcher/LauncherList.h"
#include "platform/loop/MessageBox.h"
#include "tests/support/FakeMessageBoxHost.h"
#include "settings/RegCache.h"
#include "tests/support/TempDir.h"
#include "tests/support/FakeMessageBoxHost.h"

namespace {

// The same parameter field is used for every stored job; the tests vary only the fields before it
// and the quoted file name after it.
constexpr const char* kParams = "B,22K,8b,Mo,L,X,Sa4,SaM,S,I,O";

struct ListRun {
    int nStatus;
    std::string out;
    std::string err;
};

class LauncherListTest : public testing::Test {
protected:
    static void Store(const std::vector<std::pair<DWORD, std::string>>& jobs) {
        CRegCache cache;
        cache.Open(HKEY_CURRENT_USER, kSchedKey, FALSE, FALSE);
        // Each value is the job text, then kParams, then an empty quoted file name, which the
        // listing shows as "(automatic name)". Flush writes the values before the launcher reads
        // them.
        for (const auto& [nNumber, text] : jobs) cache.Set(JobValueName(nNumber), REG_SZ, 0, text + " " + kParams + " " + "\"" + "\"");
        cache.Flush();
    }
    static ListRun Launcher(const std::vector<std::string>& args) {
        std::ostringstream out, err;
        // The output and errors go to string streams, so a test sees exactly what a command-line
        // run would print.
        const int nStatus = RunLauncher(args, out, err);
        return ListRun{nStatus, out.str(), err.str()};
    }

    vxtest::TempDir m_dir;
    ScopedFakeMessageBoxes m_boxes;
};

}  // namespace

// Once, daily and weekly jobs across a month's end and a leap day, disabled
// jobs left out, equal times in job order, the window's ends exact.
TEST_F(LauncherListTest, ListsTheComingStartsInTimeOrder) {
    Store({{1, "E R D 230000 Y 233000 0"},
           {2, "E P W2 080000 N 000000 0"},
           {3, "D R D 120000 Y 130000 0"},
           {4, "E R 20240301 000000 Y 010000 0"},
           {5, "E R 20240227 230000 Y 233000 0"},
           {6, "E R 20240226 080000 Y 090000 0"}});
    {
        // A job naming its file.
        CRegCache cache;
        cache.Open(HKEY_CURRENT_USER, kSchedKey, FALSE, FALSE);
        cache.Set(JobValueName(7), REG_SZ, 0, std::string("E P W4 230000 N 000000 0 ") + kParams + " \"/music/wake up.wav\"");
        cache.Flush();
    }
    // The window starts at 2024-02-27 23:00:00 and runs for 3 days. Starts at its first second are
    // listed, jobs 1 and 5 in job order. Job 6 on the 26th lies before the window. The leap day
    // gets its own daily start, and job 1 at 2024-03-01 23:00:00 falls on the window's end and is
    // left out.
    const ListRun run = Launcher({"--list", "--from", "2024-02-27 23:00:00", "--days", "3"});
    EXPECT_EQ(run.nStatus, 0) << run.err;
    EXPECT_EQ(run.out,
              "2024-02-27 23:00:00  1  Record  (automatic name)\n"
              "2024-02-27 23:00:00  5  Record  (automatic name)\n"
              "2024-02-28 23:00:00  1  Record  (automatic name)\n"
              "2024-02-29 23:00:00  1  Record  (automatic name)\n"
              "2024-02-29 23:00:00  7  Play  /music/wake up.wav\n"
              "2024-03-01 00:00:00  4  Record  (automatic name)\n");
    EXPECT_TRUE(run.err.empty()) << run.err;
    // A week from a Monday: the weekly Tuesday job once; nothing left of the
    // once-jobs.
    const ListRun week = Launcher({"--from", "2024-03-04 00:00:00", "--list"});
    EXPECT_EQ(week.nStatus, 0);
    const std::string first =
        "2024-03-04 23:00:00  1  Record  (automatic name)\n"
        "2024-03-05 08:00:00  2  Play  (automatic name)\n";
    EXPECT_EQ(week.out.substr(0, first.size()), first);
    // Without --days, the week runs to 2024-03-10. It holds seven starts of daily job 1, one of
    // job 2 and one of weekly job 7, and none of the dated jobs 4 to 6.
    EXPECT_EQ(std::count(week.out.begin(), week.out.end(), '\n'), 7 + 1 + 1);
    EXPECT_EQ(Launcher({"--list", "--from", "2024-03-04 00:00:00", "--days", "0"}).out, "");
}

TEST_F(LauncherListTest, BadUsageGivesTwoAndAnEmptyScheduleNothing) {
    // Each case must give status 2 and a usage text. The cases are: --list missing, --from without
    // a value, a date that does not exist, a T instead of the space, hour 24, and a negative, too
    // large or non-numeric --days. The last is an unknown option.
    const std::vector<std::vector<std::string>> bad = {
        {"--from", "2024-03-04 00:00:00"},
        {"--list", "--from"},
        {"--list", "--from", "2024-02-30 00:00:00"},
        {"--list", "--from", "2024-03-04T00:00:00"},
        {"--list", "--from", "2024-03-04 24:00:00"},
        {"--list", "--days", "-1"},
        {"--list", "--days", "3661"},
        {"--list", "--days", "x"},
        {"--list", "--start"},
    };
    for (const auto& args : bad) {
        const ListRun run = Launcher(args);
        EXPECT_EQ(run.nStatus, 2) << (args.empty() ? "" : args.back());
        EXPECT_NE(run.err.find("Usage:"), std::string::npos);
    }
    const ListRun empty = Launcher({"--list"});
    EXPECT_EQ(empty.nStatus, 0);
    EXPECT_EQ(empty.out, "");
}

// A malformed job is reported and left out; the others are listed. Job 0,
// which the program takes for no job, is malformed.
TEST_F(LauncherListTest, MalformedJobsAreReportedAndSkipped) {
    Store({{0, "E R D 230000 Y 233000 0"}, {1, "E R D 230000 Y 233000 0"}, {2, "E R W9 230000 Y 233000 0"}});
    const ListRun run = Launcher({"--list", "--from", "2024-03-04 00:00:00", "--days", "1"});
    EXPECT_EQ(run.nStatus, 0);
    EXPECT_EQ(run.out, "2024-03-04 23:00:00  1  Record  (automatic name)\n");
    // There is one box per malformed value, in job order: job 0, then job 2 with its W9. Job 1 is
    // still listed.
    ASSERT_EQ(m_boxes.Host().Boxes().size(), 2u);
    EXPECT_NE(m_boxes.Host().Boxes()[0].text.find("Sched_0000000000"), std::string::npos);
    EXPECT_NE(m_boxes.Host().Boxes()[1].text.find("Sched_0000000002"), std::string::npos);
}

// A file name with a line break or a backslash stays on its start's line.
TEST_F(LauncherListTest, ControlCharactersInANameAreEscaped) {
    CRegCache cache;
    cache.Open(HKEY_CURRENT_USER, kSchedKey, FALSE, FALSE);
    cache.Set(JobValueName(3), REG_SZ, 0, std::string("E P D 230000 N 000000 0 ") + kParams + " \"/a\nb\\c\tz.wav\"");
    cache.Flush();
    const ListRun run = Launcher({"--list", "--from", "2024-03-04 00:00:00", "--days", "1"});
    EXPECT_EQ(run.nStatus, 0) << run.err;
    // The newline is printed as backslash n, the backslash doubled, and the tab as backslash x09,
    // so the listing keeps one start per line.
    EXPECT_EQ(run.out, "2024-03-04 23:00:00  3  Play  /a\\nb\\\\c\\x09z.wav\n");
}
