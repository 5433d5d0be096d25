// A wake-up at a time of the wall clock, for a process that sleeps for hours
// between things to do. The loop's timers count the monotonic tick, which
// stands still while the machine is suspended and knows nothing of a clock
// that is set; this alarm counts real time: it posts its message to the
// window when the clock reaches the time given (at once after a resume that
// passed it), and also whenever the clock is set, so that the owner can look
// at the time again and arm anew. One time at a time: SetAt replaces it.
//
// Thread rules: construct, SetAt and destroy on one thread; the message
// arrives through the window's loop. The watcher thread it keeps only waits.
#pragma once

#include <ctime>
#include <memory>

#include "platform/base/WinTypes.h"

namespace platform {

class CWallClockAlarm {
public:
    CWallClockAlarm(HWND hWnd, UINT uMsg);
    ~CWallClockAlarm();
    CWallClockAlarm(const CWallClockAlarm&) = delete;
    CWallClockAlarm& operator=(const CWallClockAlarm&) = delete;

    // False when the alarm could not be made (the last error says why).
    bool Ok() const;
    // Arms for tWhen, seconds since the epoch; a time past posts at once.
    // False with the last error set when the alarm cannot be armed.
    bool SetAt(std::time_t tWhen);

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

}  // namespace platform
