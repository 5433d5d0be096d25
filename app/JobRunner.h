// The job runner: on the start message it runs the job of the command line
// (a stored schedule job with "/S:", or "/Play" and "/Record"): starts the
// transport, arms the stop timer (timer 1 of the main view), and when the
// job ends stops, saves what was recorded, writes the job's log entries
// and, unless told to stay, closes the program. While a job runs every
// message of the program is a log entry (the reporter's job context).
// Part of the main view; main thread only.
#pragma once

#include <string>

#include "app/AppInterfaces.h"
#include "app/ViewInterfaces.h"
#include "platform/base/WinTypes.h"
#include "platform/loop/Messages.h"
#include "shell/Reporter.h"

class CVocaryxDoc;
class CVocaryxView;

// What the runner needs of the transport besides the view's commands, and
// what the transport tells the runner. Main thread only.
class IJobTransport {
public:
    virtual ~IJobTransport() = default;
    // A device (or a driver recording) is still open or closing.
    virtual bool IsDeviceOpen() = 0;
    // The tick at which the running recording was asked of its source, when
    // the transport knows it: a timed recording is timed from there.
    virtual bool GetRecordingStart(DWORD* /*pdwTick*/) { return false; }
};

class IJobEvents {
public:
    virtual ~IJobEvents() = default;
    // While the runner issues Play or Record: a failure then only reports.
    virtual bool IsJobStarting() = 0;
    // Playback or recording ended by itself; bFailed when an error ended it.
    virtual void OnTransportEnded(bool bFailed) = 0;
    // The recording's sound began at dwTick, later than it was asked for.
    virtual void OnRecordingBegan(DWORD /*dwTick*/) {}
};

class CJobRunner final : public IJobRunner, public IJobEvents {
public:
    CJobRunner(IJobHost& app, CVocaryxView& view, CVocaryxDoc& doc, ITransportEngine& engine,
               IJobTransport& transport);
    ~CJobRunner() override;
    CJobRunner(const CJobRunner&) = delete;
    CJobRunner& operator=(const CJobRunner&) = delete;

    // IJobRunner, dispatched by the view.
    void OnStart() override;
    void OnJobTimer() override { EndJob(); }
    void Interrupt() override { InterruptJob(); }
    DWORD StopTimeOfDayMs() override;

    // IJobEvents, from the transport.
    bool IsJobStarting() override { return m_job.bStarting != 0; }
    void OnTransportEnded(bool bFailed) override;
    // A timed recording holds its time from there: the stop timer is set
    // again for what is left of it.
    void OnRecordingBegan(DWORD dwTick) override;

    // SIGTERM or SIGINT: a running job is interrupted (logged, what was
    // recorded saved); then the program ends, since without a display there
    // is nothing to stay open for.
    void OnTerminationSignal();

    void StartJob();
    bool LoadScheduledJob();
    void EndJob();
    void InterruptJob();
    void SaveJobRecording();
    void FinishJob();
    bool IsIdle();

    // The name a job's recording is saved under: the given one, or a free
    // automatic name reserved on disk (an existing file is never replaced).
    // Empty when no name could be reserved (reported).
    std::string ChooseSaveName();
    // A free automatic name in folder (empty: the current one), reserved on
    // disk; empty when none could be (reported).
    std::string ReserveAutomaticName(const std::string& folder);
    // After a failed save: the recording under an automatic name in the
    // folder for temporary files, logged.
    void KeepRecording(const std::string& failedName);
    // What a failed job save and the failed attempt to keep the recording
    // in folder reported, as logged: an entry both made (the same full disk
    // under both folders) is logged once, saying so; the rest in order.
    static std::vector<CReportHold::Entry> MergeSaveReports(std::vector<CReportHold::Entry> save,
                                                            const std::vector<CReportHold::Entry>& keep,
                                                            const std::string& folder);
    // The document saved as a job saves: no questions, the job's own errors.
    BOOL SaveAs(const std::string& name);

    // The sound-device engine's report of a failure.
    void SetJobFailed() { m_job.bFailed = 1; }

private:
    bool m_bEnding = false;
    bool m_bShuttingDown = false;
    // An automatic name reserved by an empty file, removed if the save fails.
    std::string m_strReserved;

    IJobHost& m_app;
    // The application's, where everyone reads it.
    JobState& m_job;
    CVocaryxView& m_view;
    CVocaryxDoc& m_doc;
    ITransportEngine& m_engine;
    IJobTransport& m_transport;
};
