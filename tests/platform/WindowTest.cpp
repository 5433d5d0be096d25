// Windows and messages between real processes: the helper executable runs a
// window of its own in a second (third, fourth) process.
#include "platform/loop/Window.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/ErrorCodes.h"
#include "platform/loop/MessageLoop.h"
#include "platform/named/RuntimeDir.h"
#include "tests/platform/ChildProcess.h"
#include "tests/platform/HelperMessages.h"
#include "tests/platform/Watchdog.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono;
using vxtest::ChildProcess;

constexpr const char* kClass = "work window class Zarvelle Vocaryx T3st";

// A helper process with a window; its id is read from the helper's first line.
struct HelperWindow {
    // The helper prints "hwnd <id>" and then "registered <number>". The prefixes are 5 and 11
    // characters long, which the substr offsets skip. A missing or malformed line leaves the field
    // 0, and the tests assert on that.
    explicit HelperWindow(const char* pszClass = kClass) : child({"window", pszClass}) {
        const auto line = child.ReadLine();
        if (line && line->rfind("hwnd ", 0) == 0) hwnd = static_cast<HWND>(std::stoul(line->substr(5)));
        const auto reg = child.ReadLine();
        if (reg && reg->rfind("registered ", 0) == 0) uRegistered = static_cast<UINT>(std::stoul(reg->substr(11)));
    }
    ChildProcess child;
    HWND hwnd = 0;
    UINT uRegistered = 0;
};

std::string EndpointOf(HWND hwnd) {
    std::string dir;
    EXPECT_TRUE(platform::GetRuntimeDir(dir));
    char szPrefix[16];
    // The endpoint file name starts with 'w', eight hex digits and a dot. For example, id 0x1a2b
    // gives the prefix "w00001a2b.".
    std::snprintf(szPrefix, sizeof szPrefix, "w%08x.", hwnd);
    // Returns the first entry in the runtime directory with that prefix, or an empty string when
    // the window has no endpoint file.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind(szPrefix, 0) == 0) return entry.path().string();
    }
    return "";
}

class WindowTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (HWND hwnd : m_windows) DestroyWindow(hwnd);
    }
    // Only messages from WM_USER up are recorded. Messages are added only while this thread pumps,
    // so pGot must stay alive while the test pumps. The window is destroyed in TearDown.
    HWND MakeWindow(std::vector<MSG>* pGot, const char* pszClass = "test main view") {
        const HWND hwnd = CreateWindow(pszClass, [pGot](HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (uMsg >= WM_USER) pGot->push_back(MSG{hWnd, uMsg, wParam, lParam, 0});
            return 0;
        });
        EXPECT_NE(hwnd, 0u);
        m_windows.push_back(hwnd);
        return hwnd;
    }
    // Pumps this thread's loop until pGot holds n messages or 5 s pass.
    static bool PumpUntil(const std::vector<MSG>& got, std::size_t n) {
        const auto deadline = steady_clock::now() + seconds(5);
        while (got.size() < n && steady_clock::now() < deadline) {
            platform::CMessageLoop::ForThisThread().PumpPending();
            std::this_thread::sleep_for(milliseconds(1));
        }
        return got.size() >= n;
    }

    vxtest::TempDir m_dir;
    // Longer than the default 20 s because these tests start and wait on several helper processes.
    vxtest::Watchdog m_watchdog{seconds(30)};
    std::vector<HWND> m_windows;
};

TEST_F(WindowTest, PostToAnotherProcess_IsDispatchedThereWithItsParameters) {
    HelperWindow helper;
    ASSERT_NE(helper.hwnd, 0u);
    // The helper's id, shifted right by 10 bits, must not equal this process's pid.
    EXPECT_NE(helper.hwnd >> 10, static_cast<HWND>(::getpid()));
    EXPECT_TRUE(IsWindow(helper.hwnd));
    // 0xFFFFFFFF and -5 check that the full unsigned wParam and a negative lParam cross the
    // process boundary. The helper prints them in decimal.
    ASSERT_TRUE(PostMessage(helper.hwnd, vxtest::WM_TEST_POST, 0xFFFFFFFFu, -5));
    EXPECT_TRUE(helper.child.Expect("got " + std::to_string(vxtest::WM_TEST_POST) + " 4294967295 -5"));
}

TEST_F(WindowTest, PostFromAnotherProcess_ReachesOurLoop) {
    std::vector<MSG> got;
    const HWND hwnd = MakeWindow(&got);
    HelperWindow helper;
    // The helper is told to post to our window and answers "posted" first. Pumping then only has
    // to pick up a message already sent.
    helper.child.WriteLine("post " + std::to_string(hwnd) + " " + std::to_string(WM_USER + 9) + " 3 4");
    ASSERT_TRUE(helper.child.Expect("posted"));
    ASSERT_TRUE(PumpUntil(got, 1));
    EXPECT_EQ(got[0].hwnd, hwnd);
    EXPECT_EQ(got[0].message, WM_USER + 9);
    EXPECT_EQ(got[0].wParam, 3u);
    EXPECT_EQ(got[0].lParam, 4);
}

TEST_F(WindowTest, SendToAnotherProcess_ReturnsItsReply) {
    HelperWindow helper;
    DWORD_PTR dwResult = 0;
    ASSERT_NE(SendMessageTimeout(helper.hwnd, vxtest::WM_TEST_SEND, 20, 2, SMTO_NORMAL, 2000, &dwResult), 0);
    // Both expected replies, 42 for (20, 2) and 201 for (100, 1), equal twice wParam plus lParam.
    EXPECT_EQ(dwResult, 42u);
    EXPECT_EQ(SendMessage(helper.hwnd, vxtest::WM_TEST_SEND, 100, 1), 201);
}

TEST_F(WindowTest, SendToAHungWindow_GivesUpAfterTheTimeOut) {
    HelperWindow helper;
    ASSERT_TRUE(PostMessage(helper.hwnd, vxtest::WM_TEST_HANG, 3000, 0));
    // Sent messages go before posted ones: only a loop that is already stuck
    // is hung.
    ASSERT_TRUE(helper.child.Expect("hanging"));
    DWORD_PTR dwResult = 0;
    const auto start = steady_clock::now();
    // SMTO_ABORTIFHUNG with a 100 ms time-out must fail with ERROR_TIMEOUT. It must take at least
    // about 100 ms (5 ms slack for clock granularity) and well under 1 s.
    EXPECT_EQ(SendMessageTimeout(helper.hwnd, vxtest::WM_TEST_SEND, 1, 1, SMTO_ABORTIFHUNG, 100, &dwResult), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    const auto elapsed = steady_clock::now() - start;
    EXPECT_GE(elapsed, milliseconds(95));
    EXPECT_LT(elapsed, milliseconds(1000));
}

TEST_F(WindowTest, SendToAProcessThatDies_FailsAtOnceAndRemovesItsEndpoint) {
    HelperWindow helper;
    ASSERT_TRUE(PostMessage(helper.hwnd, vxtest::WM_TEST_HANG, 3000, 0));
    ASSERT_TRUE(helper.child.Expect("hanging"));
    // The kill comes 100 ms into a send allowed 10 s. The test expects the send to fail with
    // ERROR_INVALID_WINDOW_HANDLE within 3 s, so the death of the peer must end the wait.
    std::thread killer([&] {
        std::this_thread::sleep_for(milliseconds(100));
        helper.child.Kill(SIGKILL);
    });
    DWORD_PTR dwResult = 0;
    const auto start = steady_clock::now();
    EXPECT_EQ(SendMessageTimeout(helper.hwnd, vxtest::WM_TEST_SEND, 1, 1, SMTO_NORMAL, 10000, &dwResult), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_LT(steady_clock::now() - start, seconds(3));
    killer.join();
    helper.child.Wait();
    const std::string endpoint = EndpointOf(helper.hwnd);
    EXPECT_FALSE(endpoint.empty());  // a crash leaves it behind...
    EXPECT_FALSE(PostMessage(helper.hwnd, vxtest::WM_TEST_POST, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(EndpointOf(helper.hwnd), "");  // ...and the first post to it clears it away
    EXPECT_FALSE(IsWindow(helper.hwnd));
}

TEST_F(WindowTest, FullQueueOfAPeer_RefusesPostsWithoutBlocking) {
    HelperWindow helper;
    ASSERT_TRUE(PostMessage(helper.hwnd, vxtest::WM_TEST_HANG, 3000, 0));
    ASSERT_TRUE(helper.child.Expect("hanging"));
    const auto start = steady_clock::now();
    bool bRefused = false;
    // The helper is hung, so its queue fills. Some post among the 100000 must be refused with
    // ERROR_NOT_ENOUGH_QUOTA, and the whole loop must finish within 2 s, so a full queue refuses
    // instead of blocking.
    for (int i = 0; i < 100000 && !bRefused; ++i) {
        if (!PostMessage(helper.hwnd, vxtest::WM_TEST_POST, i, 0)) {
            EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
            bRefused = true;
        }
    }
    EXPECT_TRUE(bRefused);
    EXPECT_LT(steady_clock::now() - start, seconds(2));
}

TEST_F(WindowTest, FindWindow_FindsALiveWindowOfAnotherProcessByClass) {
    EXPECT_EQ(FindWindow(kClass, nullptr), 0u);
    HWND hwndDead = 0;
    {
        HelperWindow dead;
        hwndDead = dead.hwnd;
        dead.child.Kill(SIGKILL);
        dead.child.Wait();
    }
    // The dead helper's window is not found even though it may have left its endpoint behind. The
    // final check shows its endpoint was removed.
    EXPECT_EQ(FindWindow(kClass, nullptr), 0u);  // the dead one is skipped
    HelperWindow helper;
    HelperWindow other("some other class");
    EXPECT_EQ(FindWindow(kClass, nullptr), helper.hwnd);
    EXPECT_EQ(FindWindow("some other class", nullptr), other.hwnd);
    // A leading part of a class name does not match; only the whole name does.
    EXPECT_EQ(FindWindow("work window class", nullptr), 0u);
    EXPECT_EQ(EndpointOf(hwndDead), "");
}

TEST_F(WindowTest, BroadcastToThreeProcessesWithOneDead_ReachesTheLiveOnes) {
    std::vector<MSG> got;
    const HWND hwndOwn = MakeWindow(&got);
    const UINT uMsg = RegisterWindowMessage(vxtest::kTestMessageName);
    ASSERT_NE(uMsg, 0u);
    auto a = std::make_unique<HelperWindow>();
    auto b = std::make_unique<HelperWindow>();
    auto c = std::make_unique<HelperWindow>();
    ASSERT_EQ(a->uRegistered, uMsg);
    ASSERT_EQ(c->uRegistered, uMsg);
    // b is killed before the broadcast, so delivery must skip its stale endpoint and then remove
    // it.
    b->child.Kill(SIGKILL);
    b->child.Wait();

    ASSERT_TRUE(PostMessage(HWND_BROADCAST, uMsg, 5, 0));
    EXPECT_TRUE(a->child.Expect("got 0 5 0"));
    EXPECT_TRUE(c->child.Expect("got 0 5 0"));
    // Our own window, registered for nothing special, also receives the broadcast of the
    // registered message.
    ASSERT_TRUE(PumpUntil(got, 1));
    EXPECT_EQ(got[0].hwnd, hwndOwn);
    EXPECT_EQ(EndpointOf(b->hwnd), "");

    // Sent with a time-out per window: the hung one costs its 100 ms only.
    ASSERT_TRUE(PostMessage(a->hwnd, vxtest::WM_TEST_HANG, 2000, 0));
    ASSERT_TRUE(a->child.Expect("hanging"));
    const auto start = steady_clock::now();
    DWORD_PTR dwResult = 0;
    // With a 100 ms time-out for each window, the hung helper delays the broadcast by that amount
    // only, so the whole send stays under 1 s and still succeeds.
    EXPECT_NE(SendMessageTimeout(HWND_BROADCAST, uMsg, 2, 0, SMTO_ABORTIFHUNG, 100, &dwResult), 0);
    EXPECT_LT(steady_clock::now() - start, milliseconds(1000));
    EXPECT_TRUE(c->child.Expect("got 0 2 0"));
    // Nothing pumps between the broadcast send and this check, so the test expects our own
    // window's copy to be delivered within the send call itself.
    EXPECT_EQ(got.size(), 2u);
}

TEST_F(WindowTest, RegisterWindowMessage_SameNumberForTheSameNameEverywhere) {
    const UINT uFirst = RegisterWindowMessage("windows message    Zarvelle Vocaryx T3st");
    const UINT uSecond = RegisterWindowMessage("another name");
    EXPECT_GE(uFirst, MSG_REGISTERED_FIRST);
    EXPECT_NE(uFirst, uSecond);
    // Names differing only in letter case get the same number.
    EXPECT_EQ(RegisterWindowMessage("WINDOWS MESSAGE    zarvelle vocaryx t3st"), uFirst);
    HelperWindow helper;
    // The helper registers its name after ours, in its own process.
    const UINT uTest = RegisterWindowMessage(vxtest::kTestMessageName);
    EXPECT_EQ(helper.uRegistered, uTest);
    EXPECT_NE(uTest, uFirst);
    EXPECT_NE(uTest, uSecond);
    // An empty name, or one containing a newline, is refused with 0 and ERROR_INVALID_PARAMETER.
    for (const char* pszBad : {"", "two\nlines"}) {
        EXPECT_EQ(RegisterWindowMessage(pszBad), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

// Sends raw bytes to one of our endpoints, optionally claiming another user.
void SendRaw(const std::string& path, const void* pData, size_t nSize, bool bForeignUser = false) {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly less leaves room for the terminating zero, which the zero-initialised address
    // already holds.
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    path.copy(addr.sun_path, path.size());
    iovec iov{const_cast<void*>(pData), nSize};
    msghdr header{};
    header.msg_name = &addr;
    header.msg_namelen = sizeof addr;
    header.msg_iov = &iov;
    header.msg_iovlen = 1;
    // Sized and aligned for a single ucred control message. It is only attached when bForeignUser
    // is set.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
    if (bForeignUser) {
        // Only a privileged sender may claim another user.
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr* pCmsg = CMSG_FIRSTHDR(&header);
        pCmsg->cmsg_level = SOL_SOCKET;
        pCmsg->cmsg_type = SCM_CREDENTIALS;
        pCmsg->cmsg_len = CMSG_LEN(sizeof(ucred));
        // Our own pid, with uid and gid 65534.
        const ucred cred{::getpid(), 65534, 65534};
        std::memcpy(CMSG_DATA(pCmsg), &cred, sizeof cred);
    }
    EXPECT_GE(::sendmsg(fd, &header, 0), 0) << std::strerror(errno);
    ::close(fd);
}

// Fields are laid out in wire order with no padding: offsets 0, 4, 6, 8, 12, 16 and 24, for 32
// bytes in all.
struct RawWire {
    std::uint32_t dwMagic;
    std::uint16_t wVersion;
    std::uint16_t wKind;
    std::uint32_t hwnd;
    std::uint32_t message;
    std::uint64_t wParam;
    std::int64_t lParam;
};

TEST_F(WindowTest, BadDatagrams_AreDroppedAndCountedNeverDispatched) {
    std::vector<MSG> got;
    const HWND hwnd = MakeWindow(&got);
    const std::string path = EndpointOf(hwnd);
    ASSERT_FALSE(path.empty());
    // The one well-formed datagram: current magic, version 1, kind 1, addressed to our window.
    // Each case below changes one field or the length.
    const RawWire good{0x4D575856, 1, 1, hwnd, WM_USER + 20, 1, 2};
    struct Case {
        const char* pszWhat;
        RawWire wire;
        size_t nSize;
    };
    // A 31-byte, empty, wrong-magic, version-2, unknown-kind, send without a reply channel, or
    // wrongly addressed datagram must each be dropped and counted.
    const Case cases[] = {
        {"short", good, sizeof good - 1},
        {"empty", good, 0},
        {"bad magic", RawWire{0x12345678, 1, 1, hwnd, WM_USER + 20, 1, 2}, sizeof good},
        {"future version", RawWire{0x4D575856, 2, 1, hwnd, WM_USER + 20, 1, 2}, sizeof good},
        {"unknown kind", RawWire{0x4D575856, 1, 9, hwnd, WM_USER + 20, 1, 2}, sizeof good},
        {"send without reply channel", RawWire{0x4D575856, 1, 2, hwnd, WM_USER + 20, 1, 2}, sizeof good},
        {"other window", RawWire{0x4D575856, 1, 1, hwnd + 1, WM_USER + 20, 1, 2}, sizeof good},
    };
    const auto nBefore = platform::GetDroppedMessageCount();
    for (const auto& c : cases) SendRaw(path, &c.wire, c.nSize);
    // 48 bytes, the good datagram followed by 16 zero bytes. Too long also counts as bad.
    std::vector<char> longer(sizeof good + 16, 0);
    std::memcpy(longer.data(), &good, sizeof good);
    SendRaw(path, longer.data(), longer.size());
    // Seven cases plus the long one make 8 drops. A 9th is expected only when running as root,
    // where the claimed foreign credentials can be sent at all.
    std::size_t nExpected = std::size(cases) + 1;
    if (::geteuid() == 0) {
        SendRaw(path, &good, sizeof good, true);
        ++nExpected;
    }
    // A good one last: when it arrives, all before it have been judged.
    SendRaw(path, &good, sizeof good);
    ASSERT_TRUE(PumpUntil(got, 1));
    // Exactly one message is dispatched: the final good datagram, none of the bad ones.
    EXPECT_EQ(got.size(), 1u);
    EXPECT_EQ(platform::GetDroppedMessageCount() - nBefore, nExpected);
}

}  // namespace
