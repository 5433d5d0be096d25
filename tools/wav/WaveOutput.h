// What the commands that write a WAVE file share: the output options and
// the write through a temporary file that replaces the target only when
// it is complete.
#pragma once

#include <string>

#include "platform/base/WaveFormat.h"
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

// Threads for a pass over a whole sound: one per core, within reason.
int PassWorkers();

// Writes nLength bytes of wave's normalizing read, from its start, as a
// WAVE file of format wf at path; a plain WAVE file is read, converted and
// written by PassWorkers() threads (CopyWaveSound). kExitOk, or kExitFailed after printing
// why (too large, no temporary name); file errors are raised.
int SaveWave(CFileWave& wave, const WAVEFORMATEX& wf, ULONGLONG nLength, const std::string& path);

}  // namespace wavtool
