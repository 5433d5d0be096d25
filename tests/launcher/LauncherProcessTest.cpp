/*
 * Starts the real launcher binary and checks that a job stored while it runs starts the program
 * named in the settings. That program is a shell script that writes its arguments to a temporary
 * file and then renames it, so the test never reads a half-written file. The job is stored two
 * seconds ahead and announced by a broadcast window message.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#include "contract/DriverMessages.h"
#include "contract/ObjectNames.h"
#include "platform/loop/Window.h"
#include "schedule/ScheduleJob.h"
#include "schedule/ScheduleTime.h"
#include "settings/RegCache.h"
#include "shell/TextFormat.h"
#include "tests/platform/Watchdog.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

bool WaitForFile(const std::string& path, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

// The real launcher with an empty schedule sleeps; a job stored and
// announced with the settings-changed code starts at its time as
// FullProgName /S:N.
TEST(LauncherProcessTest, AnAnnouncedJobStartsTheProgramAtItsTime) {
    vxtest::Watchdog watchdog(std::chrono::seconds(40));
    vxtest::TempDir dir;
    const std::string started = dir.File("started");
    const std::string program = dir.File("fake-vocaryx");
    vxtest::WriteFileBytes(program, "#!/bin/sh\necho \"$@\" > '" + started + ".tmp' && mv '" + started + ".tmp' '" + started + "'\n");
    ::chmod(program.c_str(), 0700);
    {
        CRegCache settings;
        settings.Open(HKEY_CURRENT_USER, "Software\\Zarvelle\\Vocaryx", TRUE, FALSE);
        settings.Set("FullProgName", REG_SZ, 0, program);
        settings.Flush();
    }
    const char* argv[] = {VX_LAUNCHER, nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, VX_LAUNCHER, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // This gives the launcher time to start and sleep on its empty schedule before the job is
    // stored.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // Two seconds from now, on the wall clock.
    const SYSTEMTIME at = SystemTimeOfMoment(std::floor(NowMoment() / 1000) * 1000 + 2000);
    {
        // The start is stored as HHMMSS from at, which is now rounded down to a whole second plus
        // 2000 ms. For example, at 10:15:07.8 the stored time is 101509.
        CRegCache sched;
        sched.Open(HKEY_CURRENT_USER, kSchedKey, FALSE, FALSE);
        sched.Set(JobValueName(42), REG_SZ, 0,
                  StrPrintf("E P D %02i%02i%02i N 000000 0 S,I,O \"\"", at.wHour, at.wMinute, at.wSecond));
        sched.Flush();
    }
    DWORD_PTR dwResult = 0;
    SendMessageTimeout(HWND_BROADCAST, RegisterWindowMessage(MakeObjectName(kWindowsMessageLabel).c_str()), kCodeSettingsChanged, 0,
                       SMTO_ABORTIFHUNG, 2000, &dwResult);
    EXPECT_TRUE(WaitForFile(started, std::chrono::seconds(15)));
    EXPECT_EQ(vxtest::ReadFileBytes(started), "/S:42\n");
    ::kill(pid, SIGTERM);
    int nStatus = 0;
    ::waitpid(pid, &nStatus, 0);
}
