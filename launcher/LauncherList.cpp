/*
 * Implements the launcher's command line. RunLauncher parses the arguments and then either hands
 * over to the background loop or reads the stored schedule and prints its coming starts.
 * ComingStarts expands each enabled job into its start moments within a window by stepping
 * NextOccurrence forward. StartLine formats one such start with its file name escaped. ParseMoment
 * and ParseDays check the --from and --days values, and Usage reports bad input with exit status
 * 2.
 */
#include "launcher/LauncherList.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "launcher/LauncherLoop.h"
#include "schedule/ScheduleTime.h"
#include "settings/RegCache.h"
#include "shell/TextFormat.h"

const char* const kLauncherUsage =
    "Usage: vocaryx-launcher\n"
    "       vocaryx-launcher --list [--from \"YYYY-MM-DD HH:MM:SS\"] [--days N]\n"
    "       vocaryx-launcher --help | --version\n"
    "Without arguments: runs in the background and starts each enabled schedule job at its time.\n"
    "--list: lists the coming starts (from now, for 7 days unless told).\n"
    "Exit status: 0 success, 1 the schedule could not be read, 2 bad usage.\n";

namespace {

// The largest --days value ParseDays accepts; the usage message names the same bound.
constexpr long kMaxDays = 3660;

// "YYYY-MM-DD HH:MM:SS" exactly, a real date and time.
bool ParseMoment(const std::string& text, double* pdMoment) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, nUsed = 0;
    // The length check and the %n count reject text before or after the six fields; %2d may also
    // scan fewer digits than the field's width, which moves the separators that are checked next.
    if (text.size() != 19 || std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &nUsed) != 6 || nUsed != 19) {
        return false;
    }
    for (const std::size_t i : {4u, 7u, 10u, 13u, 16u}) {
        if (text[i] != (i == 10 ? ' ' : i < 10 ? '-' : ':')) return false;
    }
    // A date or time that scans but is impossible fails here, and *pdMoment is left untouched.
    if (!IsValidDate(y, mo, d) || !IsValidTime(h, mi, s)) return false;
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(mo);
    st.wDay = static_cast<WORD>(d);
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(mi);
    st.wSecond = static_cast<WORD>(s);
    *pdMoment = MomentOf(st);
    return true;
}

bool ParseDays(const std::string& text, long* pnDays) {
    // At most five plain digits keeps std::stol far from overflow and rules out signs and spaces;
    // "99999" passes this test and then fails the kMaxDays bound.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *pnDays = std::stol(text);
    return *pnDays <= kMaxDays;
}

// Prints the reason and then the full usage to err; each caller returns this value as its exit
// status.
int Usage(const std::string& why, std::ostream& err) {
    err << "ERROR: " << why << "\n" << kLauncherUsage;
    return kLauncherExitUsage;
}

}  // namespace

// A start is kept only if it lies in [dFrom, dTo). A once-job gives at most one start; a repeating
// job is searched again from one unit after its last start. The pJob pointers point into jobs,
// which must outlive the result.
std::vector<LauncherStart> ComingStarts(const std::vector<ScheduleJob>& jobs, double dFrom, double dTo) {
    std::vector<LauncherStart> starts;
    for (const ScheduleJob& job : jobs) {
        if (!job.bEnabled) continue;
        for (double t = dFrom;;) {
            const double dStart = NextOccurrence(job, t);
            if (dStart >= dTo) break;
            if (dStart >= dFrom) starts.push_back(LauncherStart{dStart, &job});
            if (job.nKind == kJobOnce) break;
            t = dStart + 1;
        }
    }
    // Starts at the same moment come out by job number: jobs 5 and 2 both at 08:00 list 2 first.
    std::stable_sort(starts.begin(), starts.end(), [](const LauncherStart& a, const LauncherStart& b) {
        return a.dMoment != b.dMoment ? a.dMoment < b.dMoment : a.pJob->nNumber < b.pJob->nNumber;
    });
    return starts;
}

std::string StartLine(const LauncherStart& start) {
    const SYSTEMTIME st = SystemTimeOfMoment(start.dMoment);
    const ScheduleJob& job = *start.pJob;
    // One line per start whatever the name holds: control characters and
    // the backslash are escaped.
    std::string file;
    // Escaping the backslash too keeps the output unambiguous: a name holding a tab prints as
    // \x09, while a name holding the text \x09 prints as \\x09.
    for (const char c : std::string(job.szFile)) {
        if (c == '\\') {
            file += "\\\\";
        } else if (c == '\n') {
            file += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            file += StrPrintf("\\x%02x", static_cast<unsigned char>(c));
        } else {
            file += c;
        }
    }
    // A job with an automatic name shows "(automatic name)" whatever szFile holds.
    return StrPrintf("%04i-%02i-%02i %02i:%02i:%02i  %lu  %s  %s", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
                     static_cast<unsigned long>(job.nNumber), job.bPlay ? "Play" : "Record",
                     job.bAutoName ? "(automatic name)" : file.c_str());
}

int RunLauncher(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Help is answered only as the sole argument; next to other arguments, --help falls through to
    // the unknown-argument error below.
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
        out << kLauncherUsage;
        return kLauncherExitOk;
    }
    bool bList = false;
    // Taken before the arguments are parsed, so a --from value overwrites it.
    double dFrom = NowMoment();
    long nDays = 7;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--list") {
            bList = true;
        } else if (arg == "--from" || arg == "--days") {
            // An option at the end with no value is a usage error, not a silent default.
            if (i + 1 >= args.size()) return Usage(arg + " needs a value", err);
            const std::string& value = args[++i];
            if (arg == "--from" && !ParseMoment(value, &dFrom)) return Usage("--from needs \"YYYY-MM-DD HH:MM:SS\", not \"" + value + "\"", err);
            if (arg == "--days" && !ParseDays(value, &nDays)) return Usage("--days needs a number of days from 0 to 3660, not \"" + value + "\"", err);
        } else {
            return Usage("unknown argument \"" + arg + "\"", err);
        }
    }
    if (!bList) {
        // Any argument left here is --from or --days, since every other argument was rejected
        // above.
        if (!args.empty()) return Usage("--from and --days go with --list", err);
        return RunLauncherLoop();
    }
    CRegCache cache;
    cache.Open(HKEY_CURRENT_USER, kSchedKey, FALSE, FALSE);
    if (cache.TakeError()) return kLauncherExitFailed;  // reported by the cache
    const std::vector<ScheduleJob> jobs = ReadJobs(cache);
    // The window is nDays whole days from dFrom, end exclusive: --days 2 covers up to dFrom + 2 *
    // kMsPerDay, and --days 0 lists nothing.
    for (const LauncherStart& start : ComingStarts(jobs, dFrom, dFrom + static_cast<double>(nDays) * kMsPerDay)) {
        out << StartLine(start) << "\n";
    }
    return kLauncherExitOk;
}
