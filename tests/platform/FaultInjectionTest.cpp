/*
 * Tests the fault table: InjectFault files an errno under a call name, and TakeFault hands it back
 * on the next matching take. In Once mode a fault is used up by one take; in Always mode it
 * repeats until ClearFaults. An optional count lets that many takes pass with 0 before the fault
 * fires. The last test shows a sys wrapper turning a taken fault into -1 with errno set, without
 * writing any bytes. Each test holds a ScopedFaults while it injects.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/FaultInjection.h"
#include "platform/base/Syscalls.h"
#include "tests/support/TempDir.h"

using platform::FaultMode;

TEST(FaultInjection, OnceFailsOnlyTheNextCall) {
    platform::ScopedFaults faults;
    // With no mode or count given, the fault fires on the very next take, and only on that take.
    platform::InjectFault("RegSetValueEx", 5);
    EXPECT_EQ(platform::TakeFault("RegSetValueEx"), 5);
    // A take with no fault pending returns 0.
    EXPECT_EQ(platform::TakeFault("RegSetValueEx"), 0);
}

TEST(FaultInjection, AlwaysFailsUntilCleared) {
    platform::ScopedFaults faults;
    platform::InjectFault("write", ENOSPC, FaultMode::Always);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(platform::TakeFault("write"), ENOSPC);
    // Faults are keyed by call name, so a fault on "write" leaves "read" untouched.
    EXPECT_EQ(platform::TakeFault("read"), 0);
    platform::ClearFaults();
    EXPECT_EQ(platform::TakeFault("write"), 0);
}

TEST(FaultInjection, SkipLetsTheFirstCallsThrough) {
    platform::ScopedFaults faults;
    // A count of 2 lets takes one and two return 0; the third returns EIO, and Once then spends
    // the fault.
    platform::InjectFault("fdatasync", EIO, FaultMode::Once, 2);
    EXPECT_EQ(platform::TakeFault("fdatasync"), 0);
    EXPECT_EQ(platform::TakeFault("fdatasync"), 0);
    EXPECT_EQ(platform::TakeFault("fdatasync"), EIO);
    EXPECT_EQ(platform::TakeFault("fdatasync"), 0);
}

TEST(FaultInjection, SyscallFailsWithTheInjectedErrnoAndWritesNothing) {
    vxtest::TempDir dir;
    const int fd = platform::sys::Open(dir.File("f").c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    platform::ScopedFaults faults;
    // A count of 1 lets the first write through and fails only the second.
    platform::InjectFault("write", ENOSPC, FaultMode::Once, 1);
    EXPECT_EQ(platform::sys::WriteFull(fd, "abc", 3), 3);
    errno = 0;
    EXPECT_EQ(platform::sys::WriteFull(fd, "def", 3), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(platform::sys::WriteFull(fd, "gh", 2), 2);
    platform::sys::Close(fd);
    // The failed write left nothing behind: the file holds the first and third writes only, 3 + 2
    // = 5 bytes.
    EXPECT_EQ(vxtest::ReadFileBytes(dir.File("f")), "abcgh");
}
