/*
 * Both commands reach the driver only through named objects and its work window: status copies the
 * shared record under the shared-memory semaphore and prints it, then sends code 1 to the work
 * window and, on an answer, adds the state text from the runtime directory; stop posts WM_CLOSE,
 * waits for the window to go and then for the driver's instance lock, all within one 15-second
 * deadline.
 */
#include "driver/DriverCommands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "contract/DriverMessages.h"
#include "contract/ObjectNames.h"
#include "contract/SharedRecord.h"
#include "driver/DriverDaemon.h"
#include "shell/DriverState.h"
#include "platform/base/ErrorCodes.h"
#include "platform/loop/Window.h"
#include "platform/named/FileMapping.h"
#include "platform/named/RuntimeDir.h"
#include "platform/named/Semaphore.h"

namespace {

constexpr UINT kIdentifyTimeoutMs = 2000;
constexpr int kStopTimeoutMs = 15000;

HWND FindDriverWindow() { return FindWindow(MakeObjectName(kWorkWindowClassLabel).c_str(), nullptr); }

const char* ModeText(DWORD dwMode) {
    // The low 16 bits hold the mode and the high 16 the speed in tenths, so 0x000F0002 is
    // accelerated at 1.5, and a speed of 0 means maximum speed.
    switch (dwMode & 0xFFFF) {
        case kModeNone:
            return "none";
        case kModeRealTime:
            return "real time";
        case kModeAccelerated:
            return ModeSpeedTenths(dwMode) == 0 ? "accelerated, maximum speed" : "accelerated";
        default:
            return "unknown";
    }
}

}  // namespace

int RunDriverStatus() {
    HANDLE hSemaphore = CreateSemaphore(1, 1, MakeObjectName(kSharedMemorySemaphoreLabel).c_str());
    HANDLE hMapping = CreateFileMapping(PAGE_READWRITE, 0, kSharedMemorySize, MakeObjectName(kMemoryAreaLabel).c_str());
    void* pView = hMapping ? MapViewOfFile(hMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr;
    if (!hSemaphore || !pView) {
        std::fprintf(stderr, "vocaryx-driver: cannot open the shared objects: %s\n",
                     FormatMessage(GetLastError()).c_str());
        if (pView) UnmapViewOfFile(pView);
        if (hMapping) CloseHandle(hMapping);
        if (hSemaphore) CloseHandle(hSemaphore);
        return 1;
    }
    SharedRecord rec{};
    bool bLocked = false;
    {
        // Waits at most 2 seconds; the record is copied even when the lock stays taken, so a stuck
        // holder cannot block status, and the output then marks the copy as read without the lock.
        CSemaphoreHold hold(hSemaphore, 2000);
        bLocked = hold.IsHeld();
        rec = *static_cast<const SharedRecord*>(pView);
    }
    // The copy lets everything below print with the lock and the mapping already released.
    UnmapViewOfFile(pView);
    CloseHandle(hMapping);
    CloseHandle(hSemaphore);

    std::printf("Shared record%s:\n", bLocked ? "" : " (read without the lock, which stayed taken)");
    std::printf("  instances:        %u\n", rec.nInstances);
    std::printf("  sounds off:       %u\n", rec.nSoundsOff);
    std::printf("  request:          output %u, input %u, notify window 0x%08X\n", rec.wRecOutput, rec.wRecInput,
                rec.hNotifyWnd);
    std::printf("  mode:             0x%08X (%s", rec.dwMode, ModeText(rec.dwMode));
    if ((rec.dwMode & 0xFFFF) == kModeAccelerated && ModeSpeedTenths(rec.dwMode) != 0)
        std::printf(", speed %.1f", ModeSpeedTenths(rec.dwMode) / 10.0);
    std::printf(")\n");
    std::printf("  blocks in list:   %u (first 0x%X, last 0x%X)\n", rec.nBlocks, rec.oFirst, rec.oLast);
    std::printf("  lost:             %.3f s, %d messages\n", static_cast<double>(rec.fLostSeconds), rec.nLostMessages);
    std::printf("  high water:       0x%X\n", rec.oHighWater);

    const HWND hWnd = FindDriverWindow();
    DWORD_PTR dwReply = 0;
    const UINT uMessage = RegisterWindowMessage(MakeObjectName(kWindowsMessageLabel).c_str());
    // Short-circuits when there is no window or no registered message; SMTO_ABORTIFHUNG and the
    // 2-second timeout keep a hung driver from hanging status, and a timeout counts as no answer.
    const bool bAnswered = hWnd != 0 && uMessage != 0 &&
                           SendMessageTimeout(hWnd, uMessage, kCodeIdentify, 0, SMTO_ABORTIFHUNG, kIdentifyTimeoutMs,
                                              &dwReply) != 0;
    if (bAnswered) {
        std::printf("Driver: answers identification with 0x%08lX (work window 0x%08X)\n",
                    static_cast<unsigned long>(dwReply), hWnd);
        std::string runtimeDir;
        // When the runtime directory is unknown the state lines are skipped, but status still
        // returns 0.
        if (platform::GetRuntimeDir(runtimeDir, nullptr)) std::printf("%s", ReadDriverState(runtimeDir).c_str());
        return 0;
    }
    std::printf("Driver: %s\n", hWnd ? "its work window does not answer identification" : "none is running");
    return 1;
}

int RunDriverStop() {
    const HWND hWnd = FindDriverWindow();
    // A failed post is treated the same as no running driver.
    if (!hWnd || !PostMessage(hWnd, WM_CLOSE, 0, 0)) {
        std::fprintf(stderr, "vocaryx-driver: no driver is running.\n");
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopTimeoutMs);
    // Polls every 20 ms; the same deadline also bounds the wait on the instance lock below.
    while (IsWindow(hWnd)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr, "vocaryx-driver: the driver did not end within %d seconds.\n", kStopTimeoutMs / 1000);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The window goes before the driver has tidied up (its sound-server
    // devices); its instance lock tells when it has ended.
    HANDLE hInstance = CreateSemaphore(1, 1, MakeObjectName(kDriverInstanceLabel).c_str());
    // When the lock cannot be opened, the window's going is taken as the end.
    if (hInstance) {
        // Only what is left of the deadline is waited, clamped at 0, so a window gone after 14.9 s
        // leaves 100 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const bool bEnded = WaitForSingleObject(hInstance, static_cast<DWORD>(std::max<long long>(left.count(), 0))) == WAIT_OBJECT_0;
        // The lock is given back at once, since a starting driver takes it with a zero wait and
        // refuses to run while it is taken.
        if (bEnded) ReleaseSemaphore(hInstance, 1, nullptr);
        CloseHandle(hInstance);
        if (!bEnded) {
            std::fprintf(stderr, "vocaryx-driver: the driver did not end within %d seconds.\n", kStopTimeoutMs / 1000);
            return 1;
        }
    }
    std::printf("The driver has ended.\n");
    return 0;
}
