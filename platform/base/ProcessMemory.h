// How much memory this process holds, for benchmarks and diagnostics.
#pragma once

#include "platform/base/WinTypes.h"

// The peak resident set size in bytes since the process started; 0 when
// the system does not say. Any thread.
ULONGLONG GetPeakResidentBytes();
// The resident set size now in bytes; 0 when the system does not say.
ULONGLONG GetResidentBytes();
