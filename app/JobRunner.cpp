#include "app/JobRunner.h"

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "app/CommandIds.h"
#include "app/JobNotifier.h"
#include "app/VocaryxDoc.h"
#include "app/VocaryxView.h"
#include "app/HostServices.h"
#include "settings/Settings.h"
#include "platform/base/Clock.h"
#include "platform/base/ErrorCodes.h"
#include "platform/files/File.h"
#include "platform/files/SafeReplace.h"
#include "platform/loop/MessageLoop.h"
#include "schedule/JobPlan.h"
#include "schedule/Log.h"
#include "schedule/ScheduleJob.h"
#include "schedule/ScheduleTime.h"
#include "settings/RegCache.h"
#include "shell/Reporter.h"
#include "shell/TextFormat.h"

namespace {

constexpr const char* kNothingRecorded = "Nothing was recorded";
constexpr const char* kNameTaken = "The file %s already exists; the recording is saved as %s";
constexpr const char* kBadTarget = "%s Nothing was recorded.";
constexpr const char* kKeptInstead = "The recording could not be saved as %s; it is saved as %s instead";
constexpr const char* kKeepFailedToo = "%s (keeping the recording in %s failed the same way)";
// Beyond this many suffixes something other than a name clash is wrong.
constexpr int kMaxNameSuffix = 999;

// The exit status of a job's run: 0 when it ran to its end (complete or
// interrupted), 1 when it could not start or failed.
constexpr int kExitJobFailed = 1;

}  // namespace

CJobRunner::CJobRunner(IJobHost& app, CVocaryxView& view, CVocaryxDoc& doc, ITransportEngine& engine,
                       IJobTransport& transport)
    : m_app(app), m_job(app.Job()), m_view(view), m_doc(doc), m_engine(engine), m_transport(transport) {}

CJobRunner::~CJobRunner() {
    if (m_job.nStopTimer != 0) KillTimer(m_view.GetSafeHwnd(), kJobTimer);
}

DWORD CJobRunner::StopTimeOfDayMs() {
    return static_cast<DWORD>(std::fmod(m_job.dStopMoment, kMsPerDay));
}

void CJobRunner::OnStart() {
    if (m_bShuttingDown) return;
    if (!m_job.Runs()) {
        m_app.OnStart();
        return;
    }
    StartJob();
}

void CJobRunner::StartJob() {
    CmdLineParams& job = m_job.params;
    m_app.SetExitCode(kExitJobFailed);  // until the job has run
    if (job.nMode == 1 && !LoadScheduledJob()) return;
    if (!job.bRecord && job.szFileName[0] != '\0') {
        if (!m_doc.OnOpenDocument(job.szFileName)) {
            FinishJob();
            return;
        }
        m_view.RefreshView();
    }
    // A target that cannot be written is refused before anything is
    // recorded, not after the whole recording.
    std::string resolved;
    std::string why;
    if (job.bRecord && job.szFileName[0] != '\0' && !CSafeReplace::CheckTarget(job.szFileName, &resolved, &why)) {
        ReportError(StrPrintf(kBadTarget, (why + ".").c_str()), FALSE, kLogError);
        FinishJob();
        return;
    }
    if (!job.bPlay && !job.bRecord) {
        m_app.SetExitCode(0);
        m_view.RefreshView();
        return;
    }
    const double dNow = NowMoment();
    if (job.nMode == 2) m_job.dStopMoment = dNow + job.dwTimeMs;
    if (job.dwTimeMs == 0) {
        // A play job without a duration ends with its file.
        WAVEFORMATEX wf{};
        CFileWave& sound = m_doc.CurrentSound();
        sound.GetFormat(&wf);
        const double dBytesPerSec = wf.nAvgBytesPerSec < 1 ? 1.0 : wf.nAvgBytesPerSec;
        m_job.dStopMoment = dNow + static_cast<double>(sound.GetDataLength()) * 1000.0 / dBytesPerSec;
    }

    m_job.bFailed = 0;
    m_job.bInterrupted = 0;
    m_job.bStarting = 1;
    if (job.bPlay) {
        m_engine.StartPlaying();
    } else {
        m_engine.StartRecording();
    }
    m_job.bStarting = 0;
    if (!m_view.m_bPlaying && !m_view.m_bRecording) {
        FinishJob();
        return;
    }
    if (job.dwTimeMs != 0) {
        // The recording holds the sound from the moment its source was
        // asked; the time that starting it took counts against the job.
        DWORD dwPeriod = job.dwTimeMs;
        DWORD dwStart = 0;
        if (job.bRecord && m_transport.GetRecordingStart(&dwStart)) {
            const DWORD dwTaken = GetTickCount() - dwStart;
            dwPeriod = dwTaken < dwPeriod ? dwPeriod - dwTaken : 1;
        }
        m_job.nStopTimer = SetTimer(m_view.GetSafeHwnd(), kJobTimer, dwPeriod, nullptr);
        if (m_job.nStopTimer == 0) {
            ReportSystemError(GetLastError(), "SetTimer");
            m_engine.Stop();
            FinishJob();
            return;
        }
    }
    m_job.bRunning = true;
    ReportError(kJobStartedText, FALSE, kLogStarted);
    m_view.RefreshView();
}

bool CJobRunner::LoadScheduledJob() {
    CmdLineParams& job = m_job.params;
    const std::string name = JobValueName(job.nJob);
    CScheduleJobHolder holder;
    CRegCache store;
    store.Open(HKEY_CURRENT_USER, kSchedKey, FALSE, FALSE);
    RegValue value;
    const bool bRunnable = store.Get(name, &value) != nullptr && value.nType == REG_SZ &&
                           holder.ParseJob(job.nJob, value.strText, false) && holder.Job().bEnabled;
    if (!bRunnable) {
        store.ReportBadValue(name);
        FinishJob();
        return false;
    }
    const ScheduleJob& stored = holder.Job();
    // Refused besides the overdue once-job and the expired stop: a record
    // job without a stop time, which would record until the disk is full,
    // and a stop further away than the 32-bit stop timer reaches.
    const JobPlan plan = PlanScheduledJob(stored, NowMoment());
    if (plan.eVerdict != JobPlanVerdict::Run) {
        ReportError(JobPlanMessage(plan.eVerdict), FALSE, kLogError);
        FinishJob();
        return false;
    }
    m_job.dStopMoment = plan.dStopMoment;
    job.dwTimeMs = plan.dwTimeMs;
    job.bPlay = stored.bPlay;
    job.bRecord = !stored.bPlay;
    std::snprintf(job.szFileName, sizeof(job.szFileName), "%s", stored.szFile);
    job.nNormalize = stored.bNormalize ? stored.nPercent : 0;
    m_view.SetRecordingParams(holder.Params().Params());
    return true;
}

void CJobRunner::OnRecordingBegan(DWORD dwTick) {
    const CmdLineParams& job = m_job.params;
    if (m_job.nStopTimer == 0 || !job.bRecord || job.dwTimeMs == 0) return;
    const DWORD dwPassed = GetTickCount() - dwTick;
    const DWORD dwLeft = dwPassed < job.dwTimeMs ? job.dwTimeMs - dwPassed : 1;
    // The same timer again: a failure leaves the first one running.
    const UINT_PTR nTimer = SetTimer(m_view.GetSafeHwnd(), kJobTimer, dwLeft, nullptr);
    if (nTimer != 0) m_job.nStopTimer = nTimer;
}

void CJobRunner::OnTransportEnded(bool bFailed) {
    if (bFailed) m_job.bFailed = 1;
    if (bFailed && m_job.bStarting) return;
    EndJob();
}

void CJobRunner::EndJob() {
    if (m_job.nStopTimer != 0) {
        KillTimer(m_view.GetSafeHwnd(), kJobTimer);
        m_job.nStopTimer = 0;
    }
    // Stopping below reports the end of the transport back here.
    if (!m_job.Runs() || !m_job.bRunning || m_bEnding) return;
    m_bEnding = true;
    if (m_view.m_bPlaying || m_view.m_bRecording) m_engine.Stop();
    m_bEnding = false;
    // A device that closes later ends the job again when it has.
    if (m_job.params.bRecord && m_transport.IsDeviceOpen()) return;
    m_job.bRunning = false;
    if (m_job.bInterrupted) ReportError(kJobInterruptedText, FALSE, kLogInterrupted);
    SaveJobRecording();
    if (!m_job.bInterrupted && !m_job.bFailed) ReportError(kJobCompleteText, FALSE, kLogDone);
    m_app.SetExitCode(m_job.bFailed ? kExitJobFailed : 0);
    FinishJob();
}

void CJobRunner::InterruptJob() {
    if (!m_job.Runs()) return;
    m_job.bInterrupted = 1;
    m_job.params.bNoClose = 1;
    EndJob();
}

std::string CJobRunner::ChooseSaveName() {
    const CmdLineParams& job = m_job.params;
    // A name the user gave is replaced as asked.
    if (job.szFileName[0] != '\0') return job.szFileName;
    return ReserveAutomaticName(std::string());
}

std::string CJobRunner::ReserveAutomaticName(const std::string& folder) {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    std::string base = StrPrintf("VX%04i%02i%02i_%02i%02i%02i", st.wYear, st.wMonth, st.wDay, st.wHour,
                                 st.wMinute, st.wSecond);
    if (!folder.empty()) base = folder + (folder.back() == '/' ? "" : "/") + base;
    // Two jobs may end in the same second: an empty file made exclusively
    // reserves the name until the save replaces it.
    for (int n = 1; n <= kMaxNameSuffix; ++n) {
        const std::string name = n == 1 ? base + ".WAV" : StrPrintf("%s_%i.WAV", base.c_str(), n);
        const HFILE hFile = CreateFile(name, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
        if (hFile == HFILE_INVALID) {
            const DWORD dwError = GetLastError();
            if (dwError == ERROR_FILE_EXISTS) continue;
            ReportSystemError(dwError, "CreateFile(" + name + ")");
            return {};
        }
        CloseFile(hFile);
        m_strReserved = name;
        if (n > 1) ReportError(StrPrintf(kNameTaken, (base + ".WAV").c_str(), name.c_str()), FALSE, kLogError);
        return name;
    }
    ReportSystemError(ERROR_FILE_EXISTS, "CreateFile(" + base + ".WAV)");
    return {};
}

void CJobRunner::SaveJobRecording() {
    const CmdLineParams& job = m_job.params;
    if (!job.bRecord) return;
    if (!m_doc.IsModified()) {
        ReportError(kNothingRecorded, FALSE, kLogError);
        return;
    }
    const std::string name = ChooseSaveName();
    if (name.empty()) {
        m_job.bFailed = 1;
        return;
    }
    CFileWave& sound = m_doc.CurrentSound();
    if (job.nNormalize > 0) {
        sound.SetNormalization(TRUE, job.nNormalize);
        sound.ScanForNormalization();
    }
    // Held, so that a failure that the attempt to keep the recording meets
    // again is logged once.
    CReportHold hold;
    if (!SaveAs(name)) {
        m_job.bFailed = 1;
        std::vector<CReportHold::Entry> save = hold.Take();
        // The reserved name holds nothing of the recording.
        if (!m_strReserved.empty()) DeleteFile(m_strReserved);
        KeepRecording(name);
        hold.Put(MergeSaveReports(std::move(save), hold.Take(), m_app.Settings().strTmpDir));
    }
    m_strReserved.clear();
}

BOOL CJobRunner::SaveAs(const std::string& name) {
    m_job.bSaving = true;
    const BOOL bSaved = m_doc.DoSave(name, TRUE);
    m_job.bSaving = false;
    return bSaved;
}

void CJobRunner::KeepRecording(const std::string& failedName) {
    // The recording is worth more than the name it was meant for: it goes
    // under an automatic name into the folder for temporary files.
    const std::string name = ReserveAutomaticName(m_app.Settings().strTmpDir);
    if (name.empty()) return;
    if (SaveAs(name)) {
        ReportError(StrPrintf(kKeptInstead, failedName.c_str(), name.c_str()), FALSE, kLogError);
    } else {
        DeleteFile(name);
    }
}

std::vector<CReportHold::Entry> CJobRunner::MergeSaveReports(std::vector<CReportHold::Entry> save,
                                                             const std::vector<CReportHold::Entry>& keep,
                                                             const std::string& folder) {
    std::vector<CReportHold::Entry> merged;
    std::vector<bool> repeated(keep.size(), false);
    for (CReportHold::Entry& entry : save) {
        for (std::size_t i = 0; i < keep.size(); ++i) {
            if (repeated[i] || keep[i] != entry) continue;
            repeated[i] = true;
            entry.text = StrPrintf(kKeepFailedToo, entry.text.c_str(), folder.c_str());
            break;
        }
        merged.push_back(std::move(entry));
    }
    for (std::size_t i = 0; i < keep.size(); ++i) {
        if (!repeated[i]) merged.push_back(keep[i]);
    }
    return merged;
}

void CJobRunner::FinishJob() {
    NotifyJobEnded(m_app, m_view, m_doc, m_job.bFailed != 0 || m_app.ExitCode() != 0, m_job.bInterrupted != 0);
    CmdLineParams& job = m_job.params;
    m_job.bRunning = false;
    job.nMode = 0;
    job.nJob = 0;
    m_app.Host().SetJob(job.Job());
    m_view.SetRecordingParams(m_app.RecordingParams());
    // Without a display there is nothing to stay open for, and nobody to
    // ask: the program ends without a question.
    if (job.bNoClose && !m_app.IsHeadless()) {
        m_view.RefreshView();
        return;
    }
    // With a window, a recording that was neither saved nor kept is not
    // discarded unasked (the job's context is gone: this is a box). Cancel,
    // or a save that fails again, keeps the window open.
    if (!m_app.IsHeadless() && !m_doc.SaveModified()) {
        m_view.RefreshView();
        return;
    }
    m_doc.m_bNoPrompt = TRUE;
    m_bShuttingDown = true;
    PostQuitMessage(m_app.ExitCode());
}

bool CJobRunner::IsIdle() {
    return !m_view.m_bPlaying && !m_view.m_bRecording && !m_job.Runs() && !m_transport.IsDeviceOpen();
}

void CJobRunner::OnTerminationSignal() {
    if (m_job.bRunning) {
        InterruptJob();
        return;
    }
    if (m_bShuttingDown) return;
    // Nothing runs yet, or any more: a job not started is not started.
    m_bShuttingDown = true;
    if (m_view.m_bPlaying || m_view.m_bRecording) m_engine.Stop();
    PostQuitMessage(m_app.ExitCode());
}
