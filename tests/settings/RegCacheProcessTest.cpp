/*
 * Checks that the cache's lock keeps increments made by separate processes from overwriting each
 * other. Two copies of a helper program are started, each doing a given number of locked
 * increments on one registry value. The test waits for both with a time limit and then reads the
 * shared counter through a new cache. The helper is found in VX_TEST_BIN_DIR, or in the current
 * directory when that variable is unset.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "settings/RegCache.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

pid_t StartCounter(int nCount) {
    const char* pszDir = std::getenv("VX_TEST_BIN_DIR");
    const std::string path = std::string(pszDir != nullptr ? pszDir : ".") + "/vx_reg_counter_helper";
    const std::string count = std::to_string(nCount);
    // The count goes to the helper as its only argument, and the helper gets this process's
    // environment.
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(count.c_str()), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0) << path;
    return pid;
}

// The exit status, or -1 after killing a helper that did not end in time.
int WaitFor(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int nStatus = 0;
        // WNOHANG keeps the check from blocking, so a helper that hangs is caught at the deadline
        // and not waited on for ever.
        if (::waitpid(pid, &nStatus, WNOHANG) == pid) return nStatus;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &nStatus, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

// Two processes, 500 locked increments each: no increment may be lost, which
// is what keeps log entry numbers unique across instances.
TEST(RegCacheProcessTest, TwoProcessesIncrementUnderTheLockWithoutLoss) {
    vxtest::TempDir dir;
    const pid_t a = StartCounter(500);
    const pid_t b = StartCounter(500);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_EQ(WaitFor(a, std::chrono::seconds(90)), 0);
    EXPECT_EQ(WaitFor(b, std::chrono::seconds(90)), 0);

    CRegCache cache;
    cache.Open(HKEY_CURRENT_USER, "Software\\Zarvelle\\Vocaryx\\Log_", TRUE, FALSE);
    const RegValue* pValue = cache.Get("LastNumb");
    ASSERT_NE(pValue, nullptr);
    EXPECT_EQ(pValue->nType, REG_DWORD);
    // 500 + 500 = 1000. A read-modify-write that lost its place to the other process would leave a
    // smaller number.
    EXPECT_EQ(pValue->dwValue, 1000u);
}
