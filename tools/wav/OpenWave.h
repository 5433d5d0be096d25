// Opens and checks an input WAVE file the way the document does.
#pragma once

#include <string>

#include "storage/CFileWave.h"

namespace wavtool {

// Opens path for reading (denying writers) and reads its header. On failure
// returns the program's message for it; "" on success.
std::string OpenWaveForReading(CFileWave& wave, const std::string& path);

}  // namespace wavtool
