/*
 * Runs one save. SaveWaveFile finishes any pending normalization scan, lets PlanSave pick the byte
 * range or a plain byte copy, and checks the size against the WAVE limits. It then opens a
 * CSaveTarget, writes the header and the sound, and commits. Every message and question goes
 * through ISaveHost, which CReporterSaveHost routes to the reporter and a message box.
 * CDataRelativeGuard puts the source back to data-relative reads on every exit, because a plain
 * copy switches it to file offsets.
 */
#include "storage/WaveSaver.h"

#include <algorithm>
#include <thread>

#include "platform/base/Clock.h"
#include "platform/base/ErrorCodes.h"
#include "platform/base/Exception.h"
#include "platform/files/FileException.h"
#include "platform/loop/MessageBox.h"
#include "shell/Reporter.h"
#include "shell/StringTable.h"
#include "shell/TextFormat.h"
#include "storage/ParallelWave.h"
#include "storage/SampleConverter.h"
#include "storage/SaveTarget.h"
#include "storage/WaveHeader.h"

namespace {

// The largest file a 32-bit RIFF size can describe, and the size above which the host is asked
// first.
constexpr ULONGLONG kLargestWave = 0xFFFFFFFFull;
constexpr ULONGLONG kLargeWave = 0x7FFFFFFFull;
constexpr DWORD kProgressEveryMs = 200;

// Leaves the source data-relative however the save ends.
class CDataRelativeGuard {
public:
    explicit CDataRelativeGuard(CFileWave& wave) : m_wave(wave) {}
    ~CDataRelativeGuard() { m_wave.SetDataRelative(TRUE); }
    CDataRelativeGuard(const CDataRelativeGuard&) = delete;
    CDataRelativeGuard& operator=(const CDataRelativeGuard&) = delete;

private:
    CFileWave& m_wave;
};

// What one save works with.
struct SavePlan {
    ULONGLONG nStart = 0;   // first byte, in the output format (data-relative)
    ULONGLONG nLength = 0;  // bytes to write after the header, or the file's bytes for a plain copy
    bool bPlainCopy = false;
};

// Selection offsets arrive in the source's format, are turned into output bytes through Conv with
// negatives counted as 0, and are then clamped to the data: with 1000 data bytes and a start that
// converts to 1200, nStart is 1000 and nLength is 0.
SavePlan PlanSave(CFileWave& source, const SaveRequest& req) {
    SavePlan plan;
    const ULONGLONG nData = source.GetDataLength();
    if (req.llSelLength != kWholeSound) {
        WAVEFORMATEX wfSrc{};
        WAVEFORMATEX wfOut{};
        source.GetSrcFormat(&wfSrc);
        source.GetFormat(&wfOut);
        const auto toOut = [&](LONGLONG llBytes) {
            return Conv(static_cast<ULONGLONG>(std::max<LONGLONG>(llBytes, 0)), wfSrc, wfOut);
        };
        plan.nStart = std::min(toOut(req.llSelStart), nData);
        plan.nLength = std::min(toOut(req.llSelLength), nData - plan.nStart);
    } else if (req.bOpenedFile && source.IsSameFormat()) {
        plan.bPlainCopy = true;
        // Reads now use file offsets, so the copy starts at byte 0 with the source's own header
        // and chunks; the guard in SaveWaveFile restores data-relative reads.
        source.SetDataRelative(FALSE);
        plan.nLength = source.GetFileSize();
    } else {
        // A converted copy of the opened file is written like a selection
        // of everything.
        plan.nLength = nData;
    }
    return plan;
}

void WriteHeader(const CFile64& file, const WAVEFORMATEX& wf, ULONGLONG nDataSize) {
    BYTE header[kWaveHeaderSize];
    MakeWaveHeader(header, wf, static_cast<DWORD>(nDataSize));
    file.WriteAt(header, kWaveHeaderSize, 0);
}

// Ends a kept partial file after what was written, with a header that says so.
void KeepPartial(CSaveTarget& target, const WAVEFORMATEX& wf, ULONGLONG nWritten, ISaveHost& host) {
    try {
        // Cuts off anything past the written bytes before the header claims exactly nWritten; if
        // this throws, the target stays uncommitted and its destructor removes it.
        target.File().SetLength64(kWaveHeaderSize + nWritten);
        WriteHeader(target.File(), wf, nWritten);
        std::string function;
        const DWORD dwCode = target.Commit(&function);
        if (dwCode != ERROR_SUCCESS) host.ReportSystemError(dwCode, function);
    } catch (const CException& e) {
        host.ReportFailure(e);
    }
}

}  // namespace

void CReporterSaveHost::ReportText(const std::string& text) { ReportError(text, FALSE); }

void CReporterSaveHost::ReportFailure(const CException& e) { ReportException(e); }

void CReporterSaveHost::ReportSystemError(DWORD dwCode, const std::string& function) {
    ::ReportSystemError(dwCode, function);
}

bool CReporterSaveHost::ConfirmLargeFile(const std::string& text) {
    return DoMessageBox(text, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

// hardware_concurrency may report 0; the clamp turns that into 1 and caps the count at 4.
int DefaultSaveWorkers() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)); }

SaveSize CheckSaveSize(ULONGLONG nBytes, BOOL bPlainCopy) {
    // A plain copy counts the source file's bytes, header included, and is never TooLarge;
    // otherwise 44 bytes are added: 0x7FFFFFF0 sound bytes give 0x8000001C, which is Large, and
    // 0xFFFFFFE0 give 0x10000000C, which is TooLarge.
    const ULONGLONG nFile = bPlainCopy ? nBytes : nBytes + kWaveHeaderSize;
    if (!bPlainCopy && nFile > kLargestWave) return SaveSize::TooLarge;
    return nFile > kLargeWave ? SaveSize::Large : SaveSize::Fits;
}

BOOL SaveWaveFile(CFileWave& source, const SaveRequest& req, ISaveHost& host) {
    CDataRelativeGuard dataRelative(source);
    WAVEFORMATEX wfOut{};
    source.GetFormat(&wfOut);
    // When normalization is on but not ready, the scan runs before planning; sources that can be
    // read in pieces scan with req.nWorkers threads.
    if (source.GetNormalize() && !source.IsNormalizationReady()) {
        if (source.CanReadInPieces()) {
            ScanWaveSound(source, req.nWorkers);
        } else {
            source.ScanForNormalization();
        }
    }
    const SavePlan plan = PlanSave(source, req);

    switch (CheckSaveSize(plan.nLength, plan.bPlainCopy)) {
        case SaveSize::TooLarge:
            host.ReportText(LoadString(IDS_TOO_LARGE_FOR_WAVE));
            return FALSE;
        case SaveSize::Large:
            // A job reports the notice and goes on instead of waiting for an answer.
            if (req.bJob) {
                host.ReportText(LoadString(IDS_LARGER_THAN_2GB));
            } else if (!host.ConfirmLargeFile(LoadString(IDS_LARGER_THAN_2GB))) {
                return FALSE;
            }
            break;
        case SaveSize::Fits:
            break;
    }

    CSaveTarget target;
    const DWORD dwCreate = target.Create(req.path);
    // A non-empty WhyRefused means the target itself was refused; otherwise the temporary file
    // could not be made, and the message names it with the system code and its text.
    if (dwCreate != ERROR_SUCCESS && !target.WhyRefused().empty()) {
        host.ReportText(target.WhyRefused() + ".");
        return FALSE;
    }
    if (dwCreate != ERROR_SUCCESS) {
        host.ReportText(StrPrintf(LoadString(IDS_NO_TEMP_NAME).c_str(), target.TempPath().c_str(),
                                  static_cast<unsigned long>(dwCreate), FormatMessage(dwCreate).c_str()));
        return FALSE;
    }

    // A plain copy carries the source's own header, while a kept partial file needs a header
    // written here, so keeping applies only to own-header saves.
    const bool bOwnHeader = !plan.bPlainCopy;
    const bool bKeepPartial = req.bKeepPartial && bOwnHeader;
    ULONGLONG nWritten = 0;
    host.SetSavingProgress(plan.nLength);
    try {
        CFile64& file = target.File();
        if (bOwnHeader) {
            WriteHeader(file, wfOut, plan.nLength);
        }
        DWORD dwLastShown = GetTickCount();
        const auto progress = [&](ULONGLONG nRest) {
            if (GetTickCount() - dwLastShown < kProgressEveryMs) return;
            dwLastShown = GetTickCount();
            host.SetSavingProgress(nRest);
        };
        // Keeping a partial file needs nWritten to count a finished prefix, which only the
        // in-order copy reports.
        if (bOwnHeader && source.CanReadInPieces() && !bKeepPartial) {
            // Pieces in any order on several threads: all of them or an error.
            CopyWaveSound(source, file, kWaveHeaderSize, plan.nLength, req.nWorkers, plan.nStart, progress);
            nWritten = plan.nLength;
        } else {
            const ULONGLONG nDestPos = bOwnHeader ? kWaveHeaderSize : 0;
            CopyWaveSoundInOrder(source, file, nDestPos, plan.nStart, plan.nLength, progress, &nWritten);
        }
        if (nWritten < plan.nLength) {
            // The source held less than it said: the header tells what is
            // there, and only a job keeps it.
            if (!bKeepPartial) CFileException::ThrowOsError(static_cast<LONG>(ERROR_HANDLE_EOF), source.GetFilePath());
            // Rewrites the header for the bytes that are actually there and reports the shortfall,
            // yet still commits; the return below is then false.
            WriteHeader(file, wfOut, nWritten);
            host.ReportFailure(CFileException(CFileException::OsErrorToException(static_cast<LONG>(ERROR_HANDLE_EOF)),
                                              static_cast<LONG>(ERROR_HANDLE_EOF), source.GetFilePath()));
        }
        std::string function;
        const DWORD dwCommit = target.Commit(&function);
        host.SetSavingProgress(0);
        if (dwCommit != ERROR_SUCCESS) {
            host.ReportSystemError(dwCommit, function);
            return FALSE;
        }
        return nWritten == plan.nLength;
    } catch (const CException& e) {
        host.SetSavingProgress(0);
        host.ReportFailure(e);
        // The keep path truncates, rewrites the header and commits what nWritten counts; otherwise
        // the temporary file is removed and req.path stays as it was.
        if (bKeepPartial) {
            KeepPartial(target, wfOut, nWritten, host);
        } else {
            target.Discard();
        }
        return FALSE;
    }
}
