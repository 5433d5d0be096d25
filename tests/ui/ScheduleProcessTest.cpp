/*
 * Starts two helper processes that add schedule jobs at the same time, waits for both, then reads
 * the stored schedule values to check the numbers they were given. Each helper is started with
 * posix_spawn and must exit with status 0. The check collects every job value's number and text
 * through CRegCache.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>

#include "schedule/ScheduleJob.h"
#include "settings/RegCache.h"
#include "tests/platform/Watchdog.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

// Looks the helper up in VX_TEST_BIN_DIR, or in the current directory when that is unset. The
// count and the starting argument are passed as decimal text. A failed spawn is reported and
// returns -1, which the ASSERT_GT checks below reject.
pid_t StartAdder(int nCount, int nFirst) {
    const char* pszDir = std::getenv("VX_TEST_BIN_DIR");
    const std::string path = std::string(pszDir != nullptr ? pszDir : ".") + "/vx_schedule_add_helper";
    const std::string count = std::to_string(nCount);
    const std::string first = std::to_string(nFirst);
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(count.c_str()), const_cast<char*>(first.c_str()), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0) << path;
    return pid;
}

}  // namespace

// Two instances' schedule windows adding jobs at once: every job keeps its
// own number, the numbers run 1..N without a gap and "LastNumb" ends at N.
TEST(ScheduleProcessTest, TwoProcessesNeverHandOutTheSameJobNumber) {
    // Ends the run after 100 seconds if a helper hangs.
    vxtest::Watchdog watchdog(std::chrono::seconds(100));
    vxtest::TempDir dir;
    constexpr int kEach = 30;
    const pid_t a = StartAdder(kEach, 0);
    // The starting arguments differ (0 and 10000); the text check below needs all 60 jobs' texts
    // to differ.
    const pid_t b = StartAdder(kEach, 10000);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    for (pid_t pid : {a, b}) {
        int nStatus = 0;
        ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
        EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
    }
    CRegCache store;
    store.Open(HKEY_CURRENT_USER, kSchedKey, TRUE, FALSE);
    std::set<DWORD> numbers;
    std::set<std::string> texts;
    store.Rewind();
    while (const RegValue* pValue = store.Next()) {
        DWORD nNumber = 0;
        // Values that JobValueNumber does not read as a job, such as LastNumb, are skipped.
        if (!JobValueNumber(*pValue, &nNumber)) continue;
        numbers.insert(nNumber);
        texts.insert(pValue->strText);
    }
    // Sixty distinct numbers whose lowest is 1 and highest is 60 can only be 1..60 with no gap and
    // no repeat.
    EXPECT_EQ(numbers.size(), 2u * kEach);
    EXPECT_EQ(texts.size(), 2u * kEach);
    EXPECT_EQ(*numbers.begin(), 1u);
    EXPECT_EQ(*numbers.rbegin(), 2u * kEach);
    ASSERT_NE(store.Get("LastNumb"), nullptr);
    EXPECT_EQ(store.Get("LastNumb")->dwValue, 2u * kEach);
}
