// vocaryx-wav replay JOURNAL DATA OUT [--rate N --bits B --channels C]
// [--make-stereo] [--normalize PERCENT]: feeds a journal of work-file events
// (docs/journal.md) into a fresh work file, which takes its time from the
// entries, finishes the recording and saves it whole, in its own format, as a
// WAVE file. Prints the length, the format and the three durations.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/ErrorCodes.h"
#include "platform/files/FileException.h"
#include "shell/TextFormat.h"
#include "storage/RecoveryJournal.h"
#include "storage/WorkJournal.h"
#include "storage/WrkFile.h"
#include "tools/wav/WavCommand.h"
#include "tools/wav/WaveOutput.h"

namespace wavtool {
namespace {

struct ReplayOptions {
    std::string journal;
    std::string data;
    std::string out;
    OutputOptions output;  // rate, bits, channels: the requested format
    bool bMakeStereo = false;
};

std::string ParseArgs(const std::vector<std::string>& args, ReplayOptions* pOpt) {
    std::vector<std::string> files;
    if (std::string problem = ParseCommandArgs(args, &files, &pOpt->output, &pOpt->bMakeStereo); !problem.empty()) {
        return problem;
    }
    const OutputOptions& o = pOpt->output;
    const int nFormat = (o.nRate != 0) + (o.wBits != 0) + (o.nChannels != 0);
    if (nFormat != 0 && nFormat != 3) return "--rate, --bits and --channels go together";
    if (files.size() != 3) return "expected JOURNAL, DATA and OUT";
    pOpt->journal = files[0];
    pOpt->data = files[1];
    pOpt->out = files[2];
    return {};
}

// The folder the work files go to: as the program's default, TMP or TEMP.
std::string TempFolder() {
    for (const char* pszName : {"TMPDIR", "TMP", "TEMP"}) {
        const char* psz = std::getenv(pszName);
        if (psz != nullptr && *psz != '\0') return psz;
    }
    return "/tmp";
}

}  // namespace

int RunReplay(const std::vector<std::string>& args) {
    ReplayOptions opt;
    const std::string problem = ParseArgs(args, &opt);
    if (!problem.empty()) return UsageError("replay", problem);

    // The whole journal is checked before anything is recorded.
    std::vector<JournalEntry> entries;
    if (std::string error; !ReadJournal(opt.journal, &entries, &error)) {
        PrintError(error);
        return kExitFailed;
    }
    CFile64 data;
    const std::string dataError = data.OpenWithErrorText(opt.data, CFile::modeRead | CFile::shareDenyWrite);
    if (!dataError.empty()) {
        PrintError(dataError);
        return kExitFailed;
    }

    CSetTickSource clock;  // the journal's time
    WrkFile wf;
    wf.SetTickSource(&clock);
    wf.OpenWorkFiles(TempFolder());
    if (!wf.IsUsable()) return kExitFailed;  // the reason is already on standard error
    const OutputOptions& o = opt.output;
    if (o.nRate != 0) wf.SetRequestedFormat(MakePcmFormat(o.nRate, o.wBits, o.nChannels));
    wf.SetMakeStereo(opt.bMakeStereo);

    int nStatus = kExitOk;
    if (std::string error; !ReplayJournal(entries, data, opt.data, wf, clock, &error)) {
        // The work file has said why it refused; what was stored is saved.
        if (error.rfind("the work file", 0) != 0) PrintError(error);
        nStatus = kExitFailed;
    }
    WAVEFORMATEX format;
    wf.GetSrcFormat(&format);
    wf.SetDstFormat(format);
    wf.SetConvert(TRUE);
    if (o.nPercent > 0) {
        wf.SetNormalization(TRUE, o.nPercent);
        wf.ScanForNormalization();
    }
    const ULONGLONG nLength = wf.GetDataLength();
    const double dSeconds = format.nAvgBytesPerSec == 0 ? 0.0 : static_cast<double>(nLength) / format.nAvgBytesPerSec;
    std::printf("Length: %s bytes, %.3f s\n", FormatGrouped(nLength).c_str(), dSeconds);
    std::printf("Format: %s\n", format.wFormatTag == 0 ? "none" : FormatDescription(format).c_str());
    std::printf("Input only: %.3f s\nOutput only: %.3f s\nBoth: %.3f s\n", wf.m_dDurations[0], wf.m_dDurations[1],
                wf.m_dDurations[2]);
    std::fflush(stdout);
    if (format.wFormatTag == 0) {
        PrintError("the journal recorded no sound; nothing saved");
        return kExitFailed;
    }
    const int nSaved = SaveWave(wf, opt.out);
    return nSaved != kExitOk ? nSaved : nStatus;
}

}  // namespace wavtool
