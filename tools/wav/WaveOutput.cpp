/*
 * The parts that the writing commands share. ParseOutputOption reads the four output options
 * through ParseNumber, which takes only a whole decimal within bounds. SaveWave runs the
 * document's save as a job, with a host that turns each of its messages into a line on standard
 * error and answers yes to the large-file question.
 */
#include "tools/wav/WaveOutput.h"

#include <charconv>

#include "platform/base/ErrorCodes.h"
#include "shell/MyException.h"
#include "shell/StringTable.h"
#include "shell/TextFormat.h"
#include "storage/WaveSaver.h"
#include "tools/wav/WavCommand.h"

namespace wavtool {
namespace {

// The save's messages as the tool's own lines on standard error.
class CToolSaveHost final : public ISaveHost {
public:
    void ReportText(const std::string& text) override { PrintError(text); }
    void ReportFailure(const CException& e) override { PrintError(ExceptionText(e)); }
    void ReportSystemError(DWORD dwCode, const std::string& function) override {
        PrintError(StrPrintf(LoadString(IDS_UNEXPECTED_ERROR).c_str(), static_cast<int>(dwCode), function.c_str(),
                             FormatMessage(dwCode).c_str()));
    }
    // Always yes, so a save never stops to wait for an answer.
    bool ConfirmLargeFile(const std::string& /*text*/) override { return true; }
};

}  // namespace

bool ParseNumber(const std::string& text, long long nMin, long long nMax, long long* pValue) {
    long long v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The end-pointer check rejects trailing text such as "16k". An empty string, a leading '+' or
    // a space, or a number too large for long long fails in from_chars. *pValue is written only on
    // success.
    if (ec != std::errc() || ptr != text.data() + text.size() || v < nMin || v > nMax) return false;
    *pValue = v;
    return true;
}

bool ParseOutputOption(const std::string& name, const std::string& value, OutputOptions* pOpt, std::string* pProblem) {
    long long v = 0;
    if (name == "--rate") {
        // On a bad value v stays 0, so the field reads as "not given" while *pProblem carries the
        // message that the caller returns.
        if (!ParseNumber(value, 1, 1000000, &v)) *pProblem = "--rate must be 1 to 1000000";
        pOpt->nRate = static_cast<DWORD>(v);
    } else if (name == "--bits") {
        // The range check alone would pass 12, so the value must also be exactly 8 or 16.
        if (!ParseNumber(value, 8, 16, &v) || (v != 8 && v != 16)) *pProblem = "--bits must be 8 or 16";
        pOpt->wBits = static_cast<WORD>(v);
    } else if (name == "--channels") {
        if (!ParseNumber(value, 1, 2, &v)) *pProblem = "--channels must be 1 or 2";
        pOpt->nChannels = static_cast<WORD>(v);
    } else if (name == "--normalize") {
        if (!ParseNumber(value, 1, 10000, &v)) *pProblem = "--normalize must be a percentage from 1 to 10000";
        pOpt->nPercent = static_cast<int>(v);
    } else {
        // False means the name is no output option, which ParseCommandArgs reports as unknown.
        return false;
    }
    return true;
}

int SaveWave(CFileWave& wave, const std::string& path) {
    SaveRequest req;
    req.path = path;
    // As a job, an output above 2 GB is reported rather than asked about.
    req.bJob = TRUE;
    CToolSaveHost host;
    return SaveWaveFile(wave, req, host) ? kExitOk : kExitFailed;
}

}  // namespace wavtool
