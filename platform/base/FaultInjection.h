// Lets a test make a named platform call fail with a chosen code, so that
// every failure path can be reached without a broken disk or device.
//
// Names are the call's own: "write", "pwrite", "fdatasync", "open" for the
// system calls in Syscalls.h (the code is an errno value), or a Windows-shaped
// call such as "RegSetValueEx" (the code is a Windows error code).
#pragma once

#include <string_view>

namespace platform {

enum class FaultMode {
    Once,    // the next matching call fails, later ones succeed
    Always,  // every matching call fails until ClearFaults
};

// Any thread. nSkip calls succeed before the first failure.
void InjectFault(std::string_view call, int nCode, FaultMode mode = FaultMode::Once, unsigned nSkip = 0);

// Any thread. Removes every injected fault.
void ClearFaults();

// Any thread. Returns the code the call must fail with, or 0 to go ahead.
// Costs one relaxed atomic load while no fault is armed.
int TakeFault(std::string_view call);

// Removes every fault when it goes out of scope, so that a failing test
// never leaks faults into the next one.
class ScopedFaults {
public:
    ScopedFaults() = default;
    ScopedFaults(const ScopedFaults&) = delete;
    ScopedFaults& operator=(const ScopedFaults&) = delete;
    ~ScopedFaults() { ClearFaults(); }
};

}  // namespace platform
