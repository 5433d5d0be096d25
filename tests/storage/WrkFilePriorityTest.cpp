// The conversion thread's priority, seen from the thread itself: it lowers
// itself while paced sound arrives, but only where it can come back, so that
// a reader who waits for it always gets it to the caller's priority.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "tests/support/FakeMessageBoxHost.h"
#include "platform/base/ThreadPriority.h"
#include "platform/loop/MessageBox.h"
#include "tests/support/FakeMessageBoxHost.h"
#include "storage/WrkFile.h"
#include "tests/storage/WrkFileFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/FakeMessageBoxHost.h"

using namespace vxtest;

namespace {

const WAVEFORMATEX kSrc = MakePcmFormat(8000, 16, 1);
const WAVEFORMATEX kDst = MakePcmFormat(8000, 8, 1);

// Records one paced block in another format than the recording's (the
// conversion thread is told to fall back), resets (it is raised while the
// reset waits, then lowered), and boosts it from the calling thread.
void RecordResetAndBoost(const std::string& folder, int* pnIdle, int* pnBoosted, int* pnCaller) {
    WrkFile wf;
    wf.OpenWorkFiles(folder);
    ASSERT_TRUE(wf.IsUsable());
    wf.SetRequestedFormat(kDst);
    Event start = BoardStart(1000, kSrc);
    Event block = BoardBlock(1100, kSrc, 1, Ramp(1600, 1));
    ASSERT_TRUE(wf.WriteEvent(&start.Head()));
    ASSERT_TRUE(wf.WriteEvent(&block.Head()));
    wf.ResetRecording();
    ASSERT_TRUE(WaitFor([&] { return wf.GetConvThreadPriority() != THREAD_PRIORITY_HIGHEST; }));
    *pnIdle = wf.GetConvThreadPriority();
    *pnCaller = GetThreadPriority(GetCurrentThread());
    wf.BoostConvThread();
    WaitFor([&] { return wf.GetConvThreadPriority() == *pnCaller; });
    *pnBoosted = wf.GetConvThreadPriority();
}

}  // namespace

TEST(WrkFilePriority, ComesBackForAnOrdinaryUser) {
    TempDir dir;
    ScopedFakeMessageBoxes boxes;
    // An ordinary user may not raise priorities at all (RLIMIT_NICE 0).
    // Root runs the case on a thread that has given up root (the raw call
    // changes the calling thread's credentials only; threads it starts take
    // them over).
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_NICE, &old), 0);
    struct rlimit none = old;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_NICE, &none), 0);
    struct RestoreLimit {
        struct rlimit limit;
        ~RestoreLimit() { ::setrlimit(RLIMIT_NICE, &limit); }
    } restore{old};
    const bool bRoot = ::geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    const std::string folder = dir.File("tmp");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    if (bRoot) {
        ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0711), 0);
    }
    int nIdle = 0, nBoosted = 0, nCaller = 0;
    std::thread([&] {
        if (bRoot) {
            ASSERT_EQ(::syscall(SYS_setresuid, kNobody, kNobody, kNobody), 0);
        }
        ASSERT_FALSE(CanRaiseThreadPriority(THREAD_PRIORITY_NORMAL));
        RecordResetAndBoost(folder, &nIdle, &nBoosted, &nCaller);
    }).join();
    // It never went below what it could come back from.
    EXPECT_EQ(nIdle, nCaller);
    EXPECT_EQ(nBoosted, nCaller);
}

TEST(WrkFilePriority, FallsBackWhereItCanComeBack) {
    if (!CanRaiseThreadPriority(THREAD_PRIORITY_NORMAL)) GTEST_SKIP() << "no right to raise priorities";
    TempDir dir;
    ScopedFakeMessageBoxes boxes;
    int nIdle = 0, nBoosted = 0, nCaller = 0;
    RecordResetAndBoost(dir.Path(), &nIdle, &nBoosted, &nCaller);
    EXPECT_EQ(nIdle, THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_EQ(nBoosted, nCaller);
}
