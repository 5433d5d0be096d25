/*
 * Tests a named semaphore API shaped like the Win32 one: create or open by name, wait with a
 * time-out, release with a bound on the count, close, and the CSemaphoreHold scope guard. Every
 * test uses the same name, so all handles in a test reach one object. Exclusion is checked between
 * handles in one process, between threads sharing a handle, and between processes, using a helper
 * executable run through ChildProcess. Fault injection makes the underlying flock call fail, to
 * check how a lock error is reported.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/base/ErrorCodes.h"
#include "platform/base/FaultInjection.h"
#include "platform/named/Semaphore.h"
#include "tests/platform/ChildProcess.h"
#include "tests/platform/Watchdog.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono;

// The name contains runs of spaces, and every test here expects creation with it to succeed, so
// such names count as valid.
constexpr const char* kName = "semaphore         Zarvelle Vocaryx T3st";

// Each test gets a fresh temporary directory and a Watchdog. With the Watchdog's default limit, a
// test still running after 20 s ends the process instead of hanging.
class SemaphoreTest : public ::testing::Test {
protected:
    vxtest::TempDir m_dir;
    vxtest::Watchdog m_watchdog;
};

TEST_F(SemaphoreTest, CreateThenOpen_SecondReportsAlreadyExists) {
    HANDLE h1 = CreateSemaphore(1, 1, kName);
    ASSERT_NE(h1, nullptr);
    // The first create of a name reports ERROR_SUCCESS; the second create of the same name returns
    // a new handle but reports ERROR_ALREADY_EXISTS.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE h2 = CreateSemaphore(1, 1, kName);
    ASSERT_NE(h2, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(CloseHandle(h2));
    EXPECT_TRUE(CloseHandle(h1));
    // Gone with its last handle, as a kernel object is.
    HANDLE h3 = CreateSemaphore(1, 1, kName);
    ASSERT_NE(h3, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(h3);
}

TEST_F(SemaphoreTest, BadArguments_AreRefusedWithTheirCodes) {
    struct Case {
        LONG lInitial;
        LONG lMaximum;
        const char* pszName;
        DWORD dwError;
    };
    // 201 characters, checked as one longer than any accepted name length.
    const std::string longName(201, 'x');
    // Only an initial and maximum count of 1 and 1 pass here. A count of 0 of 1, or 1 of 2, is
    // refused like a bad name.
    const Case cases[] = {
        {0, 1, kName, ERROR_INVALID_PARAMETER},
        {1, 2, kName, ERROR_INVALID_PARAMETER},
        {1, 1, nullptr, ERROR_INVALID_NAME},
        {1, 1, "", ERROR_INVALID_NAME},
        {1, 1, "a/b", ERROR_INVALID_NAME},
        {1, 1, "../escape", ERROR_INVALID_NAME},
        {1, 1, longName.c_str(), ERROR_INVALID_NAME},
    };
    for (const auto& c : cases) {
        // Cleared first, so a code left over from the previous case cannot make this case pass.
        SetLastError(0);
        EXPECT_EQ(CreateSemaphore(c.lInitial, c.lMaximum, c.pszName), nullptr) << (c.pszName ? c.pszName : "null");
        EXPECT_EQ(GetLastError(), c.dwError) << (c.pszName ? c.pszName : "null");
    }
}

TEST_F(SemaphoreTest, TwoHandlesInOneProcess_ExcludeEachOther) {
    HANDLE h1 = CreateSemaphore(1, 1, kName);
    HANDLE h2 = CreateSemaphore(1, 1, kName);
    ASSERT_EQ(WaitForSingleObject(h1, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(h2, 0), WAIT_TIMEOUT);
    const auto start = steady_clock::now();
    // The elapsed-time check below shows a nonzero time-out really waits its full 50 ms before
    // giving up, rather than returning at once.
    EXPECT_EQ(WaitForSingleObject(h2, 50), WAIT_TIMEOUT);
    EXPECT_GE(steady_clock::now() - start, milliseconds(50));
    ASSERT_TRUE(ReleaseSemaphore(h1, 1, nullptr));
    EXPECT_EQ(WaitForSingleObject(h2, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseSemaphore(h2, 1, nullptr));
    CloseHandle(h1);
    CloseHandle(h2);
}

TEST_F(SemaphoreTest, ThreadsSharingOneHandle_ExcludeEachOther) {
    HANDLE h = CreateSemaphore(1, 1, kName);
    ASSERT_NE(h, nullptr);
    // nInside counts threads between wait and release, and nMaxInside records the highest value
    // seen. If any two of the 3 × 200 entries overlapped, nMaxInside would reach 2.
    std::atomic<int> nInside{0};
    std::atomic<int> nMaxInside{0};
    std::atomic<int> nErrors{0};
    auto worker = [&] {
        for (int i = 0; i < 200; ++i) {
            if (WaitForSingleObject(h, INFINITE) != WAIT_OBJECT_0) ++nErrors;
            const int n = ++nInside;
            if (n > nMaxInside) nMaxInside = n;
            // Yielding inside the held region widens the window in which a second thread could
            // slip in if exclusion failed.
            std::this_thread::yield();
            --nInside;
            if (!ReleaseSemaphore(h, 1, nullptr)) ++nErrors;
        }
    };
    std::thread t1(worker), t2(worker), t3(worker);
    t1.join();
    t2.join();
    t3.join();
    EXPECT_EQ(nErrors, 0);
    EXPECT_EQ(nMaxInside, 1);
    CloseHandle(h);
}

TEST_F(SemaphoreTest, ReleaseWithoutWait_FailsWithTooManyPosts) {
    HANDLE h = CreateSemaphore(1, 1, kName);
    // The count is already at its maximum of 1, so any release overflows it.
    EXPECT_FALSE(ReleaseSemaphore(h, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    ASSERT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    // After the take the count is 0, and 0 + 2 exceeds the maximum of 1, so this is refused too.
    // Releasing 1 then succeeds and reports the previous count, 0.
    EXPECT_FALSE(ReleaseSemaphore(h, 2, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    LONG lPrevious = -1;
    EXPECT_TRUE(ReleaseSemaphore(h, 1, &lPrevious));
    EXPECT_EQ(lPrevious, 0);
    CloseHandle(h);
}

TEST_F(SemaphoreTest, Hold_ReleasesWhenTheScopeIsLeftAndOnlyWhatItTook) {
    HANDLE h1 = CreateSemaphore(1, 1, kName);
    HANDLE h2 = CreateSemaphore(1, 1, kName);
    {
        CSemaphoreHold hold(h1);
        ASSERT_TRUE(hold.IsHeld());
        // Both handles reach the same semaphore, so this hold times out while the first hold has
        // it.
        CSemaphoreHold other(h2, 0);  // taken by the first: it times out and releases nothing
        EXPECT_FALSE(other.IsHeld());
    }
    // Succeeds only if leaving the scope released the first hold's take. The release that follows
    // would fail with too many posts if the timed-out hold had also released.
    EXPECT_EQ(WaitForSingleObject(h2, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ReleaseSemaphore(h2, 1, nullptr));
    CloseHandle(h1);
    {
        // A hold on a closed handle is not held, keeps ERROR_INVALID_HANDLE as the last error, and
        // releases nothing when it goes out of scope.
        CSemaphoreHold closed(h1);
        EXPECT_FALSE(closed.IsHeld());
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    CloseHandle(h2);
}

TEST_F(SemaphoreTest, ClosedOrUnknownHandle_IsInvalid) {
    HANDLE h = CreateSemaphore(1, 1, kName);
    ASSERT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(ReleaseSemaphore(nullptr, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(SemaphoreTest, FailingLockCall_ReportsWaitFailedAndLeavesItFree) {
    platform::ScopedFaults faults;
    HANDLE h = CreateSemaphore(1, 1, kName);
    // The next flock call made by the semaphore fails with EIO. The test expects the wait to map
    // it through ErrorFromErrno and the following wait to succeed, so the failed wait must not
    // leave the semaphore taken.
    platform::InjectFault("flock", EIO);
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ErrorFromErrno(EIO));
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    ReleaseSemaphore(h, 1, nullptr);
    CloseHandle(h);
}

TEST_F(SemaphoreTest, HeldByAnotherProcess_WaitTimesOutUntilReleased) {
    // The helper takes the semaphore and prints "taken" once it holds it. That is why the create
    // below opens the existing object and reports ERROR_ALREADY_EXISTS.
    vxtest::ChildProcess child({"sem-hold", kName});
    ASSERT_TRUE(child.Expect("taken"));
    HANDLE h = CreateSemaphore(1, 1, kName);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(h, 30), WAIT_TIMEOUT);
    // The helper releases on this command and replies "released". Only then does a 1 s wait
    // succeed.
    child.WriteLine("release");
    ASSERT_TRUE(child.Expect("released"));
    EXPECT_EQ(WaitForSingleObject(h, 1000), WAIT_OBJECT_0);
    ReleaseSemaphore(h, 1, nullptr);
    CloseHandle(h);
}

TEST_F(SemaphoreTest, HolderKilled_OtherTakesItWithinASecond) {
    vxtest::ChildProcess child({"sem-hold", kName});
    ASSERT_TRUE(child.Expect("taken"));
    HANDLE h = CreateSemaphore(1, 1, kName);
    ASSERT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
    // The kill happens 50 ms into the main thread's wait, so the wait is already blocked when the
    // holder dies. The wait must notice the lock freed by the dead process well inside its 1 s.
    std::thread killer([&] {
        std::this_thread::sleep_for(milliseconds(50));
        child.Kill(SIGKILL);
    });
    const auto start = steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(h, 1000), WAIT_OBJECT_0);
    EXPECT_LT(steady_clock::now() - start, seconds(1));
    killer.join();
    ReleaseSemaphore(h, 1, nullptr);
    CloseHandle(h);
}

TEST_F(SemaphoreTest, TwoProcessesCounting_LoseNoIncrement) {
    const std::string file = m_dir.File("count");
    vxtest::WriteFileBytes(file, "0");
    // Each helper does kTimes read-increment-write rounds on the file under the semaphore. If any
    // increment were lost, the file would read less than 2 × 150 = 300.
    constexpr int kTimes = 150;
    vxtest::ChildProcess a({"sem-count", kName, file, std::to_string(kTimes)});
    vxtest::ChildProcess b({"sem-count", kName, file, std::to_string(kTimes)});
    ASSERT_TRUE(a.Expect("done", 15000));
    ASSERT_TRUE(b.Expect("done", 15000));
    EXPECT_EQ(vxtest::ReadFileBytes(file), std::to_string(2 * kTimes));
}

}  // namespace
