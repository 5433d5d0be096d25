// vocaryx-wav convert IN OUT [--rate N] [--bits 8|16] [--channels 1|2]
// [--normalize PERCENT]: reads IN through the converting (and normalizing)
// read and writes OUT with the 44-byte header, through a temporary file in
// OUT's folder that replaces OUT only when it is complete. The scan and the
// copy run on every core (ParallelWave.h). An output too short to hold one
// sample frame is refused.
#include <vector>

#include "shell/TextFormat.h"
#include "storage/OpenWave.h"
#include "tools/wav/WavCommand.h"
#include "tools/wav/WaveOutput.h"

namespace wavtool {
namespace {

struct ConvertOptions {
    std::string in;
    std::string out;
    OutputOptions output;  // 0 for what stays as in IN; nPercent 0: not normalized
};

// Empty on success, else what is wrong with the command line.
std::string ParseArgs(const std::vector<std::string>& args, ConvertOptions* pOpt) {
    std::vector<std::string> files;
    if (std::string problem = ParseCommandArgs(args, &files, &pOpt->output); !problem.empty()) return problem;
    if (files.size() != 2) return "expected IN and OUT";
    pOpt->in = files[0];
    pOpt->out = files[1];
    return {};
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
    const OutputOptions& o = opt.output;
    const WAVEFORMATEX dst = MakePcmFormat(o.nRate != 0 ? o.nRate : src.nSamplesPerSec,
                                           o.wBits != 0 ? o.wBits : src.wBitsPerSample,
                                           o.nChannels != 0 ? o.nChannels : src.nChannels);
    if (!SameFormat(src, dst)) {
        wave.SetDstFormat(dst);
        wave.SetConvert(TRUE);
    }
    if (wave.GetDataLength() == 0) {
        // Too short for one frame of the output format: a file with an
        // empty data chunk is no WAVE file that anything reads.
        PrintError("\"" + opt.in + "\" holds less than one sample frame of " + FormatDescription(dst) +
                   "; nothing written");
        return kExitFailed;
    }
    if (o.nPercent > 0) wave.SetNormalization(TRUE, o.nPercent);
    return SaveWave(wave, opt.out);
}

}  // namespace wavtool
