// vocaryx-wav convert IN OUT [--rate N] [--bits 8|16] [--channels 1|2]
// [--normalize PERCENT]: reads IN through the converting (and normalizing)
// read and writes OUT with the 44-byte header, through a temporary file in
// OUT's folder that replaces OUT only when it is complete.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/ErrorCodes.h"
#include "platform/File.h"
#include "platform/FileException.h"
#include "shell/StringTable.h"
#include "shell/TextFormat.h"
#include "storage/ParallelWave.h"
#include "storage/WaveHeader.h"
#include "tools/wav/OpenWave.h"
#include "tools/wav/WavCommand.h"

namespace wavtool {
namespace {

struct ConvertOptions {
    std::string in;
    std::string out;
    DWORD nRate = 0;      // 0: as the input
    WORD wBits = 0;
    WORD nChannels = 0;
    int nPercent = 0;     // 0: no normalization
};

bool ParseNumber(const std::string& text, long long nMin, long long nMax, long long* pValue) {
    long long v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size() || v < nMin || v > nMax) return false;
    *pValue = v;
    return true;
}

// Empty on success, else what is wrong with the command line.
std::string ParseArgs(const std::vector<std::string>& args, ConvertOptions* pOpt) {
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) != 0) {
            files.push_back(a);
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
    if (files.size() != 2) return "expected IN and OUT";
    pOpt->in = files[0];
    pOpt->out = files[1];
    return {};
}

std::string FolderOf(const std::string& path) {
    std::string full = path;
    MakeFullPath(full);
    const std::size_t nSlash = full.rfind('/');
    return nSlash == std::string::npos ? std::string() : full.substr(0, nSlash + 1);
}

// Threads for the passes over the sound: one per core, within reason.
int Workers() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)); }

// Writes the whole sound of wave, header first, into file, and flushes it.
void WriteSound(CFileWave& wave, CFile64& file, const WAVEFORMATEX& wf, ULONGLONG nLength) {
    BYTE header[kWaveHeaderSize];
    MakeWaveHeader(header, wf, static_cast<DWORD>(nLength));
    file.WriteAt(header, kWaveHeaderSize, 0);
    CopyWaveSound(wave, file, kWaveHeaderSize, nLength, Workers());
    file.Flush();
}

}  // namespace

int RunConvert(const std::vector<std::string>& args) {
    ConvertOptions opt;
    const std::string problem = ParseArgs(args, &opt);
    if (!problem.empty()) return UsageError("convert", problem);

    CFileWave wave;
    const std::string error = OpenWaveForReading(wave, opt.in);
    if (!error.empty()) {
        PrintError(error);
        return kExitFailed;
    }
    WAVEFORMATEX src{};
    wave.GetSrcFormat(&src);
    const WAVEFORMATEX dst = MakePcmFormat(opt.nRate != 0 ? opt.nRate : src.nSamplesPerSec,
                                           opt.wBits != 0 ? opt.wBits : src.wBitsPerSample,
                                           opt.nChannels != 0 ? opt.nChannels : src.nChannels);
    if (!SameFormat(src, dst)) {
        wave.SetDstFormat(dst);
        wave.SetConvert(TRUE);
    }
    if (opt.nPercent > 0) {
        wave.SetNormalization(TRUE, opt.nPercent);
        ScanWaveSound(wave, Workers());
    }
    const ULONGLONG nLength = wave.GetDataLength();
    if (nLength + kWaveHeaderSize > 0xFFFFFFFFull) {
        PrintError(LoadString(IDS_TOO_LARGE_FOR_WAVE));
        return kExitFailed;
    }

    CFile64 out;
    const DWORD dwCode = out.CreateTempFile(FolderOf(opt.out), "VXtmp", ".tmp", FALSE);
    if (dwCode != ERROR_SUCCESS) {
        PrintError(StrPrintf(LoadString(IDS_NO_TEMP_NAME).c_str(), out.GetFilePath().c_str(),
                             static_cast<unsigned long>(dwCode), FormatMessage(dwCode).c_str()));
        return kExitFailed;
    }
    const std::string tempPath = out.GetFilePath();
    try {
        WriteSound(wave, out, dst, nLength);
        out.Close();
    } catch (...) {
        out.Abort();
        DeleteFile(tempPath);
        throw;
    }
    if (!MoveFileEx(tempPath, opt.out, MOVEFILE_REPLACE_EXISTING)) {
        const DWORD dwMove = GetLastError();
        DeleteFile(tempPath);
        CFileException::ThrowOsError(static_cast<LONG>(dwMove), opt.out);
    }
    return kExitOk;
}

}  // namespace wavtool
