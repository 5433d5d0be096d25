/*
 * Tests CSafeReplace, which writes new contents for a file beside it and only puts them in place
 * on Commit. Begin checks the target and opens an unnamed temporary, or a named one when openat
 * fails; Write fills it; Commit installs it; Abort discards it. The tests check that the old file
 * and its mode survive each failure and that no temporary is left in the folder. They also check
 * that error texts name the paths and that links are followed while other kinds of target are
 * refused. Injected faults make chosen system calls fail.
 */
#include "platform/files/SafeReplace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "platform/base/ErrorCodes.h"
#include "platform/base/FaultInjection.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class SafeReplaceTest : public ::testing::Test {
protected:
    // Fixes the umask at 022, matching the 0644 the first test expects for a new file. TearDown
    // restores the previous mask.
    void SetUp() override {
        m_oldMask = ::umask(022);
        fs::create_directory(Folder());
    }
    void TearDown() override { ::umask(m_oldMask); }

    std::string Folder() const { return m_dir.File("out"); }
    std::string Target() const { return Folder() + "/take.wav"; }
    // Every name in the folder, so any leftover temporary shows up as an extra entry.
    std::set<std::string> Entries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(Folder())) names.insert(entry.path().filename().string());
        return names;
    }
    // Follows links, unlike lstat, and gives 0 when the path cannot be read.
    static mode_t ModeOf(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    // chmod sets the old file's mode exactly, independent of the umask.
    void MakeOld(mode_t mode) {
        vxtest::WriteFileBytes(Target(), "old contents");
        ::chmod(Target().c_str(), mode);
    }

    vxtest::TempDir m_dir;
    platform::ScopedFaults m_faults;
    mode_t m_oldMask = 0;
};

TEST_F(SafeReplaceTest, NewFile_AppearsOnlyOnCommitWithTheUsualMode) {
    CSafeReplace replace;
    ASSERT_TRUE(replace.Begin(Target())) << replace.ErrorText();
    // With no fault injected, Begin uses a temporary with no name, so the folder stays empty until
    // Commit.
    EXPECT_TRUE(replace.IsUnnamed());
    ASSERT_TRUE(replace.Write("new", 3));
    EXPECT_TRUE(Entries().empty()) << "nothing is visible before the commit";
    ASSERT_TRUE(replace.Commit()) << replace.ErrorText();
    // After Commit the object holds no file handle.
    EXPECT_EQ(replace.GetHandle(), HFILE_INVALID);
    EXPECT_EQ(vxtest::ReadFileBytes(Target()), "new");
    EXPECT_EQ(ModeOf(Target()), 0644u);
    EXPECT_EQ(Entries(), (std::set<std::string>{"take.wav"}));
}

// With umask 077 a new file would get 0600, so getting 0640 or 0664 back proves the mode was
// copied from the old file.
TEST_F(SafeReplaceTest, Replace_KeepsTheOldFilesMode_WhateverTheUmask) {
    for (const mode_t mode : {0600u, 0640u, 0664u}) {
        MakeOld(mode);
        ::umask(077);
        CSafeReplace replace;
        ASSERT_TRUE(replace.Begin(Target())) << replace.ErrorText();
        ASSERT_TRUE(replace.Write("new", 3));
        ASSERT_TRUE(replace.Commit()) << replace.ErrorText();
        EXPECT_EQ(vxtest::ReadFileBytes(Target()), "new");
        EXPECT_EQ(ModeOf(Target()), mode) << std::oct << mode;
        EXPECT_EQ(Entries(), (std::set<std::string>{"take.wav"}));
    }
}

// Runs body as an ordinary user in a child process when we are root (for
// whom no folder is read-only); returns its exit code.
int AsOrdinaryUser(const std::function<int()>& body) {
    // When not running as root, body runs in this process, where folder permissions already apply.
    if (::geteuid() != 0) return body();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group is dropped first, because once setresuid gives up root, setresgid would be
        // refused. Exit code 99 marks a failed drop, and _exit skips the exit handlers the child
        // inherited.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(99);
        ::_exit(body());
    }
    int nStatus = 0;
    ::waitpid(pid, &nStatus, 0);
    // 98 when the child was ended by a signal or otherwise did not exit normally.
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 98;
}

TEST_F(SafeReplaceTest, ReadOnlyFolder_FailsAtBeginNamingTheFolder_AndKeepsTheOldFile) {
    MakeOld(0644);
    ::chmod(m_dir.Path().c_str(), 0755);
    ::chmod(Folder().c_str(), 0555);
    // Each failed check returns its own number, since an EXPECT inside a forked child would not
    // reach the parent's report.
    const int nResult = AsOrdinaryUser([this] {
        CSafeReplace replace;
        if (replace.Begin(Target())) return 1;
        if (GetLastError() != ERROR_ACCESS_DENIED) return 2;
        const std::string text = replace.ErrorText();
        if (text.find(Folder()) == std::string::npos || text.find("cannot be written in") == std::string::npos) {
            return 3;
        }
        return 0;
    });
    ::chmod(Folder().c_str(), 0755);
    // 0 means Begin refused with ERROR_ACCESS_DENIED and named the folder.
    EXPECT_EQ(nResult, 0);
    EXPECT_EQ(vxtest::ReadFileBytes(Target()), "old contents");
    EXPECT_EQ(Entries(), (std::set<std::string>{"take.wav"}));
}

TEST_F(SafeReplaceTest, FailureOnTheWay_KeepsTheOldFileAndLeavesNoTemporary) {
    struct Case {
        const char* pszCall;
        int nErrno;
        DWORD dwExpected;
    };
    const Case cases[] = {
        {"write", ENOSPC, ErrorFromErrno(ENOSPC)},
        {"fdatasync", EIO, ErrorFromErrno(EIO)},
        {"linkat", EMLINK, ErrorFromErrno(EMLINK)},
        {"rename", EXDEV, ErrorFromErrno(EXDEV)},
    };
    // Runs every case first with the unnamed temporary, then with a named one forced by making
    // openat fail.
    for (const bool bNamed : {false, true}) {
        for (const Case& c : cases) {
            if (bNamed && std::string(c.pszCall) == "linkat") continue;  // a named file is never linked
            MakeOld(0600);
            // Injected before Begin, so the unnamed temporary cannot be made.
            if (bNamed) platform::InjectFault("openat", EOPNOTSUPP);
            CSafeReplace replace;
            ASSERT_TRUE(replace.Begin(Target())) << replace.ErrorText();
            EXPECT_EQ(replace.IsUnnamed(), !bNamed);
            // Injected after Begin, so the fault hits Write or Commit.
            platform::InjectFault(c.pszCall, c.nErrno);
            // && skips Commit when Write has already failed.
            const bool bOk = replace.Write("new", 3) && replace.Commit();
            EXPECT_FALSE(bOk) << c.pszCall;
            EXPECT_EQ(GetLastError(), c.dwExpected) << c.pszCall;
            const std::string text = replace.ErrorText();
            EXPECT_NE(text.find(Target()), std::string::npos) << text;
            // The text names both the target and the temporary.
            EXPECT_NE(text.find(replace.GetTempPath()), std::string::npos) << text;
            replace.Abort();
            // Cleared before the checks, so the reads below are not hit by injected faults.
            platform::ClearFaults();
            EXPECT_EQ(vxtest::ReadFileBytes(Target()), "old contents") << c.pszCall;
            EXPECT_EQ(ModeOf(Target()), 0600u) << c.pszCall;
            EXPECT_EQ(Entries(), (std::set<std::string>{"take.wav"})) << c.pszCall << (bNamed ? " named" : "");
        }
    }
}

TEST_F(SafeReplaceTest, NoUnnamedFiles_FallsBackToANamedTemporaryThatCommitAndAbortClear) {
    // Both errors from openat make Begin fall back to a named temporary.
    for (const int nErrno : {EOPNOTSUPP, EISDIR}) {
        for (const bool bCommit : {true, false}) {
            MakeOld(0600);
            platform::InjectFault("openat", nErrno);
            CSafeReplace replace;
            ASSERT_TRUE(replace.Begin(Target())) << replace.ErrorText();
            EXPECT_FALSE(replace.IsUnnamed());
            const std::string tempName = fs::path(replace.GetTempPath()).filename().string();
            // Unlike the unnamed temporary, the named one is visible next to the target from Begin
            // on.
            EXPECT_EQ(Entries(), (std::set<std::string>{"take.wav", tempName}));
            EXPECT_EQ(ModeOf(replace.GetTempPath()), 0600u) << "private from the first byte";
            ASSERT_TRUE(replace.Write("new", 3));
            if (bCommit) {
                ASSERT_TRUE(replace.Commit()) << replace.ErrorText();
            } else {
                replace.Abort();
            }
            EXPECT_EQ(vxtest::ReadFileBytes(Target()), bCommit ? "new" : "old contents");
            EXPECT_EQ(Entries(), (std::set<std::string>{"take.wav"}));
        }
    }
}

TEST_F(SafeReplaceTest, ManyLeftoverTemporaries_DoNotGetInTheWay) {
    // Fills the folder with 999 files named VXtmp1.tmp to VXtmp999.tmp.
    for (int n = 1; n <= 999; ++n) vxtest::WriteFileBytes(Folder() + "/VXtmp" + std::to_string(n) + ".tmp", "");
    for (const bool bNamed : {false, true}) {
        if (bNamed) platform::InjectFault("openat", EOPNOTSUPP);
        CSafeReplace replace;
        ASSERT_TRUE(replace.Begin(Target())) << replace.ErrorText();
        ASSERT_TRUE(replace.Write("new", 3));
        ASSERT_TRUE(replace.Commit()) << replace.ErrorText();
        EXPECT_EQ(vxtest::ReadFileBytes(Target()), "new");
        // 999 of those files plus the target: the new temporary did not clash with them, and none
        // of them was removed.
        EXPECT_EQ(Entries().size(), 1000u);
    }
}

TEST_F(SafeReplaceTest, InterruptOrTerminate_RemovesTheNamedTemporary) {
    // Each signal is raised in a forked child that holds a named temporary with data in it.
    for (const int nSignal : {SIGINT, SIGTERM}) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            platform::InjectFault("openat", EOPNOTSUPP);
            CSafeReplace replace;
            if (!replace.Begin(Target()) || !replace.Write("partial", 7)) ::_exit(1);
            ::raise(nSignal);
            ::_exit(2);  // not reached: the signal ends the process
        }
        int nStatus = 0;
        ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
        // The child must be ended by that signal itself, not by an exit after some cleanup.
        EXPECT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == nSignal) << nStatus;
        // No target was ever made in this test, so the folder must be empty: the temporary is gone
        // too.
        EXPECT_TRUE(Entries().empty()) << *Entries().begin();
    }
}

}  // namespace

// What is not a regular file that we may write is refused at Begin and left
// as it was; a symbolic link is written through to its target and stays.
TEST_F(SafeReplaceTest, Targets_LinksAreFollowed_OtherKindsRefused) {
    MakeOld(0644);
    const std::string link = Folder() + "/link.wav";
    // A relative link inside the folder, pointing to take.wav.
    ASSERT_EQ(::symlink("take.wav", link.c_str()), 0);
    {
        CSafeReplace replace;
        ASSERT_TRUE(replace.Begin(link)) << replace.ErrorText();
        ASSERT_TRUE(replace.Write("new", 3));
        ASSERT_TRUE(replace.Commit()) << replace.ErrorText();
    }
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    // The link stays a link; the new contents went to the file it points to.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(vxtest::ReadFileBytes(Target()), "new");

    const std::string fifo = Folder() + "/fifo.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string readOnly = Folder() + "/readonly.wav";
    vxtest::WriteFileBytes(readOnly, "mine");
    ::chmod(readOnly.c_str(), 0444);
    struct Case {
        std::string target;
        DWORD dwError;
    };
    // The cases are a fifo and a 0444 file, which are not writable regular files; the folder
    // itself, with and without a trailing slash; a path whose parent folder is missing; and
    // /dev/full, a device.
    const Case cases[] = {
        {fifo, ERROR_ACCESS_DENIED},
        {readOnly, ERROR_ACCESS_DENIED},
        {Folder(), ERROR_DIRECTORY},
        {Folder() + "/", ERROR_DIRECTORY},
        {Folder() + "/none/x.wav", ERROR_PATH_NOT_FOUND},
        {"/dev/full", ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        CSafeReplace replace;
        EXPECT_FALSE(replace.Begin(c.target));
        EXPECT_EQ(GetLastError(), c.dwError);
        // Each refusal comes with a reason.
        EXPECT_FALSE(replace.WhyRefused().empty());
    }
    // The refused targets are left as they were.
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(vxtest::ReadFileBytes(readOnly), "mine");
}
