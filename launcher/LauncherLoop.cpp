/*
 * Puts the launcher's core behind a hidden window. CProgramStarter starts the program for each job
 * and tracks its process. RunLauncherLoop feeds the window's alarm, timer and settings-changed
 * messages into CLauncherCore::Check. Each check re-arms the wall-clock alarm for the next wake,
 * falling back to a window timer when there is no alarm or it refuses the time. The schedule is
 * read once at start and again on each settings-changed broadcast.
 */
#include "launcher/LauncherLoop.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "contract/DriverMessages.h"
#include "contract/ObjectNames.h"
#include "platform/base/ErrorCodes.h"
#include "platform/loop/MessageLoop.h"
#include "platform/loop/WallClockAlarm.h"
#include "platform/loop/Window.h"
#include "platform/process/Process.h"
#include "schedule/ScheduleTime.h"
#include "settings/RegCache.h"
#include "shell/Reporter.h"

namespace {

constexpr const char* kSettingsKey = "Software\\Zarvelle\\Vocaryx";
constexpr const char* kLauncherWindowClass = "Vocaryx launcher";
constexpr UINT_PTR kCheckTimer = 1;
constexpr UINT kAlarmMessage = WM_APP + 1;
constexpr DWORD kFallbackSleepMs = 60000;

}  // namespace

// The path is read anew for each start, so a path stored after the launcher began is used at once.
bool CProgramStarter::StartJob(DWORD nJob, std::string* pWhy) {
    CRegCache settings;
    settings.Open(HKEY_CURRENT_USER, kSettingsKey, TRUE, FALSE);
    const RegValue* pPath = settings.Get("FullProgName");
    if (pPath == nullptr || pPath->nType != REG_SZ || pPath->strText.empty()) {
        *pWhy = "the program's path (FullProgName) is not stored; start Vocaryx once";
        return false;
    }
    DWORD dwProcessId = 0;
    // The program gets one argument, for example "/S:7" for job 7.
    if (!StartProgram(pPath->strText, {"/S:" + std::to_string(nJob)}, &dwProcessId)) {
        *pWhy = pPath->strText + ": " + FormatMessage(GetLastError());
        return false;
    }
    // A later start of the same job replaces the process remembered for it.
    m_processOf[nJob] = dwProcessId;
    return true;
}

bool CProgramStarter::IsJobRunning(DWORD nJob) {
    const auto it = m_processOf.find(nJob);
    if (it == m_processOf.end()) return false;
    if (IsProgramRunning(it->second)) return true;
    // An ended process is forgotten, so later calls answer false without asking the system.
    m_processOf.erase(it);
    return false;
}

std::vector<ScheduleJob> ReadSchedule() {
    CRegCache cache;
    cache.Open(HKEY_CURRENT_USER, kSchedKey, FALSE, FALSE);
    return ReadJobs(cache);
}

int RunLauncherLoop() {
    CProgramStarter starter;
    CLauncherCore core(starter);
    core.SetJobs(ReadSchedule());
    const UINT uRegistered = RegisterWindowMessage(MakeObjectName(kWindowsMessageLabel).c_str());
    HWND hWnd = 0;
    std::unique_ptr<platform::CWallClockAlarm> pAlarm;
    auto CheckAndArm = [&] {
        const double dNow = NowMoment();
        const DWORD dwMs = core.Check(dNow);
        // In whole seconds, rounded up: an alarm a moment before the start
        // would find nothing due and arm for the same second again.
        const double dWake = std::ceil((dNow + dwMs) / 1000.0) * 1000.0;
        // For example, dNow 1000500 and dwMs 2000 give a wake at 1003000, the next whole second
        // after 1002500. Once SetAt succeeds, no timer is needed.
        if (pAlarm && pAlarm->SetAt(UnixTimeOfMoment(dWake))) {
            KillTimer(hWnd, kCheckTimer);  // a fallback of an earlier round
            return;
        }
        // Without the alarm the loop's tick serves, which a suspend stops:
        // a look every minute then.
        SetTimer(hWnd, kCheckTimer, std::clamp<DWORD>(dwMs, 10, kFallbackSleepMs), nullptr);
    };
    // Timer and alarm messages both lead to a check. The broadcast re-reads the schedule first, so
    // its check already sees the new jobs.
    hWnd = CreateWindow(MakeObjectName(kLauncherWindowClass).c_str(), [&](HWND, UINT uMsg, WPARAM wParam, LPARAM) -> LRESULT {
        if ((uMsg == WM_TIMER && wParam == kCheckTimer) || uMsg == kAlarmMessage) {
            CheckAndArm();
        } else if (uMsg == uRegistered && uRegistered != 0 && wParam == kCodeSettingsChanged) {
            core.SetJobs(ReadSchedule());
            CheckAndArm();
        }
        return 0;
    });
    if (hWnd == 0) {
        ReportSystemError(GetLastError(), "CreateWindow", TRUE);
        return 1;
    }
    // The alarm is made after the window because it posts kAlarmMessage to it. An alarm that fails
    // to set up is dropped, and CheckAndArm then uses the window timer.
    pAlarm = std::make_unique<platform::CWallClockAlarm>(hWnd, kAlarmMessage);
    if (!pAlarm->Ok()) pAlarm.reset();
    // The first check runs before the loop, so the first wake is already armed.
    CheckAndArm();
    return platform::CMessageLoop::ForThisThread().Run();
}
