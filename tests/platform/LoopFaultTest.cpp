// The message loop's timers on an installed clock, and the loop's and the
// windows' system calls failing through the fault table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/base/ErrorCodes.h"
#include "platform/base/FaultInjection.h"
#include "platform/loop/MessageLoop.h"
#include "platform/loop/Window.h"
#include "platform/named/RuntimeDir.h"
#include "tests/platform/Watchdog.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempDir.h"

namespace {

// Fixture that installs a FakeClock at tick 1000 as the loop's clock for each test. Its TearDown
// destroys the test's windows and then removes the clock.
class LoopClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_clock.SetTickCount(1000);
        SetClockForTesting(&m_clock);
    }
    void TearDown() override {
        for (HWND hwnd : m_windows) DestroyWindow(hwnd);
        SetClockForTesting(nullptr);
    }
    // Makes a window whose proc appends each WM_TIMER id to fired. The proc touches fired only on
    // WM_TIMER, so the WM_DESTROY sent from TearDown, after fired is gone, never reaches it.
    HWND TimerWindow(std::vector<UINT_PTR>& fired) {
        const HWND hwnd = CreateWindow("clock test", [&fired](HWND, UINT uMsg, WPARAM wParam, LPARAM) -> LRESULT {
            if (uMsg == WM_TIMER) fired.push_back(wParam);
            return 0;
        });
        EXPECT_NE(hwnd, 0u);
        m_windows.push_back(hwnd);
        return hwnd;
    }

    vxtest::TempDir m_dir;
    vxtest::Watchdog m_watchdog;
    FakeClock m_clock;
    std::vector<HWND> m_windows;
};

TEST_F(LoopClockTest, TimersFireWhenTheClockIsAdvanced_InDueOrder_OnceWhenLate) {
    std::vector<UINT_PTR> fired;
    const HWND hwnd = TimerWindow(fired);
    auto& loop = platform::CMessageLoop::ForThisThread();
    // From tick 1000, timer 1 is due at +100, timer 2 at +30 and timer 3 at +50.
    ASSERT_NE(SetTimer(hwnd, 1, 100, nullptr), 0u);
    ASSERT_NE(SetTimer(hwnd, 2, 30, nullptr), 0u);
    ASSERT_NE(SetTimer(hwnd, 3, 50, nullptr), 0u);
    EXPECT_EQ(loop.PumpPending(), 0u);
    m_clock.Advance(29);
    EXPECT_EQ(loop.PumpPending(), 0u);
    m_clock.Advance(1);
    // At +30 only timer 2 is due, and its next turn comes at +60.
    EXPECT_EQ(loop.PumpPending(), 1u);
    EXPECT_EQ(fired, (std::vector<UINT_PTR>{2}));
    // 100 ms later timer 3 (due at 50), 2 (due at 60) and 1 (due at 100)
    // have fallen due; each fires once, in that order.
    m_clock.Advance(100);
    EXPECT_EQ(loop.PumpPending(), 3u);
    EXPECT_EQ(fired, (std::vector<UINT_PTR>{2, 3, 2, 1}));
    // Killing timer 2 leaves timers 1 and 3.
    ASSERT_TRUE(KillTimer(hwnd, 2));
    m_clock.Advance(1000);
    // After 1000 ms more, timers 3 and 1 each fire once despite many missed periods, with 3 first
    // because it fell due earlier.
    EXPECT_EQ(loop.PumpPending(), 2u);
    EXPECT_EQ(fired, (std::vector<UINT_PTR>{2, 3, 2, 1, 3, 1}));
}

TEST_F(LoopClockTest, TickCountWrap_DoesNotStopOrFireTimers) {
    std::vector<UINT_PTR> fired;
    const HWND hwnd = TimerWindow(fired);
    auto& loop = platform::CMessageLoop::ForThisThread();
    // This is 16 ticks before the 32-bit count wraps to 0.
    m_clock.SetTickCount(0xFFFFFFF0u);
    loop.PumpPending();
    // Due 40 ms on, at a tick past the wrap: 0xFFFFFFF0 + 0x28 wraps to 0x18.
    ASSERT_NE(SetTimer(hwnd, 7, 40, nullptr), 0u);
    m_clock.Advance(0x20);  // past the wrap, 32 ms on
    EXPECT_EQ(loop.PumpPending(), 0u);
    // 32 + 8 = 40 ms, so the timer is now due.
    m_clock.Advance(8);
    EXPECT_EQ(loop.PumpPending(), 1u);
    // A clock set back holds the timers still rather than firing them.
    m_clock.SetTickCount(5);
    EXPECT_EQ(loop.PumpPending(), 0u);
    m_clock.Advance(39);
    EXPECT_EQ(loop.PumpPending(), 0u);
    m_clock.Advance(1);
    // After the clock is set back to 5, the timer fires only after a full 40 ms more, at tick 45.
    EXPECT_EQ(loop.PumpPending(), 1u);
    EXPECT_EQ(fired, (std::vector<UINT_PTR>{7, 7}));
}

TEST_F(LoopClockTest, AdvancingTheClock_WakesALoopWaitingInGetMessage) {
    // Set only after SetTimer; advancing earlier would leave the hour-long timer due an hour past
    // the advance, so it would never fire.
    std::atomic<bool> bArmed{false};
    UINT_PTR nFired = 0;
    std::thread loopThread([&] {
        const HWND hwnd = CreateWindow("clock waiter", [&](HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM) -> LRESULT {
            if (uMsg == WM_TIMER) {
                nFired = wParam;
                KillTimer(hWnd, wParam);
                // Quitting ends the GetMessage loop so the thread can destroy its window and
                // finish.
                PostQuitMessage(0);
            }
            return 0;
        });
        ASSERT_NE(hwnd, 0u);
        // An hour on the fake clock: only the advance below can fire it.
        ASSERT_NE(SetTimer(hwnd, 42, 3600 * 1000, nullptr), 0u);
        bArmed = true;
        MSG msg{};
        while (GetMessage(&msg, 0, 0, 0)) DispatchMessage(&msg);
        DestroyWindow(hwnd);
    });
    while (!bArmed) std::this_thread::yield();
    // Advancing from this thread must wake the loop blocked in GetMessage on the other thread.
    m_clock.Advance(3600 * 1000);
    loopThread.join();
    EXPECT_EQ(nFired, 42u);
}

// Endpoint files of this process's windows in the runtime directory.
int OurEndpoints() {
    std::string dir;
    if (!platform::GetRuntimeDir(dir)) return -1;
    char szPrefix[16];
    // The prefix is "w" plus getpid() << 10 in 8 hex digits, and only its first 6 characters are
    // compared. For example, pid 0x1234 gives 0x48D000, so "w0048d000", and entries are matched on
    // "w0048d".
    std::snprintf(szPrefix, sizeof szPrefix, "w%08x", static_cast<unsigned>(::getpid()) << 10);
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().compare(0, 6, szPrefix, 6) == 0) ++n;  // pid part of the id
    }
    return n;
}

TEST(LoopFaultTest, FailingSocketCallOfCreateWindow_GivesItsErrorAndLeavesNoEndpoint) {
    vxtest::TempDir dir;
    vxtest::Watchdog watchdog;
    platform::ScopedFaults faults;
    const auto proc = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
    struct Case {
        const char* pszCall;
        int nErrno;
    };
    // Each case fails, once, one of the calls CreateWindow makes while setting up the window's
    // endpoint.
    for (const Case c : {Case{"socket", EMFILE}, Case{"setsockopt", ENOMEM}, Case{"bind", EACCES},
                         Case{"chmod", EPERM}, Case{"epoll_ctl", ENOSPC}}) {
        platform::InjectFault(c.pszCall, c.nErrno);
        EXPECT_EQ(CreateWindow("fault test", proc), 0u) << c.pszCall;
        // The injected errno reaches the caller through GetLastError, translated by
        // ErrorFromErrno.
        EXPECT_EQ(GetLastError(), ErrorFromErrno(c.nErrno)) << c.pszCall;
        // The failed attempt leaves no endpoint file behind.
        EXPECT_EQ(OurEndpoints(), 0) << c.pszCall;
        // The failure passes: the next window is made as usual.
        const HWND hwnd = CreateWindow("fault test", proc);
        EXPECT_NE(hwnd, 0u) << c.pszCall;
        EXPECT_EQ(OurEndpoints(), 1) << c.pszCall;
        DestroyWindow(hwnd);
    }
}

TEST(LoopFaultTest, LoopThatCannotGetItsDescriptors_FailsCreateWindowCleanly) {
    vxtest::TempDir dir;
    vxtest::Watchdog watchdog;
    platform::ScopedFaults faults;
    // A new thread for each call, so CreateWindow has to build that thread's loop and meets the
    // fault while doing so.
    for (const char* pszCall : {"epoll_create1", "eventfd", "timerfd_create"}) {
        std::thread([pszCall] {
            platform::InjectFault(pszCall, EMFILE);
            const auto proc = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
            EXPECT_EQ(CreateWindow("fault test", proc), 0u) << pszCall;
            EXPECT_EQ(GetLastError(), ErrorFromErrno(EMFILE)) << pszCall;
            // The loop that failed to build is not kept for the thread, so the next CreateWindow
            // builds it again.
            EXPECT_EQ(platform::CMessageLoop::FindForThisThread(), nullptr) << pszCall;
            const HWND hwnd = CreateWindow("fault test", proc);
            EXPECT_NE(hwnd, 0u) << pszCall;
            DestroyWindow(hwnd);
        }).join();
    }
}

TEST(LoopFaultTest, FailingSendOfAReply_LeavesTheSenderWithAClearError) {
    vxtest::TempDir dir;
    vxtest::Watchdog watchdog;
    platform::ScopedFaults faults;
    const HWND hwnd = CreateWindow("reply test", [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 5; });
    ASSERT_NE(hwnd, 0u);
    std::atomic<bool> bDone{false};
    LRESULT lResult = -1;
    DWORD dwError = 0;
    std::thread sender([&] {
        DWORD_PTR dwResult = 0;
        lResult = SendMessageTimeout(hwnd, WM_USER, 0, 0, SMTO_NORMAL, 5000, &dwResult);
        dwError = GetLastError();
        bDone = true;
    });
    // From here on every send fails with EPIPE, including the one that would carry the window's
    // result of 5 back.
    platform::InjectFault("send", EPIPE, platform::FaultMode::Always);
    while (!bDone) platform::CMessageLoop::ForThisThread().PumpPending();
    sender.join();
    EXPECT_EQ(lResult, 0);
    EXPECT_EQ(dwError, static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    DestroyWindow(hwnd);
}

}  // namespace
