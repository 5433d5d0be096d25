// SIGINT and SIGTERM for a program that runs until it is told to end: they
// are blocked in every thread and handed to a callback on a watcher thread,
// which typically posts a message to the main loop.
#pragma once

#include <functional>
#include <thread>

namespace platform {

class CTerminationSignals {
public:
    // Main thread, before any other thread starts (threads inherit the
    // blocked signals). onSignal runs on the watcher thread, once per signal.
    explicit CTerminationSignals(std::function<void(int nSignal)> onSignal);
    // Main thread. Stops the watcher; the signals stay blocked.
    ~CTerminationSignals();
    CTerminationSignals(const CTerminationSignals&) = delete;
    CTerminationSignals& operator=(const CTerminationSignals&) = delete;

    bool IsWatching() const { return m_fdSignal >= 0; }

private:
    std::function<void(int)> m_onSignal;
    int m_fdSignal = -1;  // signalfd
    int m_fdStop = -1;    // eventfd
    std::thread m_thread;
};

}  // namespace platform
