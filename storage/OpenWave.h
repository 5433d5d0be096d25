// Opening a WAVE file the way the document does: for reading, denying
// writers, with the header checked. Main thread.
#pragma once

#include <string>

#include "storage/CFileWave.h"

// Opens path into wave and reads its header. On failure returns the
// program's message for it ("" on success); wave is then left open or not.
std::string OpenWaveForReading(CFileWave& wave, const std::string& path);

// Opens path through a temporary object and, when it is a usable PCM WAVE
// file, lets wave take it over. Otherwise reports the message through the
// reporter and leaves wave as it was. True when wave now holds the file;
// *pError (when given) gets the message, "" on success.
BOOL OpenWaveReporting(CFileWave& wave, const std::string& path, std::string* pError = nullptr);
