/*
 * Shows a running job's progress on a terminal stream by sitting in the log chain. Every entry is
 * passed on to the next writer; an error entry's text is kept as the failure reason, and the first
 * started entry records the start moment and makes a window whose one-second timer calls Show.
 * Show samples the source and rewrites one line in place. OnJobEnding stops the timer and prints
 * the end line once. The two text builders depend only on their arguments.
 */
#include "app/TerminalProgress.h"

#include <algorithm>
#include <cmath>

#include "platform/loop/MessageLoop.h"
#include "platform/loop/Messages.h"
#include "platform/loop/Window.h"
#include "schedule/Log.h"
#include "schedule/ScheduleTime.h"
#include "shell/TextFormat.h"

namespace {

constexpr const char* kWindowClass = "Vocaryx terminal progress";
constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickMs = 1000;
// Back to the line's start, and clear what a longer line left there.
constexpr const char* kRewrite = "\r\x1b[K";

// Whole seconds of a millisecond count as hh:mm:ss, with a negative count taken as 0: 83500 ms
// gives 83 s, "00:01:23". Hours do not wrap, so 100 hours print as "100:00:00".
std::string Clock(double dMs) {
    const long long n = static_cast<long long>(std::max(0.0, dMs) / 1000.0);
    return StrPrintf("%02lld:%02lld:%02lld", n / 3600, n / 60 % 60, n % 60);
}

// "1:23.4": minutes, seconds and tenths.
std::string SoundLength(double dSeconds) {
    // Rounded to tenths first. 83.46 s gives 835 tenths: 1 minute, 23 seconds, 4 tenths, "1:23.4".
    // 59.96 s rounds to 600 tenths and shows "1:00.0", not "0:60.0".
    const long long nTenths = std::llround(std::max(0.0, dSeconds) * 10);
    return StrPrintf("%lld:%02lld.%lld", nTenths / 600, nTenths / 10 % 60, nTenths % 10);
}

}  // namespace

std::string JobProgressLine(const JobProgress& p, double dElapsedMs, double dTotalMs) {
    std::string line = (p.bRecord ? "Recording " : "Playing ") + Clock(dElapsedMs);
    if (dTotalMs > 0) line += " of " + Clock(dTotalMs);
    // A play job's line ends after the times; sound, size and lost time are shown for record jobs
    // only.
    if (!p.bRecord) return line;
    line += " · " + SoundLength(p.dSoundSeconds) + " recorded";
    // Decimal megabytes: 14,600,000 bytes shows as "14.6 MB".
    line += StrPrintf(" · %.1f MB", static_cast<double>(p.nBytes) / 1e6);
    line += p.dLostSeconds > 0 ? StrPrintf(" · %.1f s lost", p.dLostSeconds) : std::string(" · nothing lost");
    return line;
}

std::string JobEndLine(const JobEnding& o, const std::string& reason) {
    const std::string saved = SoundLength(o.dSavedSeconds) + " to " + o.savedPath;
    if (o.bFailed) {
        const std::string line = "Failed" + (reason.empty() ? std::string() : ": " + reason);
        return o.savedPath.empty() ? line : line + "; saved " + saved;
    }
    // Failure is checked before interruption, and both before the play and record outcomes. A
    // saved part is added only when something was saved.
    if (o.bInterrupted) return o.savedPath.empty() ? "Interrupted" : "Interrupted; saved " + saved;
    if (!o.bRecord) return "Played to the end";
    // A record job that saved nothing shows the last logged error, when there is one, in place of
    // the fixed text.
    if (o.savedPath.empty()) return reason.empty() ? "Nothing was saved" : reason;
    return "Saved " + saved;
}

CTerminalProgress::CTerminalProgress(ILogWriter* pLog, IJobProgressSource& source, std::FILE* pOut)
    : m_pLog(pLog), m_source(source), m_pOut(pOut) {}

CTerminalProgress::~CTerminalProgress() {
    if (m_hWnd) DestroyWindow(m_hWnd);
}

bool CTerminalProgress::AppendLogEntry(const std::string& text, char chKind, DWORD nJob) {
    // With no next writer the entry counts as not written, but its kind is still acted on below.
    const bool bWritten = m_pLog != nullptr && m_pLog->AppendLogEntry(text, chKind, nJob);
    if (chKind == kLogError) m_lastError = text;
    // Only the first started entry acts: m_dStartMoment stays set afterwards, so no second window
    // or timer is made.
    if (chKind == kLogStarted && m_dStartMoment == 0) {
        m_dStartMoment = NowMoment();
        m_hWnd = CreateWindow(kWindowClass, [this](HWND, UINT uMsg, WPARAM, LPARAM) -> LRESULT {
            if (uMsg == WM_TIMER) Show();
            return 0;
        });
        // Without a window there is no timer, and the line is shown just this once.
        if (m_hWnd) SetTimer(m_hWnd, kTickTimer, kTickMs, nullptr);
        Show();
    }
    return bWritten;
}

void CTerminalProgress::Show() {
    JobProgress progress;
    // After the end line nothing is rewritten. While the source reports no running job, the last
    // line stays as it was.
    if (m_bEnded || !m_source.SampleJobProgress(&progress)) return;
    const double dNow = NowMoment();
    // The whole time to the nearest second: starting took a moment of it.
    const double dTotal =
        progress.dStopMoment > m_dStartMoment ? std::round((progress.dStopMoment - m_dStartMoment) / 1000) * 1000 : 0;
    // No newline is written, so the next tick's rewrite replaces this line.
    std::fprintf(m_pOut, "%s%s", kRewrite, JobProgressLine(progress, dNow - m_dStartMoment, dTotal).c_str());
    std::fflush(m_pOut);
    m_bLineShown = true;
}

void CTerminalProgress::OnJobEnding() {
    if (m_bEnded) return;
    if (m_hWnd) KillTimer(m_hWnd, kTickTimer);
    // A program that ran no job says nothing; one whose job could not start
    // says why.
    if (m_dStartMoment == 0 && m_lastError.empty()) return;
    // Set before printing, so that any later timer tick's Show does nothing.
    m_bEnded = true;
    // The rewrite prefix is used only over a progress line. A job that failed before its first
    // tick gets its end line without it.
    std::fprintf(m_pOut, "%s%s\n", m_bLineShown ? kRewrite : "", JobEndLine(m_source.SampleJobEnding(), m_lastError).c_str());
    std::fflush(m_pOut);
}
