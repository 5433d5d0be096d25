// vocaryx-wav info FILE: what ReadHeader finds in a file.
#include <cinttypes>
#include <cstdio>

#include "shell/TextFormat.h"
#include "storage/OpenWave.h"
#include "tools/wav/WavCommand.h"

namespace wavtool {

int RunInfo(const std::vector<std::string>& args) {
    // The only argument is the file, so an option or a second file is bad usage with exit status
    // 2.
    if (args.size() != 1) return UsageError("info", "expected one FILE");
    CFileWave wave;
    const std::string error = OpenWaveForReading(wave, args[0]);
    if (!error.empty()) {
        PrintError(error);
        return kExitFailed;
    }
    WAVEFORMATEX wf{};
    wave.GetSrcFormat(&wf);
    // Data bytes over bytes per second: for example, 176400 bytes of 44100 Hz 16-bit stereo, at
    // 176400 bytes per second, give 1.000 s.
    const double dSeconds = static_cast<double>(wave.GetDataSize()) / wf.nAvgBytesPerSec;
    std::printf("File: %s\n", wave.GetFilePath().c_str());
    std::printf("Format: %s\n", FormatDescription(wf).c_str());
    std::printf("Data offset: %" PRIu32 "\n", wave.GetDataOffset());
    std::printf("Data size: %" PRIu32 "\n", wave.GetDataSize());
    std::printf("Length: %.3f s (%s)\n", dSeconds, FormatSeconds(dSeconds).c_str());
    return kExitOk;
}

}  // namespace wavtool
