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
    const ULONGLONG ullDataLength = data.GetLength64();

    CSetTickSource clock;  // the journal's time
    WrkFile wf;
    wf.SetTickSource(&clock);
    wf.OpenWorkFiles(TempFolder());
    if (!wf.IsUsable()) return kExitFailed;  // the reason is already on standard error
    const OutputOptions& o = opt.output;
    if (o.nRate != 0) wf.SetRequestedFormat(MakePcmFormat(o.nRate, o.wBits, o.nChannels));
    wf.SetMakeStereo(opt.bMakeStereo);

    int nStatus = kExitOk;
    DWORD dwLastT = 0;
    bool bFinishedLast = true;
    std::vector<BYTE> event;
    for (const JournalEntry& entry : entries) {
        if (entry.nKind == JournalEntry::Finish) {
            clock.SetTickCount(entry.T);
            dwLastT = entry.T;
            wf.FinishRecording();
            bFinishedLast = true;
            continue;
        }
        const CBH& cbh = entry.cbh;
        if (cbh.DL != 0 && (entry.ullOffset > ullDataLength || ullDataLength - entry.ullOffset < cbh.DL)) {
            PrintError(StrPrintf("the sound of the event at T %u (%u bytes at %llu) lies beyond the end of \"%s\"",
                                 cbh.T, cbh.DL, static_cast<unsigned long long>(entry.ullOffset), opt.data.c_str()));
            nStatus = kExitFailed;
            break;
        }
        event.assign(sizeof(CBH) + cbh.DL, 0);
        std::memcpy(event.data(), &cbh, sizeof(CBH));
        if (cbh.DL != 0) {
            data.Seek64(static_cast<LONGLONG>(entry.ullOffset), CFile::begin);
            if (data.Read(event.data() + sizeof(CBH), cbh.DL) != cbh.DL) {
                CFileException::ThrowOsError(static_cast<LONG>(ERROR_HANDLE_EOF), opt.data);
            }
        }
        clock.SetTickCount(cbh.T);
        dwLastT = cbh.T;
        bFinishedLast = false;
        if (!wf.WriteEvent(reinterpret_cast<const CBH*>(event.data()))) {
            // Reported by the work file; what was stored so far is saved.
            nStatus = kExitFailed;
            break;
        }
    }
    if (!bFinishedLast) {
        clock.SetTickCount(dwLastT);
        wf.FinishRecording();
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
