/*
 * Opens a WAVE file for reading while denying writers, reads its header and turns every failure
 * into the program's message text. OpenWaveReporting tries this on a temporary object, so the
 * caller's wave is replaced only by a file whose header read as WAVE_OK.
 */
#include "storage/OpenWave.h"

#include "shell/MyException.h"
#include "shell/Reporter.h"
#include "shell/StringTable.h"
#include "shell/TextFormat.h"

std::string OpenWaveForReading(CFileWave& wave, const std::string& path) {
    std::string error = wave.OpenWithErrorText(path, CFile::modeRead | CFile::shareDenyWrite);
    if (!error.empty()) return error;
    // A file that opens but cannot be read or sought (/proc/version, a
    // FIFO) is a refused file like any other, not the program's end.
    int nResult = CFileWave::WAVE_INVALID;
    try {
        nResult = wave.ReadHeader();
    } catch (const CException& e) {
        return ExceptionText(e);
    }
    // WAVE_NOT_PCM gets its own message; every other result but WAVE_OK counts as an invalid file.
    switch (nResult) {
        case CFileWave::WAVE_OK:
            return {};
        case CFileWave::WAVE_NOT_PCM:
            return StrPrintf(LoadString(IDS_UNSUPPORTED_WAVE_FORMAT).c_str(), wave.GetFilePath().c_str());
        default:
            return StrPrintf(LoadString(IDS_INVALID_WAVE_FILE).c_str(), wave.GetFilePath().c_str());
    }
}

BOOL OpenWaveReporting(CFileWave& wave, const std::string& path, std::string* pError) {
    CFileWave candidate;
    const std::string error = OpenWaveForReading(candidate, path);
    if (pError != nullptr) *pError = error;
    if (!error.empty()) {
        candidate.Close();
        ReportError(error, FALSE);
        return FALSE;
    }
    // Reached only with an empty message, that is a header that read as WAVE_OK.
    wave.TakeOverWave(candidate);
    return TRUE;
}
