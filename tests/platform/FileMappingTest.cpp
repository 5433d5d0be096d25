/*
 * Tests the named shared-memory calls, where each mapping name is backed by a file map.<name> in
 * the runtime directory. A new mapping is zero-filled, owner-only and of full size. A helper child
 * process that opens the same name sees and changes the same bytes. A mapping whose last holder
 * was killed comes back zeroed, and a view keeps the memory alive after its handle is closed. Bad
 * arguments and a failed fallocate each give a specific ERROR_* code.
 */
#include "platform/named/FileMapping.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/base/ErrorCodes.h"
#include "platform/base/FaultInjection.h"
#include "platform/named/RuntimeDir.h"
#include "tests/platform/ChildProcess.h"
#include "tests/platform/Watchdog.h"
#include "tests/support/TempDir.h"

namespace {

// The name holds a run of spaces, and it becomes part of a file name in the runtime directory, as
// the stat below shows.
constexpr const char* kName = "memory area       Zarvelle Vocaryx T3st";
// This is not a whole number of 4096-byte pages (488 pages make 1998848 bytes), so touching
// p[kSize - 1] reaches into a partial last page.
constexpr DWORD kSize = 2000000;

class FileMappingTest : public ::testing::Test {
protected:
    vxtest::TempDir m_dir;
    vxtest::Watchdog m_watchdog;
};

TEST_F(FileMappingTest, NewMapping_IsZeroedOwnerOnlyAndFullyWritable) {
    HANDLE h = CreateFileMapping(PAGE_READWRITE, 0, kSize, kName);
    ASSERT_NE(h, nullptr);
    // ERROR_SUCCESS rather than ERROR_ALREADY_EXISTS shows the name was new.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    auto* p = static_cast<unsigned char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, kSize));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[kSize - 1], 0);
    // The final byte must be writable, so the view covers every requested byte.
    p[kSize - 1] = 0xA5;
    std::string run;
    ASSERT_TRUE(platform::GetRuntimeDir(run));
    struct stat st {};
    // The backing file is runtime dir + "/map." + name, and its size must match the requested
    // kSize.
    ASSERT_EQ(::stat((run + "/map." + kName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, kSize);
    EXPECT_TRUE(UnmapViewOfFile(p));
    EXPECT_TRUE(CloseHandle(h));
}

TEST_F(FileMappingTest, TwoProcesses_SeeTheSameBytes) {
    HANDLE h = CreateFileMapping(PAGE_READWRITE, 0, kSize, kName);
    // A size of 0 maps the whole mapping, as the write to p[kSize - 1] relies on.
    auto* p = static_cast<char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(p, nullptr);
    // The helper's read and write commands work at offset 0x70, as the check after its write
    // shows.
    std::strcpy(p + 0x70, "from the test");
    p[kSize - 1] = 7;

    // "opened existing" proves the helper found this process's mapping instead of making a fresh
    // one.
    vxtest::ChildProcess child({"map", kName});
    ASSERT_TRUE(child.Expect("opened existing"));
    child.WriteLine("read");
    EXPECT_EQ(child.ReadLine(), "text from the test");
    child.WriteLine("last");
    // The helper reports the final byte as 7, so its view also spans the full size.
    EXPECT_EQ(child.ReadLine(), "last 7");
    child.WriteLine("write from the helper");
    ASSERT_EQ(child.ReadLine(), "ok");
    // The helper's write is visible here with no further call, because both processes map the same
    // memory.
    EXPECT_STREQ(p + 0x70, "from the helper");
    UnmapViewOfFile(p);
    CloseHandle(h);
}

TEST_F(FileMappingTest, LastHolderGone_NextCreatorStartsFromZeros) {
    {
        vxtest::ChildProcess child({"map", kName});
        // The child creates the mapping itself and is its only holder.
        ASSERT_TRUE(child.Expect("opened new"));
        child.WriteLine("write stale");
        ASSERT_EQ(child.ReadLine(), "ok");
        child.Kill(SIGKILL);  // a crash, not a clean close
        // Once the child has been reaped, no process holds the mapping, even though it was never
        // closed.
        ASSERT_NE(child.Wait(), -1);
    }
    HANDLE h = CreateFileMapping(PAGE_READWRITE, 0, kSize, kName);
    ASSERT_NE(h, nullptr);
    // ERROR_SUCCESS means the killed child's mapping counts as gone, and this call made a new one.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    auto* p = static_cast<char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(p, nullptr);
    // The text the child wrote at 0x70 did not survive.
    EXPECT_EQ(p[0x70], 0);
    UnmapViewOfFile(p);
    CloseHandle(h);
}

TEST_F(FileMappingTest, ViewOutlivesItsHandle) {
    HANDLE h = CreateFileMapping(PAGE_READWRITE, 0, kSize, kName);
    auto* p = static_cast<char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(p, nullptr);
    std::strcpy(p + 0x70, "kept");
    // Closing the only handle while view p is mapped must not free the memory.
    ASSERT_TRUE(CloseHandle(h));
    HANDLE h2 = CreateFileMapping(PAGE_READWRITE, 0, kSize, kName);
    // The name still resolves because view p keeps the mapping alive.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // A read-only view of the same mapping sees what was written through p.
    auto* p2 = static_cast<char*>(MapViewOfFile(h2, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(p2, nullptr);
    EXPECT_STREQ(p2 + 0x70, "kept");
    EXPECT_TRUE(UnmapViewOfFile(p2));
    EXPECT_TRUE(UnmapViewOfFile(p));
    CloseHandle(h2);
}

TEST_F(FileMappingTest, BadRequests_FailWithTheirCodes) {
    // PAGE_READONLY is refused at creation, and so is a zero size on the next call.
    EXPECT_EQ(CreateFileMapping(PAGE_READONLY, 0, kSize, kName), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CreateFileMapping(PAGE_READWRITE, 0, 0, kName), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A slash in the name is refused, because the name is used inside a file name.
    EXPECT_EQ(CreateFileMapping(PAGE_READWRITE, 0, kSize, "x/y"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);

    HANDLE h = CreateFileMapping(PAGE_READWRITE, 0, kSize, kName);
    ASSERT_NE(h, nullptr);
    // Asking for one byte more than the mapping holds gives ERROR_ACCESS_DENIED, not an
    // invalid-parameter error.
    EXPECT_EQ(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, kSize + 1), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // A low offset of 100 together with size 0 is refused.
    EXPECT_EQ(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 100, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    int nNotAView = 0;
    // An address that is not a view is refused rather than unmapped.
    EXPECT_FALSE(UnmapViewOfFile(&nNotAView));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(h);
    // h was closed just above, so it is no longer a valid handle.
    EXPECT_EQ(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FileMappingTest, NoRoomForTheMemory_FailsAtCreationNotAtFirstWrite) {
    platform::ScopedFaults faults;
    // The default Once mode fails only the first fallocate, which lets the retry below succeed.
    platform::InjectFault("fallocate", ENOSPC);
    EXPECT_EQ(CreateFileMapping(PAGE_READWRITE, 0, kSize, kName), nullptr);
    // ENOSPC from fallocate surfaces at creation as ERROR_DISK_FULL.
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    // Nothing half-made is left for the next try.
    HANDLE h = CreateFileMapping(PAGE_READWRITE, 0, kSize, kName);
    ASSERT_NE(h, nullptr);
    // ERROR_SUCCESS shows the failed attempt left no mapping under the name.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(h);
}

}  // namespace
