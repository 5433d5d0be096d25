// What the commands that write a WAVE file share: the output options and
// the document's save, with its messages on standard error.
#pragma once

#include <string>

#include "storage/CFileWave.h"

namespace wavtool {

struct OutputOptions {
    DWORD nRate = 0;  // 0: not given
    WORD wBits = 0;
    WORD nChannels = 0;
    int nPercent = 0;  // 0: no normalization
};

// A decimal number within [nMin, nMax], nothing else.
bool ParseNumber(const std::string& text, long long nMin, long long nMax, long long* pValue);

// Takes --rate, --bits, --channels and --normalize with their value: true
// when name is one of them, with *pProblem set when the value is bad.
bool ParseOutputOption(const std::string& name, const std::string& value, OutputOptions* pOpt, std::string* pProblem);

// Saves wave's whole sound, as its reads hand it out, at path through the
// document's save (WaveSaver.h), as a job would: a file above 2 GB is
// reported, not asked about. kExitOk, or kExitFailed after printing why.
int SaveWave(CFileWave& wave, const std::string& path);

}  // namespace wavtool
