// The levels of an opened WAVE file, scanned on a thread of their own into a
// CLevelSummary, so that the overview fills in progressively and the main
// thread never reads the whole file. The scan opens the file by its path
// through a handle of its own, so the document may close or replace its file
// at any time. Start and Stop on the main thread; the summary any thread.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "storage/LevelSummary.h"

class CLevelScan {
public:
    CLevelScan() = default;
    ~CLevelScan() { Stop(); }
    CLevelScan(const CLevelScan&) = delete;
    CLevelScan& operator=(const CLevelScan&) = delete;

    // Scans the file at path unless the scan of the same key runs or ran;
    // key says which sound it is (the path with its length and format), so
    // that a file replaced under the same name is scanned again.
    void Start(const std::string& path, const std::string& key);
    // Ends the scan (at its next piece) and empties the summary.
    void Stop();
    const std::string& Key() const { return m_key; }
    const CLevelSummary& Summary() const { return m_summary; }
    // Whether the thread has gone through the whole file (or given up on it).
    bool IsDone() const { return m_bDone.load(); }

private:
    void Run(std::string path);

    CLevelSummary m_summary;
    std::string m_key;
    std::thread m_thread;
    std::atomic<bool> m_bCancel{false};
    std::atomic<bool> m_bDone{false};
};
