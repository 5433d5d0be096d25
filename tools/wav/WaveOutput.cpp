#include "tools/wav/WaveOutput.h"

#include <algorithm>
#include <charconv>
#include <thread>
#include <vector>

#include "platform/base/ErrorCodes.h"
#include "platform/files/File.h"
#include "platform/files/FileException.h"
#include "platform/files/SafeReplace.h"
#include "shell/StringTable.h"
#include "shell/TextFormat.h"
#include "storage/ParallelWave.h"
#include "storage/WaveHeader.h"
#include "tools/wav/WavCommand.h"

namespace wavtool {
namespace {

// Writes the whole sound of wave, header first, into file.
void WriteSound(CFileWave& wave, CFile64& file, const WAVEFORMATEX& wf, ULONGLONG nLength) {
    BYTE header[kWaveHeaderSize];
    MakeWaveHeader(header, wf, static_cast<DWORD>(nLength));
    file.Write(header, kWaveHeaderSize);
    if (wave.CanShareSound()) {
        CopyWaveSound(wave, file, kWaveHeaderSize, nLength, PassWorkers());
        return;
    }
    // The work file reads through its own time line, one reader at a time.
    constexpr UINT kPiece = 256u << 10;
    const UINT nPiece = kPiece - kPiece % std::max<WORD>(wf.nBlockAlign, 1);
    std::vector<BYTE> buf(nPiece);
    wave.Seek64(0, CFile::begin);
    ULONGLONG nRest = nLength;
    while (nRest > 0) {
        const UINT nWant = static_cast<UINT>(std::min<ULONGLONG>(nRest, nPiece));
        const UINT nGot = wave.Read(buf.data(), nWant);
        if (nGot == 0) {
            // The sound ended before its length said it would.
            CFileException::ThrowOsError(static_cast<LONG>(ERROR_HANDLE_EOF), wave.GetFilePath());
        }
        file.Write(buf.data(), nGot);
        nRest -= nGot;
    }
}

}  // namespace

int PassWorkers() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)); }

bool ParseNumber(const std::string& text, long long nMin, long long nMax, long long* pValue) {
    long long v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size() || v < nMin || v > nMax) return false;
    *pValue = v;
    return true;
}

bool ParseOutputOption(const std::string& name, const std::string& value, OutputOptions* pOpt, std::string* pProblem) {
    long long v = 0;
    if (name == "--rate") {
        if (!ParseNumber(value, 1, 1000000, &v)) *pProblem = "--rate must be 1 to 1000000";
        pOpt->nRate = static_cast<DWORD>(v);
    } else if (name == "--bits") {
        if (!ParseNumber(value, 8, 16, &v) || (v != 8 && v != 16)) *pProblem = "--bits must be 8 or 16";
        pOpt->wBits = static_cast<WORD>(v);
    } else if (name == "--channels") {
        if (!ParseNumber(value, 1, 2, &v)) *pProblem = "--channels must be 1 or 2";
        pOpt->nChannels = static_cast<WORD>(v);
    } else if (name == "--normalize") {
        if (!ParseNumber(value, 1, 10000, &v)) *pProblem = "--normalize must be a percentage from 1 to 10000";
        pOpt->nPercent = static_cast<int>(v);
    } else {
        return false;
    }
    return true;
}

int SaveWave(CFileWave& wave, const WAVEFORMATEX& wf, ULONGLONG nLength, const std::string& path) {
    if (nLength + kWaveHeaderSize > 0xFFFFFFFFull) {
        PrintError(LoadString(IDS_TOO_LARGE_FOR_WAVE));
        return kExitFailed;
    }
    // The file replaces OUT only once it is complete and on disk; an
    // interrupted or killed convert leaves neither a temporary file nor a
    // half-written OUT.
    CSafeReplace replace;
    if (!replace.Begin(path)) {
        const DWORD dwCode = GetLastError();
        PrintError(StrPrintf(LoadString(IDS_NO_TEMP_NAME).c_str(), replace.DescribeFiles().c_str(),
                             static_cast<unsigned long>(dwCode), FormatMessage(dwCode).c_str()));
        return kExitFailed;
    }
    {
        // Errors name both files: the one asked for and the temporary one.
        CFile64 out;
        out.m_hFile = replace.GetHandle();  // not closed by out: the replace owns it
        out.SetFilePath(replace.DescribeFiles());
        WriteSound(wave, out, wf, nLength);
    }
    if (!replace.Commit()) CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), replace.DescribeFiles());
    return kExitOk;
}

}  // namespace wavtool
