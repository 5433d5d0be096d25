/*
 * Turns the record's rate, bits and channels into a PCM target when conversion applies.
 */
#include "audio/RcdSrcParams.h"

WAVEFORMATEX ConversionTarget(const RcdSrcParams& params) {
    if (!params.bConvert && ModeOf(params) != RcdMode::SoundBoard) return WAVEFORMATEX{};
    return MakePcmFormat(params.nSamplesPerSec, params.wBitsPerSample, params.nChannels);
}
