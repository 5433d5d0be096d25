/*
 * Tests the per-thread message loop behind CreateWindow, PostMessage, SendMessage, SetTimer and
 * GetMessage. A window's proc runs on the thread that created it, while other threads post or send
 * to it. PumpPending dispatches one round of pending work and returns how many items it
 * dispatched. The tests cover timer order and KillTimer on a fake clock, wakeups of a sleeping
 * loop and of the wake fd, and cross-thread sends with results, timeouts and sends in both
 * directions. They also cover the queue limit and what happens to queued messages when a window is
 * destroyed.
 */
#include "platform/loop/MessageLoop.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/base/ErrorCodes.h"
#include "platform/loop/Window.h"
#include "tests/platform/Watchdog.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono;

constexpr UINT WM_PING = WM_USER + 10;

// Polls the loop's wake fd for input and is true only if the fd is readable within nTimeoutMs; a
// timeout of 0 checks the current state.
bool WakeFdReadable(int nTimeoutMs) {
    pollfd pfd{platform::CMessageLoop::ForThisThread().GetWakeFd(), POLLIN, 0};
    return ::poll(&pfd, 1, nTimeoutMs) == 1;
}

class MessageLoopTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Only windows made through MakeWindow are destroyed here; windows made with CreateWindow
        // directly are destroyed by their own tests.
        for (HWND hwnd : m_windows) DestroyWindow(hwnd);
    }
    // The window outlives the test body's locals that proc records into, so
    // its WM_DESTROY from TearDown is kept from proc.
    HWND MakeWindow(WNDPROC proc, const char* pszClass = "test window") {
        const HWND hwnd = CreateWindow(pszClass, [proc](HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
            return uMsg == WM_DESTROY ? 0 : proc(hWnd, uMsg, wParam, lParam);
        });
        EXPECT_NE(hwnd, 0u);
        m_windows.push_back(hwnd);
        return hwnd;
    }

    vxtest::TempDir m_dir;
    vxtest::Watchdog m_watchdog;
    std::vector<HWND> m_windows;
};

TEST_F(MessageLoopTest, Timers_FireInOrderOfDueTimeAndKillTimerStopsOne) {
    // On the fake clock, moved 5 ms at a time: a loaded machine cannot
    // reorder the timers.
    FakeClock clock;
    SetClockForTesting(&clock);
    std::vector<UINT_PTR> fired;
    // Declared before the call so the lambda, which captures by reference, sees the handle once
    // MakeWindow returns.
    HWND hwnd = 0;
    hwnd = MakeWindow([&](HWND, UINT uMsg, WPARAM wParam, LPARAM) -> LRESULT {
        if (uMsg != WM_TIMER) return 0;
        fired.push_back(wParam);
        // The third fire is timer 3 at 45 ms, and it kills timer 2 from inside the handler.
        if (fired.size() == 3) KillTimer(hwnd, 2);
        return 0;
    });
    ASSERT_NE(SetTimer(hwnd, 1, 70, nullptr), 0u);
    ASSERT_NE(SetTimer(hwnd, 2, 20, nullptr), 0u);
    ASSERT_NE(SetTimer(hwnd, 3, 45, nullptr), 0u);
    // Steps of 5 ms, at most 100 of them (500 ms), stopping at 8 fires. After the kill: 1 at 70, 3
    // at 90, 3 at 135, 1 at 140, 3 at 180.
    for (int nStep = 0; nStep < 100 && fired.size() < 8; ++nStep) {
        clock.Advance(5);
        platform::CMessageLoop::ForThisThread().PumpPending();
    }
    SetClockForTesting(nullptr);
    ASSERT_EQ(fired.size(), 8u);
    // 2 at 20 ms, 2 at 40, 3 at 45; then 2 is killed.
    EXPECT_EQ((std::vector<UINT_PTR>{fired.begin(), fired.begin() + 3}), (std::vector<UINT_PTR>{2, 2, 3}));
    // After the kill only timers 1 and 3 fire.
    for (std::size_t i = 3; i < fired.size(); ++i) EXPECT_NE(fired[i], 2u) << "at " << i;
    // Killing a timer that was already killed returns false.
    EXPECT_FALSE(KillTimer(hwnd, 2));
}

TEST_F(MessageLoopTest, PostFromAnotherThread_WakesASleepingLoop) {
    std::vector<std::pair<UINT, WPARAM>> got;
    const HWND hwnd = MakeWindow([&](HWND, UINT uMsg, WPARAM wParam, LPARAM) -> LRESULT {
        // WM_CREATE is left out so only later messages are compared.
        if (uMsg != WM_CREATE) got.emplace_back(uMsg, wParam);
        return 0;
    });
    std::thread poster([hwnd] {
        std::this_thread::sleep_for(milliseconds(50));
        PostMessage(hwnd, WM_PING, 7, 0);
    });
    MSG msg{};
    const auto start = steady_clock::now();
    ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
    // At least 40 ms passed, so GetMessage waited for the post, with 10 ms allowed for timing
    // slack.
    EXPECT_GE(steady_clock::now() - start, milliseconds(40));
    EXPECT_EQ(msg.hwnd, hwnd);
    EXPECT_EQ(msg.message, WM_PING);
    DispatchMessage(&msg);
    poster.join();
    EXPECT_EQ(got, (std::vector<std::pair<UINT, WPARAM>>{{WM_PING, 7}}));
}

TEST_F(MessageLoopTest, WakeFd_SignalsPostsAndTimersForAnOutsideLoop) {
    std::vector<UINT> got;
    const HWND hwnd = MakeWindow([&](HWND, UINT uMsg, WPARAM, LPARAM) -> LRESULT {
        if (uMsg != WM_CREATE) got.push_back(uMsg);
        return 0;
    });
    auto& loop = platform::CMessageLoop::ForThisThread();
    // Drain first so the wake fd starts out unreadable.
    loop.PumpPending();
    EXPECT_FALSE(WakeFdReadable(0));
    std::thread([hwnd] { PostMessage(hwnd, WM_PING, 0, 0); }).join();
    EXPECT_TRUE(WakeFdReadable(1000));
    EXPECT_EQ(loop.PumpPending(), 1u);
    // Pumping clears the wake signal.
    EXPECT_FALSE(WakeFdReadable(0));
    // A 10 ms timer makes the fd readable once due, without anyone pumping.
    SetTimer(hwnd, 5, 10, nullptr);
    EXPECT_TRUE(WakeFdReadable(1000));
    EXPECT_EQ(loop.PumpPending(), 1u);
    EXPECT_EQ(got, (std::vector<UINT>{WM_PING, WM_TIMER}));
}

TEST_F(MessageLoopTest, PumpPending_LeavesWhatHandlersPostForTheNextRound) {
    int nCount = 0;
    HWND hwnd = 0;
    hwnd = MakeWindow([&](HWND, UINT uMsg, WPARAM, LPARAM) -> LRESULT {
        if (uMsg == WM_PING) {
            ++nCount;
            PostMessage(hwnd, WM_PING, 0, 0);  // would never end if taken in the same round
        }
        return 0;
    });
    PostMessage(hwnd, WM_PING, 0, 0);
    // The handler's new post is left for the next round, so each pump dispatches exactly one
    // message.
    EXPECT_EQ(platform::CMessageLoop::ForThisThread().PumpPending(), 1u);
    EXPECT_EQ(platform::CMessageLoop::ForThisThread().PumpPending(), 1u);
    EXPECT_EQ(nCount, 2);
}

TEST_F(MessageLoopTest, SendFromAnotherThread_RunsOnTheOwnerAndReturnsTheResult) {
    const auto owner = std::this_thread::get_id();
    std::thread::id ranOn;
    const HWND hwnd = MakeWindow([&](HWND, UINT uMsg, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (uMsg == WM_PING) {
            ranOn = std::this_thread::get_id();
            // 40 + 2 gives the 42 checked below.
            return static_cast<LRESULT>(wParam) + lParam;
        }
        // The sender posts WM_CLOSE after its send returns, and that ends Run.
        if (uMsg == WM_CLOSE) PostQuitMessage(0);
        return 0;
    });
    LRESULT lResult = 0;
    std::thread sender([&] {
        lResult = SendMessage(hwnd, WM_PING, 40, 2);
        PostMessage(hwnd, WM_CLOSE, 0, 0);
    });
    // Run dispatches the sent message on this thread, which ranOn checks.
    platform::CMessageLoop::ForThisThread().Run();
    sender.join();
    EXPECT_EQ(lResult, 42);
    EXPECT_EQ(ranOn, owner);
}

TEST_F(MessageLoopTest, SendToABusyThread_TimesOut) {
    const HWND hwnd = MakeWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 1; });
    std::thread sender([hwnd] {
        DWORD_PTR dwResult = 0;
        const auto start = steady_clock::now();
        // The timeout is 50 ms, and the owner thread is not pumping, so the send cannot be handled
        // in time.
        EXPECT_EQ(SendMessageTimeout(hwnd, WM_PING, 0, 0, SMTO_NORMAL, 50, &dwResult), 0);
        EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
        EXPECT_LT(steady_clock::now() - start, milliseconds(1000));
    });
    sender.join();  // this thread never pumps meanwhile
    // The late message is still dispatched; its answer goes nowhere.
    EXPECT_EQ(platform::CMessageLoop::ForThisThread().PumpPending(), 1u);
}

TEST_F(MessageLoopTest, WindowsOnTwoThreadsSendingToEachOther_DoNotDeadlock) {
    constexpr UINT WM_RELAY = WM_USER + 11;
    HWND hwndA = 0;
    HWND hwndB = 0;
    // The test waits on bBReady so it sends only once hwndB exists.
    std::atomic<bool> bBReady{false};
    std::atomic<bool> bStop{false};
    std::thread threadB([&] {
        hwndB = CreateWindow("thread b", [&](HWND, UINT uMsg, WPARAM wParam, LPARAM) -> LRESULT {
            // B asks A back while A is still waiting for B.
            if (uMsg == WM_RELAY) return SendMessage(hwndA, WM_PING, wParam, 0) + 1;
            return 0;
        });
        bBReady = true;
        while (!bStop) platform::CMessageLoop::ForThisThread().PumpPending(), std::this_thread::sleep_for(milliseconds(1));
        DestroyWindow(hwndB);
    });
    hwndA = MakeWindow([](HWND, UINT uMsg, WPARAM wParam, LPARAM) -> LRESULT {
        // A multiplies by 10 and B adds 1: 4 * 10 + 1 = 41.
        return uMsg == WM_PING ? static_cast<LRESULT>(wParam) * 10 : 0;
    });
    while (!bBReady) std::this_thread::sleep_for(milliseconds(1));
    DWORD_PTR dwResult = 0;
    // While this thread waits for B's reply, it must still handle B's nested send to A, or each
    // thread would wait on the other.
    EXPECT_NE(SendMessageTimeout(hwndB, WM_RELAY, 4, 0, SMTO_NORMAL, 5000, &dwResult), 0);
    EXPECT_EQ(dwResult, 41u);
    // Stops B's pump loop so that thread destroys its window and exits.
    bStop = true;
    threadB.join();
}

TEST_F(MessageLoopTest, FullQueue_RefusesThePostWithoutBlocking) {
    const HWND hwnd = MakeWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    // Fill the queue to exactly kMaxQueue without pumping.
    for (std::size_t i = 0; i < platform::CMessageLoop::kMaxQueue; ++i) {
        ASSERT_TRUE(PostMessage(hwnd, WM_PING, i, 0)) << i;
    }
    EXPECT_FALSE(PostMessage(hwnd, WM_PING, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
    // All kMaxQueue posts are dispatched in a single round.
    EXPECT_EQ(platform::CMessageLoop::ForThisThread().PumpPending(), platform::CMessageLoop::kMaxQueue);
    // Emptying the queue makes room for posts again.
    EXPECT_TRUE(PostMessage(hwnd, WM_PING, 0, 0));
}

TEST_F(MessageLoopTest, DestroyedWindow_RefusesPostsAndFailsWaitingSenders) {
    std::vector<UINT> got;
    // Made without MakeWindow because the test destroys it itself and checks that WM_DESTROY
    // arrives.
    const HWND hwnd = CreateWindow("short-lived", [&](HWND, UINT uMsg, WPARAM, LPARAM) -> LRESULT {
        got.push_back(uMsg);
        return 0;
    });
    ASSERT_NE(hwnd, 0u);
    std::atomic<bool> bSent{false};
    std::thread sender([&] {
        // Set just before the send; the sleep below gives the send time to be queued before the
        // destroy.
        bSent = true;
        DWORD_PTR dwResult = 0;
        EXPECT_EQ(SendMessageTimeout(hwnd, WM_PING, 0, 0, SMTO_NORMAL, 5000, &dwResult), 0);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    });
    while (!bSent) std::this_thread::sleep_for(milliseconds(1));
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_TRUE(DestroyWindow(hwnd));
    platform::CMessageLoop::ForThisThread().PumpPending();  // drops the queued send
    sender.join();
    // The queued WM_PING never reached the proc.
    EXPECT_EQ(got, (std::vector<UINT>{WM_CREATE, WM_DESTROY}));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(PostMessage(hwnd, WM_PING, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // Destroying the window a second time fails.
    EXPECT_FALSE(DestroyWindow(hwnd));
}

TEST_F(MessageLoopTest, MessagesQueuedForADestroyedWindow_ReachNoLaterWindow) {
    std::vector<UINT> gotOld;
    const HWND hOld = CreateWindow("short-lived", [&](HWND, UINT uMsg, WPARAM, LPARAM) -> LRESULT {
        gotOld.push_back(uMsg);
        return 0;
    });
    ASSERT_NE(hOld, 0u);
    ASSERT_TRUE(PostMessage(hOld, WM_PING, 1, 0));
    // The window is destroyed while its WM_PING is still queued.
    ASSERT_TRUE(DestroyWindow(hOld));
    std::vector<UINT> gotNew;
    const HWND hNew = MakeWindow([&](HWND, UINT uMsg, WPARAM, LPARAM) -> LRESULT {
        gotNew.push_back(uMsg);
        return 0;
    });
    EXPECT_NE(hNew, hOld);  // handles come back only after all the others
    // The post for hOld is dropped, and nothing is queued for hNew, since its WM_CREATE came
    // outside any pump.
    EXPECT_EQ(platform::CMessageLoop::ForThisThread().PumpPending(), 0u);
    EXPECT_EQ(gotOld, (std::vector<UINT>{WM_CREATE, WM_DESTROY}));
    EXPECT_EQ(gotNew, (std::vector<UINT>{WM_CREATE}));
}

}  // namespace
