// What a desktop notification says when an unattended job (a schedule job
// or a command-line job) has ended, failed or been interrupted, and whether
// one is sent at all: not when the setting "NotifyOff" turns it off, and
// not without a session bus (a headless machine). Display-free; the
// application sends it through platform/desktop. Any thread.
#pragma once

#include <optional>
#include <string>

struct JobOutcome {
    bool bRecord = false;  // else a play job
    bool bFailed = false;
    bool bInterrupted = false;
    std::string strFile;   // the full path saved or played; empty when none
    double dSeconds = 0;   // the length recorded or played
    std::string strReason; // the last error of the job, when it failed
};

struct JobNotice {
    std::string strSummary;  // "Recording saved: take.wav, 5:00"
    std::string strBody;     // the folder as a link, or the reason
};

std::optional<JobNotice> MakeJobNotice(const JobOutcome& outcome, const std::string& notifyOff, bool bSessionBus);

// "5:00", "59:59", "1:00:00": whole seconds.
std::string NoticeDuration(double dSeconds);
