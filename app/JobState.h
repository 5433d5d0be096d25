// A job's state in one place: what the command line (or, with "/S:", the
// stored schedule job) asks for, and how far the job runner has come with
// it. The application owns it; the runner changes it, the view, the
// document, the transports and the frame read it. Main thread only.
#pragma once

#include "platform/base/WinTypes.h"
#include "platform/loop/Messages.h"
#include "shell/CmdLine.h"

struct JobState {
    // The job asked for; nMode 0 when none was, and again once it has
    // finished (a window that stays open then works without one).
    CmdLineParams params;
    // When the job ends (moments, ms), and its stop timer (0: none set).
    double dStopMoment = 0;
    UINT_PTR nStopTimer = 0;
    // The runner is issuing Play or Record: a failure then only reports.
    BOOL bStarting = 0;
    BOOL bFailed = 0;
    BOOL bInterrupted = 0;
    // The transport runs, the stop timer is set and the start is logged;
    // the job has not finished.
    bool bRunning = false;
    // The runner saves the job's recording: a named save that fails keeps
    // what it wrote.
    bool bSaving = false;

    // A job runs (its end included).
    bool Runs() const { return params.nMode != 0; }
    // A timed job plays its file again until its time is up.
    bool RepeatsPlayback() const { return Runs() && params.dwTimeMs != 0; }
};
