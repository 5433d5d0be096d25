/*
 * Tests CWallClockAlarm, which posts a message to a window when the wall clock reaches a time set
 * with SetAt. The fixture creates a window whose procedure counts WM_ALARM messages and records
 * the wall time of the last one. AlarmsWithin pumps this thread's message loop through NextMessage
 * until one more alarm arrives or the time runs out.
 */
#include "platform/loop/WallClockAlarm.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <ctime>

#include "platform/loop/MessageLoop.h"
#include "platform/loop/Window.h"
#include "tests/platform/Watchdog.h"
#include "tests/support/TempDir.h"

namespace {

constexpr UINT WM_ALARM = WM_APP + 3;

// Waits at most nTimeoutMs for the loop's next message and dispatches it.
bool NextMessage(int nTimeoutMs) {
    // poll on the loop's wake descriptor blocks until a message may be pending. A time-out, or a
    // wake with nothing to peek, returns false.
    pollfd pfd{platform::CMessageLoop::ForThisThread().GetWakeFd(), POLLIN, 0};
    if (::poll(&pfd, 1, nTimeoutMs) != 1) return false;
    MSG msg{};
    if (!PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) return false;
    DispatchMessage(&msg);
    return true;
}

class WallClockAlarmTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_hWnd = CreateWindow("alarm test", [this](HWND, UINT uMsg, WPARAM, LPARAM) -> LRESULT {
            if (uMsg == WM_ALARM) {
                ++m_nAlarms;
                m_tLast = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
            }
            return 0;
        });
        ASSERT_NE(m_hWnd, 0u);
    }
    void TearDown() override { DestroyWindow(m_hWnd); }

    // Returns the number of alarms dispatched before the deadline. The loop stops after the first
    // new one, so the result is 0 or 1. Other messages are dispatched and the wait continues with
    // the time that is left.
    int AlarmsWithin(int nTimeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
        const int nBefore = m_nAlarms;
        while (m_nAlarms == nBefore) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !NextMessage(static_cast<int>(left.count()))) break;
        }
        return m_nAlarms - nBefore;
    }

    vxtest::TempDir m_dir;
    vxtest::Watchdog m_watchdog;
    HWND m_hWnd = 0;
    int m_nAlarms = 0;
    std::time_t m_tLast = 0;
};

// The latest time set counts, once, and not before the clock shows it.
TEST_F(WallClockAlarmTest, PostsOnceWhenTheClockReachesTheLatestTimeSet) {
    platform::CWallClockAlarm alarm(m_hWnd, WM_ALARM);
    ASSERT_TRUE(alarm.Ok());
    const std::time_t tNow = std::time(nullptr);
    ASSERT_TRUE(alarm.SetAt(tNow + 3600));
    // This second call replaces the one-hour setting, so exactly one alarm is expected within 10
    // s.
    ASSERT_TRUE(alarm.SetAt(tNow + 2));
    EXPECT_EQ(AlarmsWithin(10000), 1);
    // m_tLast is in whole seconds, so this shows the alarm did not fire before the second it was
    // set for.
    EXPECT_GE(m_tLast, tNow + 2);
    EXPECT_EQ(AlarmsWithin(300), 0) << "an alarm posts once";
}

TEST_F(WallClockAlarmTest, ATimePastPostsAtOnce) {
    platform::CWallClockAlarm alarm(m_hWnd, WM_ALARM);
    ASSERT_TRUE(alarm.Ok());
    ASSERT_TRUE(alarm.SetAt(std::time(nullptr) - 60));
    EXPECT_EQ(AlarmsWithin(5000), 1);
    // Destroyed while armed far ahead: its thread ends with it.
    ASSERT_TRUE(alarm.SetAt(std::time(nullptr) + 3600));
}

}  // namespace
