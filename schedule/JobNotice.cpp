/*
 * Builds the summary and body of a desktop notification from a finished job's outcome, or nothing
 * when notices are off or there is no session bus. The summary names the job kind, the file's base
 * name and its rounded length. The body is a link to the file's folder, escaped for the service's
 * simple markup.
 */
#include "schedule/JobNotice.h"

#include "shell/TextFormat.h"

namespace {

// The service reads the body as simple markup.
std::string Escaped(const std::string& text) {
    // One pass over the text, so the ampersands this inserts are never escaped a second time.
    std::string out;
    for (char ch : text) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += ch; break;
        }
    }
    return out;
}

// A link that opens the file's folder.
std::string FolderLink(const std::string& path) {
    const std::size_t nSlash = path.find_last_of('/');
    // No slash gives ".", a file at the root gives "/", and "/home/a/take.wav" gives "/home/a".
    const std::string folder = nSlash == std::string::npos ? "." : nSlash == 0 ? "/" : path.substr(0, nSlash);
    return "<a href=\"file://" + Escaped(folder) + "\">" + Escaped(folder) + "</a>";
}

std::string BaseName(const std::string& path) {
    const std::size_t nSlash = path.find_last_of('/');
    return nSlash == std::string::npos ? path : path.substr(nSlash + 1);
}

}  // namespace

std::string NoticeDuration(double dSeconds) {
    // Rounded to the nearest second, and zero when the input is not positive: 299.6 gives 300, so
    // "5:00"; 3725 gives "1:02:05", because hours appear only from one hour up.
    const long n = dSeconds > 0 ? static_cast<long>(dSeconds + 0.5) : 0;
    return n >= 3600 ? StrPrintf("%ld:%02ld:%02ld", n / 3600, n / 60 % 60, n % 60) : StrPrintf("%ld:%02ld", n / 60, n % 60);
}

std::optional<JobNotice> MakeJobNotice(const JobOutcome& outcome, const std::string& notifyOff, bool bSessionBus) {
    // Any setting other than exactly "0" turns notices off.
    if (notifyOff != "0" || !bSessionBus) return std::nullopt;
    const char* pszWhat = outcome.bRecord ? "Recording" : "Playback";
    JobNotice notice;
    const bool bHasFile = !outcome.strFile.empty();
    const std::string file = bHasFile ? BaseName(outcome.strFile) + ", " + NoticeDuration(outcome.dSeconds) : std::string();
    // A failed job that was also interrupted and has a file is reported as interrupted instead,
    // naming its file and length.
    if (outcome.bFailed && !(outcome.bInterrupted && bHasFile)) {
        notice.strSummary = std::string(pszWhat) + " failed: " + (outcome.strReason.empty() ? "see the log" : outcome.strReason);
        notice.strBody = bHasFile ? FolderLink(outcome.strFile) : std::string();
    } else if (outcome.bInterrupted) {
        notice.strSummary = std::string(pszWhat) + " interrupted" + (bHasFile ? ": " + file : std::string());
        notice.strBody = bHasFile ? FolderLink(outcome.strFile) : std::string();
    } else {
        notice.strSummary = std::string(outcome.bRecord ? "Recording saved" : "Playback finished") + (bHasFile ? ": " + file : std::string());
        notice.strBody = bHasFile ? FolderLink(outcome.strFile) : std::string();
    }
    return notice;
}
