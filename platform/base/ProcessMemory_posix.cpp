/*
 * Reads the process's current and peak resident memory from the kernel's per-process status file,
 * scanning it anew on each call, so the numbers are fresh and the calls keep no state.
 */
#include "platform/base/ProcessMemory.h"

#include <cstdio>
#include <cstring>

namespace {

// A "Vm...:  N kB" line of /proc/self/status, in bytes.
ULONGLONG StatusKb(const char* pszKey) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return 0;
    char line[256];
    unsigned long long ullKb = 0;
    const std::size_t nKey = std::strlen(pszKey);
    while (std::fgets(line, sizeof(line), f) != nullptr) {
        // The colon must come right after the key, so "VmRSS" cannot match a longer key that
        // merely starts with it; with no matching line the value stays 0.
        if (std::strncmp(line, pszKey, nKey) == 0 && line[nKey] == ':') {
            std::sscanf(line + nKey + 1, "%llu", &ullKb);
            break;
        }
    }
    std::fclose(f);
    return ullKb * 1024;
}

}  // namespace

ULONGLONG GetPeakResidentBytes() { return StatusKb("VmHWM"); }
ULONGLONG GetResidentBytes() { return StatusKb("VmRSS"); }
