/*
 * Tests the Win32-style thread priority calls. Each test checks that a call changes only the
 * calling thread, that arguments are checked and refusals reported through GetLastError, and that
 * an injected failure comes back as a return value. Changes happen on a separate std::thread so
 * they do not stay on the test runner's thread.
 */
#include "platform/base/ThreadPriority.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/base/ErrorCodes.h"
#include "platform/base/FaultInjection.h"

namespace {

TEST(ThreadPriority, EachStep_IsSetAndReadBackOnThisThreadOnly) {
    std::thread([] {
        for (const int nPriority : {THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL}) {
            EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), nPriority)) << nPriority;
            EXPECT_EQ(GetThreadPriority(GetCurrentThread()), nPriority);
        }
        // The worker is left at BELOW_NORMAL on purpose. The check after join then shows the main
        // thread still reads NORMAL.
        EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL));
    }).join();
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
}

TEST(ThreadPriority, BadArguments_FailWithTheirCodes) {
    // 7 is not one of the priority steps, so it is refused as a parameter rather than clamped.
    EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 7));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(SetThreadPriority(nullptr, THREAD_PRIORITY_NORMAL));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(ThreadPriority, RefusedRaise_ReturnsAccessDeniedAndKeepsThePriority) {
    std::thread([] {
        if (::geteuid() == 0) {
            // Only this thread gives up root: the raw call is per thread.
            ASSERT_EQ(::syscall(SYS_setresuid, 65534, 65534, 65534), 0);
        }
        // Lowering is allowed without privilege. The following raise is refused with
        // ERROR_ACCESS_DENIED, and the priority reads back unchanged.
        ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL));
        EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
    }).join();
}

TEST(ThreadPriority, InjectedFailure_IsReportedNotThrown) {
    platform::ScopedFaults faults;
    // With the fault injected, SetThreadPriority fails even for an ordinary request. The test
    // checks the failure is a false return plus a last-error code, not an exception.
    platform::InjectFault("SetThreadPriority", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

}  // namespace
