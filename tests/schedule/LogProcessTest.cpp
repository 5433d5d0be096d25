/*
 * Two helper processes append to the one log at the same time, and the test then reads the key
 * back to check the entry numbering. Each helper is spawned from the test binary directory with
 * the parent's environment and writes its tag plus a running count. The test waits for both to
 * exit with status 0 before it reads anything.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "schedule/Log.h"
#include "settings/RegCache.h"
#include "tests/platform/Watchdog.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

// VX_TEST_BIN_DIR picks the directory of the helper, and the current directory is used when it is
// unset. A spawn failure is a test failure, and it leaves pid at -1.
pid_t StartAppender(int nCount, const std::string& tag) {
    const char* pszDir = std::getenv("VX_TEST_BIN_DIR");
    const std::string path = std::string(pszDir != nullptr ? pszDir : ".") + "/vx_log_append_helper";
    const std::string count = std::to_string(nCount);
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(count.c_str()), const_cast<char*>(tag.c_str()), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0) << path;
    return pid;
}

}  // namespace

// Two instances appending at once: every entry gets its own number, the
// numbers run 1..1000 without a gap, and each instance's entries keep their
// order.
TEST(LogProcessTest, TwoProcessesAppendUniqueGaplessNumbers) {
    vxtest::Watchdog watchdog(std::chrono::seconds(100));
    vxtest::TempDir dir;
    constexpr int kEach = 500;
    const pid_t a = StartAppender(kEach, "A");
    const pid_t b = StartAppender(kEach, "B");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    int nStatus = 0;
    ASSERT_EQ(::waitpid(a, &nStatus, 0), a);
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
    ASSERT_EQ(::waitpid(b, &nStatus, 0), b);
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);

    CRegCache cache;
    cache.Open(HKEY_CURRENT_USER, kLogKey, TRUE, FALSE);
    std::set<DWORD> numbers;
    // nextOf holds the count that each tag's next entry must carry. Values come in name order, and
    // each name leads with its zero-padded number, so this checks that a process's entries keep
    // their order.
    std::map<char, int> nextOf{{'A', 0}, {'B', 0}};
    cache.Rewind();
    while (const RegValue* pValue = cache.Next()) {
        const std::optional<LogEntry> entry = ParseLogEntry(*pValue, nullptr);
        if (!entry) continue;
        // A second insert of the same number means that two entries got one number.
        EXPECT_TRUE(numbers.insert(entry->nEntryNumber).second) << entry->nEntryNumber;
        const char chTag = (*entry->pText)[0];
        EXPECT_EQ(*entry->pText, std::string(1, chTag) + " " + std::to_string(nextOf[chTag]++));
    }
    // 1000 distinct numbers, running from 1 up to 1000, leave no room for a gap.
    ASSERT_EQ(numbers.size(), 2u * kEach);
    EXPECT_EQ(*numbers.begin(), 1u);
    EXPECT_EQ(*numbers.rbegin(), 2u * kEach);
    // LastNumb is left at the last number handed out.
    EXPECT_EQ(cache.Get("LastNumb")->dwValue, 2u * kEach);
}
