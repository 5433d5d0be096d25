/*
 * Checks how the per-user runtime folder is chosen, created and vetted. The folder lies under the
 * home folder when that is set and under XDG_RUNTIME_DIR otherwise, and it is made owner-only. A
 * folder that is open to others, is a symbolic link, is a plain file or has another owner is
 * refused with ERROR_ACCESS_DENIED and a sentence giving the path and the reason. Callers of the
 * named-object functions receive the same sentence through LastErrorText.
 */
#include "platform/named/RuntimeDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/base/ErrorCodes.h"
#include "platform/loop/Window.h"
#include "platform/named/FileMapping.h"
#include "platform/named/Semaphore.h"
#include "tests/support/TempDir.h"

namespace {

// Uses lstat so a symbolic link reports its own mode, not its target's. Only permission and
// special bits are kept.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

class RuntimeDirTest : public ::testing::Test {
protected:
    // The expected runtime folder: the run subfolder of the temporary home.
    std::string Run() const { return m_dir.File("home") + "/run"; }
    vxtest::TempDir m_dir;
};

TEST_F(RuntimeDirTest, UnderVocaryxHome_IsCreatedOwnerOnly) {
    std::string path;
    ASSERT_TRUE(platform::GetRuntimeDir(path));
    EXPECT_EQ(path, Run());
    EXPECT_EQ(ModeOf(path), 0700u);
    // Asking again finds it in order.
    ASSERT_TRUE(platform::GetRuntimeDir(path));
}

TEST_F(RuntimeDirTest, MissingHome_IsCreatedToo) {
    const std::string home = m_dir.File("new-home");
    ::setenv("VOCARYX_HOME", home.c_str(), 1);
    std::string path;
    ASSERT_TRUE(platform::GetRuntimeDir(path));
    // The call creates the missing home folder and its run subfolder.
    EXPECT_EQ(path, home + "/run");
}

TEST_F(RuntimeDirTest, WithoutHome_UsesXdgRuntimeDir) {
    const char* pszOld = std::getenv("XDG_RUNTIME_DIR");
    const std::string old = pszOld != nullptr ? pszOld : "";
    const std::string xdg = m_dir.File("xdg");
    std::filesystem::create_directory(xdg);
    ::unsetenv("VOCARYX_HOME");
    ::setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
    std::string path;
    const bool bOk = platform::GetRuntimeDir(path);
    // Restored before the assertions, so a failure cannot leave the variable changed for later
    // tests.
    if (pszOld != nullptr) {
        ::setenv("XDG_RUNTIME_DIR", old.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    ASSERT_TRUE(bOk);
    EXPECT_EQ(path, xdg + "/vocaryx");
    EXPECT_EQ(ModeOf(path), 0700u);
}

TEST_F(RuntimeDirTest, UntrustworthyDirectory_IsRefusedWithAClearText) {
    struct Case {
        const char* pszWhat;
        void (*prepare)(const std::string& run, const std::string& elsewhere);
        const char* pszTextPart;
    };
    // mkdir followed by chmod gives exactly 0755, where the mode passed to mkdir alone would be
    // narrowed by the umask.
    const Case cases[] = {
        {"open to others", [](const std::string& run, const std::string&) {
             ::mkdir(run.c_str(), 0700);
             ::chmod(run.c_str(), 0755);
         }, "mode 0755, expected 0700"},
        {"symlink", [](const std::string& run, const std::string& elsewhere) {
             ::mkdir(elsewhere.c_str(), 0700);
             ASSERT_EQ(::symlink(elsewhere.c_str(), run.c_str()), 0);
         }, "symbolic link"},
        {"plain file", [](const std::string& run, const std::string&) { vxtest::WriteFileBytes(run, "x"); },
         "not a directory"},
    };
    // Each case starts with no run entry and builds its own bad one.
    for (const auto& c : cases) {
        std::filesystem::remove_all(Run());
        c.prepare(Run(), m_dir.File("elsewhere"));
        std::string path;
        std::string text;
        // Cleared first, so the code checked below comes from this call.
        SetLastError(0);
        EXPECT_FALSE(platform::GetRuntimeDir(path, &text)) << c.pszWhat;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << c.pszWhat;
        EXPECT_NE(text.find(Run()), std::string::npos) << text;
        EXPECT_NE(text.find(c.pszTextPart), std::string::npos) << text;
    }
}

TEST_F(RuntimeDirTest, OwnedByAnotherUser_IsRefused) {
    // Only root can give a folder to another user id.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
    ::mkdir(Run().c_str(), 0700);
    ASSERT_EQ(::chown(Run().c_str(), 65534, 65534), 0);
    std::string path;
    std::string text;
    EXPECT_FALSE(platform::GetRuntimeDir(path, &text));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_NE(text.find("owned by another user"), std::string::npos) << text;
}

// The runtime folder is made too open before any named object is created.
TEST_F(RuntimeDirTest, RefusedDirectory_ItsSentenceReachesTheCallersOfNamedObjects) {
    ::mkdir(Run().c_str(), 0700);
    ::chmod(Run().c_str(), 0755);
    struct Case {
        const char* pszCall;
        bool (*call)();
    };
    const Case cases[] = {
        {"CreateSemaphore", [] { return CreateSemaphore(1, 1, "detail test") != nullptr; }},
        {"CreateFileMapping", [] { return CreateFileMapping(PAGE_READWRITE, 0, 4096, "detail test") != nullptr; }},
        {"CreateWindow", [] { return CreateWindow("detail test", [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; }) != 0; }},
        {"RegisterWindowMessage", [] { return RegisterWindowMessage("detail test") != 0; }},
    };
    // Each named-object call fails on that folder, sets ERROR_ACCESS_DENIED and carries the same
    // sentence in LastErrorText.
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call()) << c.pszCall;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << c.pszCall;
        const std::string text = LastErrorText();
        EXPECT_NE(text.find(Run()), std::string::npos) << c.pszCall << ": " << text;
        EXPECT_NE(text.find("mode 0755, expected 0700"), std::string::npos) << c.pszCall << ": " << text;
    }
    // The sentence belongs to that failure only.
    SetLastError(ERROR_ACCESS_DENIED);
    // A code set by hand carries no detail, so the text is just the plain message for that code.
    EXPECT_EQ(GetLastErrorDetail(), "");
    EXPECT_EQ(LastErrorText(), FormatMessage(ERROR_ACCESS_DENIED));
}

}  // namespace
