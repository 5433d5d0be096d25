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

#include "platform/ErrorCodes.h"
#include "platform/Semaphore.h"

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

}  // namespace

int main(int argc, char** argv) {
    const std::string role = argc > 1 ? argv[1] : "";
    if (role == "sem-hold" && argc == 3) return SemHold(argv[2]);
    if (role == "sem-count" && argc == 5) return SemCount(argv[2], argv[3], std::atoi(argv[4]));
    std::fprintf(stderr, "usage: vx_platform_helper ROLE ARGS...\n");
    return 2;
}
