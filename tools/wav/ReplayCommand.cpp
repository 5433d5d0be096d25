// vocaryx-wav replay JOURNAL DATA OUT [--rate N --bits B --channels C]
// [--make-stereo] [--normalize PERCENT]: feeds a journal of work-file events
// (docs/journal.md) into a fresh work file with the clock at each event's
// time, finishes the recording and saves it whole, in its own format, as a
// WAVE file. Prints the length, the format and the three durations.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/Clock.h"
#include "platform/ErrorCodes.h"
#include "platform/File.h"
#include "platform/FileException.h"
#include "shell/StringTable.h"
#include "shell/TextFormat.h"
#include "storage/WaveHeader.h"
#include "storage/WorkJournal.h"
#include "storage/WrkFile.h"
#include "tools/wav/WavCommand.h"

namespace wavtool {
namespace {

struct ReplayOptions {
    std::string journal;
    std::string data;
    std::string out;
    DWORD nRate = 0;  // 0: no requested format
    WORD wBits = 0;
    WORD nChannels = 0;
    bool bMakeStereo = false;
    int nPercent = 0;  // 0: no normalization
};

bool ParseNumber(const std::string& text, long long nMin, long long nMax, long long* pValue) {
    long long v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size() || v < nMin || v > nMax) return false;
    *pValue = v;
    return true;
}

std::string ParseArgs(const std::vector<std::string>& args, ReplayOptions* pOpt) {
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) != 0) {
            files.push_back(a);
            continue;
        }
        if (a == "--make-stereo") {
            pOpt->bMakeStereo = true;
            continue;
        }
        if (i + 1 >= args.size()) return a + " needs a value";
        const std::string& value = args[++i];
        long long v = 0;
        if (a == "--rate") {
            if (!ParseNumber(value, 1, 1000000, &v)) return "--rate must be 1 to 1000000";
            pOpt->nRate = static_cast<DWORD>(v);
        } else if (a == "--bits") {
            if (!ParseNumber(value, 8, 16, &v) || (v != 8 && v != 16)) return "--bits must be 8 or 16";
            pOpt->wBits = static_cast<WORD>(v);
        } else if (a == "--channels") {
            if (!ParseNumber(value, 1, 2, &v)) return "--channels must be 1 or 2";
            pOpt->nChannels = static_cast<WORD>(v);
        } else if (a == "--normalize") {
            if (!ParseNumber(value, 1, 10000, &v)) return "--normalize must be a percentage from 1 to 10000";
            pOpt->nPercent = static_cast<int>(v);
        } else {
            return "unknown option " + a;
        }
    }
    const int nFormat = (pOpt->nRate != 0) + (pOpt->wBits != 0) + (pOpt->nChannels != 0);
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

std::string FolderOf(const std::string& path) {
    std::string full = path;
    MakeFullPath(full);
    const std::size_t nSlash = full.rfind('/');
    return nSlash == std::string::npos ? std::string() : full.substr(0, nSlash + 1);
}

class ScopedClock {
public:
    ScopedClock() { SetClockForTesting(&m_clock); }
    ~ScopedClock() { SetClockForTesting(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
    FakeClock& Clock() { return m_clock; }

private:
    FakeClock m_clock;
};

// Writes the whole recording, header first, through a temporary file in
// the target's folder that replaces the target only when complete.
void SaveWave(WrkFile& wf, const WAVEFORMATEX& format, ULONGLONG nLength, const std::string& path) {
    CFile64 out;
    const DWORD dwCode = out.CreateTempFile(FolderOf(path), "VXtmp", ".tmp", FALSE);
    if (dwCode != ERROR_SUCCESS) {
        CFileException::ThrowOsError(static_cast<LONG>(dwCode), out.GetFilePath());
    }
    const std::string tempPath = out.GetFilePath();
    try {
        BYTE header[kWaveHeaderSize];
        MakeWaveHeader(header, format, static_cast<DWORD>(nLength));
        out.Write(header, kWaveHeaderSize);
        constexpr UINT kPiece = 1u << 20;
        const UINT nPiece = kPiece - kPiece % std::max<WORD>(format.nBlockAlign, 1);
        std::vector<BYTE> buf(nPiece);
        wf.Seek64(0, CFile::begin);
        for (ULONGLONG nRest = nLength; nRest > 0;) {
            const UINT nGot = wf.Read(buf.data(), static_cast<UINT>(std::min<ULONGLONG>(nRest, nPiece)));
            if (nGot == 0) CFileException::ThrowOsError(static_cast<LONG>(ERROR_HANDLE_EOF), wf.GetFilePath());
            out.Write(buf.data(), nGot);
            nRest -= nGot;
        }
        out.Flush();
        out.Close();
    } catch (...) {
        out.Abort();
        DeleteFile(tempPath);
        throw;
    }
    if (!MoveFileEx(tempPath, path, MOVEFILE_REPLACE_EXISTING)) {
        const DWORD dwMove = GetLastError();
        DeleteFile(tempPath);
        CFileException::ThrowOsError(static_cast<LONG>(dwMove), path);
    }
}

}  // namespace

int RunReplay(const std::vector<std::string>& args) {
    ReplayOptions opt;
    const std::string problem = ParseArgs(args, &opt);
    if (!problem.empty()) return UsageError("replay", problem);

    // The whole journal is checked before anything is recorded.
    std::ifstream journal(opt.journal);
    if (!journal) {
        PrintError("cannot read the journal \"" + opt.journal + "\"");
        return kExitFailed;
    }
    std::vector<JournalEntry> entries;
    std::string line;
    for (int nLine = 1; std::getline(journal, line); ++nLine) {
        JournalEntry entry;
        std::string error;
        if (!ParseJournalLine(line, &entry, &error)) {
            PrintError(opt.journal + ":" + std::to_string(nLine) + ": " + error);
            return kExitFailed;
        }
        if (entry.nKind != JournalEntry::None) entries.push_back(entry);
    }
    CFile64 data;
    const std::string dataError = data.OpenWithErrorText(opt.data, CFile::modeRead | CFile::shareDenyWrite);
    if (!dataError.empty()) {
        PrintError(dataError);
        return kExitFailed;
    }
    const ULONGLONG ullDataLength = data.GetLength64();

    ScopedClock clock;
    WrkFile wf;
    wf.OpenWorkFiles(TempFolder());
    if (!wf.IsUsable()) return kExitFailed;  // the reason is already on standard error
    if (opt.nRate != 0) wf.SetRequestedFormat(MakePcmFormat(opt.nRate, opt.wBits, opt.nChannels));
    wf.SetMakeStereo(opt.bMakeStereo);

    int nStatus = kExitOk;
    DWORD dwLastT = 0;
    bool bFinishedLast = true;
    std::vector<BYTE> event;
    for (const JournalEntry& entry : entries) {
        if (entry.nKind == JournalEntry::Finish) {
            clock.Clock().SetTickCount(entry.T);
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
        clock.Clock().SetTickCount(cbh.T);
        dwLastT = cbh.T;
        bFinishedLast = false;
        if (!wf.WriteEvent(reinterpret_cast<const CBH*>(event.data()))) {
            // Reported by the work file; what was stored so far is saved.
            nStatus = kExitFailed;
            break;
        }
    }
    if (!bFinishedLast) {
        clock.Clock().SetTickCount(dwLastT);
        wf.FinishRecording();
    }

    WAVEFORMATEX format;
    wf.GetSrcFormat(&format);
    wf.SetDstFormat(format);
    wf.SetConvert(TRUE);
    if (opt.nPercent > 0) {
        wf.SetNormalization(TRUE, opt.nPercent);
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
    if (nLength + kWaveHeaderSize > 0xFFFFFFFFull) {
        PrintError(LoadString(IDS_TOO_LARGE_FOR_WAVE));
        return kExitFailed;
    }
    SaveWave(wf, format, nLength, opt.out);
    return nStatus;
}

}  // namespace wavtool
