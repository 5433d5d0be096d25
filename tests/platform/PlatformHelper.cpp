// The second process of the cross-process platform tests. The first argument
// names the role; the helper reports progress as lines on standard output
// and takes orders as lines on standard input. It ends when its input closes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "platform/base/ErrorCodes.h"
#include "platform/named/FileMapping.h"
#include "platform/loop/MessageLoop.h"
#include "platform/loop/Window.h"
#include "tests/platform/HelperMessages.h"
#include "platform/named/Semaphore.h"

namespace {

void Say(const std::string& line) {
    std::cout << line << std::endl;
}

int Fail(const std::string& what) {
    Say("error " + what + " " + std::to_string(GetLastError()));
    return 1;
}

// sem-hold NAME: takes the semaphore, says "taken", gives it back on
// "release" and says "released".
int SemHold(const std::string& name) {
    HANDLE hSem = CreateSemaphore(1, 1, name.c_str());
    if (hSem == nullptr) return Fail("CreateSemaphore");
    if (WaitForSingleObject(hSem, INFINITE) != WAIT_OBJECT_0) return Fail("WaitForSingleObject");
    Say("taken");
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "release") {
            if (!ReleaseSemaphore(hSem, 1, nullptr)) return Fail("ReleaseSemaphore");
            Say("released");
        }
    }
    CloseHandle(hSem);
    return 0;
}

// sem-count NAME FILE N: N times, under the semaphore, reads the number in
// FILE and writes it back plus one, slowly enough that an unguarded
// read-modify-write of two processes would lose counts.
int SemCount(const std::string& name, const std::string& file, int nTimes) {
    HANDLE hSem = CreateSemaphore(1, 1, name.c_str());
    if (hSem == nullptr) return Fail("CreateSemaphore");
    Say("ready");
    for (int i = 0; i < nTimes; ++i) {
        if (WaitForSingleObject(hSem, INFINITE) != WAIT_OBJECT_0) return Fail("WaitForSingleObject");
        long nValue = 0;
        {
            std::ifstream in(file);
            in >> nValue;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        {
            std::ofstream out(file, std::ios::trunc);
            out << nValue + 1;
        }
        if (!ReleaseSemaphore(hSem, 1, nullptr)) return Fail("ReleaseSemaphore");
    }
    CloseHandle(hSem);
    Say("done");
    return 0;
}

// map NAME: opens the 2,000,000-byte mapping and says "opened new" or
// "opened existing"; then "read" says the text at 0x70, "write TEXT" puts
// TEXT there and says "ok", "last" says the value of the last byte.
int Map(const std::string& name) {
    constexpr DWORD kSize = 2000000;
    HANDLE hMap = CreateFileMapping(PAGE_READWRITE, 0, kSize, name.c_str());
    if (hMap == nullptr) return Fail("CreateFileMapping");
    const bool bExisted = GetLastError() == ERROR_ALREADY_EXISTS;
    auto* pView = static_cast<char*>(MapViewOfFile(hMap, FILE_MAP_ALL_ACCESS, 0, 0, kSize));
    if (pView == nullptr) return Fail("MapViewOfFile");
    Say(bExisted ? "opened existing" : "opened new");
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "read") {
            Say("text " + std::string(pView + 0x70));
        } else if (line.rfind("write ", 0) == 0) {
            const std::string text = line.substr(6);
            text.copy(pView + 0x70, text.size());
            pView[0x70 + text.size()] = '\0';
            Say("ok");
        } else if (line == "last") {
            Say("last " + std::to_string(static_cast<unsigned char>(pView[kSize - 1])));
        }
    }
    UnmapViewOfFile(pView);
    CloseHandle(hMap);
    return 0;
}

// window CLASS: makes a window of the class, says "hwnd <id>" and
// "registered <number>" (of kTestMessageName), and runs its loop until the
// input closes. Lines "post HWND MSG WPARAM LPARAM" post from the reading
// thread. The window answers the test messages of HelperMessages.h.
int Window(const std::string& className) {
    HWND hwndSelf = 0;
    const UINT uRegistered = RegisterWindowMessage(vxtest::kTestMessageName);
    hwndSelf = CreateWindow(className.c_str(), [&](HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (uMsg == vxtest::WM_TEST_POST || (uRegistered != 0 && uMsg == uRegistered)) {
            Say("got " + std::to_string(uMsg == uRegistered ? 0 : uMsg) + " " + std::to_string(wParam) + " " +
                std::to_string(lParam));
        } else if (uMsg == vxtest::WM_TEST_SEND) {
            return static_cast<LRESULT>(wParam * 2) + lParam;
        } else if (uMsg == vxtest::WM_TEST_HANG) {
            Say("hanging");
            std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(wParam)));
            return 1;
        } else if (uMsg == vxtest::WM_TEST_ECHO) {
            // Ping-pong for the latency benchmark: answer the sender's window.
            PostMessage(static_cast<HWND>(wParam), vxtest::WM_TEST_ECHO, hWnd, lParam);
        } else if (uMsg == vxtest::WM_TEST_FLOOD) {
            // Posts wParam messages to the window in lParam as fast as its
            // queue takes them, each with its number.
            for (WPARAM i = 0; i < wParam; ++i) {
                while (!PostMessage(static_cast<HWND>(lParam), vxtest::WM_TEST_FLOOD, i, 0)) {
                    if (GetLastError() != ERROR_NOT_ENOUGH_QUOTA) return 0;
                    std::this_thread::yield();
                }
            }
        } else if (uMsg == WM_CLOSE) {
            PostQuitMessage(0);
        }
        return 0;
    });
    if (hwndSelf == 0) return Fail("CreateWindow");
    Say("hwnd " + std::to_string(hwndSelf));
    Say("registered " + std::to_string(uRegistered));
    std::thread reader([hwndSelf] {
        std::string line;
        while (std::getline(std::cin, line)) {
            unsigned long hwnd = 0, uMsg = 0, wParam = 0;
            long lParam = 0;
            if (std::sscanf(line.c_str(), "post %lu %lu %lu %ld", &hwnd, &uMsg, &wParam, &lParam) == 4) {
                Say(PostMessage(static_cast<HWND>(hwnd), static_cast<UINT>(uMsg), wParam, lParam) ? "posted"
                                                                                               : "post failed");
            }
        }
        PostMessage(hwndSelf, WM_CLOSE, 0, 0);
    });
    const int nExit = platform::CMessageLoop::ForThisThread().Run();
    reader.join();
    DestroyWindow(hwndSelf);
    Say("closed");
    return nExit;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string role = argc > 1 ? argv[1] : "";
    if (role == "sem-hold" && argc == 3) return SemHold(argv[2]);
    if (role == "sem-count" && argc == 5) return SemCount(argv[2], argv[3], std::atoi(argv[4]));
    if (role == "map" && argc == 3) return Map(argv[2]);
    if (role == "window" && argc == 3) return Window(argv[2]);
    std::fprintf(stderr, "usage: vx_platform_helper ROLE ARGS...\n");
    return 2;
}
