// A job's progress on a terminal: when a job runs without a display and
// standard error is a terminal, one line there is rewritten in place once a
// second (what the job does, elapsed and whole time, sound recorded, size,
// lost time), and at the end one line says what was saved and where, or why
// the job failed. Nothing is printed where standard error is not a terminal
// (cron, the launcher, CI): ProgramMain makes one only for a terminal.
// Main thread only.
#pragma once

#include <cstdio>
#include <string>

#include "platform/base/WinTypes.h"
#include "shell/Reporter.h"

// What a running job has done, as the program parts see it.
struct JobProgress {
    bool bRecord = false;     // a record job, else a play job
    double dStopMoment = 0;   // when the job ends (moments, ms); 0 not known
    double dSoundSeconds = 0; // sound recorded so far
    ULONGLONG nBytes = 0;     // its size
    double dLostSeconds = 0;  // sound the driver could not deliver
};

// How a job ended, taken as its parts go away.
struct JobEnding {
    bool bRecord = false;
    bool bFailed = false;
    bool bInterrupted = false;
    std::string savedPath;  // absolute; empty when nothing was saved
    double dSavedSeconds = 0;
};

// "Recording 00:01:23 of 00:05:00 · 1:23.4 recorded · 14.6 MB · nothing lost";
// dTotalMs 0 leaves out "of ...".
std::string JobProgressLine(const JobProgress& progress, double dElapsedMs, double dTotalMs);

// "Saved 5:00.0 to /home/me/take.wav", "Interrupted; saved ...", or why it
// failed (reason: the last error the job logged).
std::string JobEndLine(const JobEnding& outcome, const std::string& reason);

class IJobProgressSource {
public:
    virtual ~IJobProgressSource() = default;
    // False while no job runs.
    virtual bool SampleJobProgress(JobProgress* pProgress) = 0;
    virtual JobEnding SampleJobEnding() = 0;
};

// Sits between the reporter and the log: a job's log entries say when it
// started ("R"), and give the reason of a failure ("E").
class CTerminalProgress final : public ILogWriter {
public:
    CTerminalProgress(ILogWriter* pLog, IJobProgressSource& source, std::FILE* pOut);
    ~CTerminalProgress() override;
    CTerminalProgress(const CTerminalProgress&) = delete;
    CTerminalProgress& operator=(const CTerminalProgress&) = delete;

    bool AppendLogEntry(const std::string& text, char chKind, DWORD nJob) override;

    // The job's parts are about to go: the end line, once, for a job that
    // started or failed.
    void OnJobEnding();

private:
    void Show();

    ILogWriter* m_pLog;
    IJobProgressSource& m_source;
    std::FILE* m_pOut;
    HWND m_hWnd = 0;
    double m_dStartMoment = 0;  // 0: no job started yet
    bool m_bLineShown = false;
    bool m_bEnded = false;
    std::string m_lastError;
};
