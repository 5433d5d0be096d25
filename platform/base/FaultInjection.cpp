/*
 * Keeps a mutex-guarded list of injected faults and a flag that is set while the list may hold
 * any, so TakeFault can return 0 without locking when none is armed. Faults are tried in the order
 * they were injected, and the first one naming the call decides.
 */
#include "platform/base/FaultInjection.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
namespace {

struct Fault {
    std::string call;
    int nCode;
    FaultMode mode;
    unsigned nSkip;
};

std::mutex g_mutex;
std::vector<Fault> g_faults;
std::atomic<bool> g_bArmed{false};

}  // namespace

void InjectFault(std::string_view call, int nCode, FaultMode mode, unsigned nSkip) {
    std::lock_guard lock(g_mutex);
    g_faults.push_back(Fault{std::string(call), nCode, mode, nSkip});
    g_bArmed.store(true, std::memory_order_release);
}

void ClearFaults() {
    std::lock_guard lock(g_mutex);
    g_faults.clear();
    g_bArmed.store(false, std::memory_order_release);
}

int TakeFault(std::string_view call) {
    if (!g_bArmed.load(std::memory_order_relaxed)) return 0;
    std::lock_guard lock(g_mutex);
    for (auto it = g_faults.begin(); it != g_faults.end(); ++it) {
        if (it->call != call) continue;
        // A skipping fault still claims the call, so a later fault for the same name is not
        // reached until this one's skips run out.
        if (it->nSkip > 0) {
            --it->nSkip;
            return 0;
        }
        const int nCode = it->nCode;
        if (it->mode == FaultMode::Once) {
            g_faults.erase(it);
            // For example, one Once fault with nSkip 2 lets two calls through, fails the third,
            // and is then erased, which drops the flag.
            if (g_faults.empty()) g_bArmed.store(false, std::memory_order_release);
        }
        return nCode;
    }
    return 0;
}

}  // namespace platform
