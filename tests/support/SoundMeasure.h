// Sound compared by level and length: a known tone to play, and the
// measure of what came out of a device or a sound server.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vxtest {

// A sine of dSeconds at dAmplitude of full scale, 16-bit interleaved.
inline std::vector<std::int16_t> MakeTone(double dSeconds, double dHz, double dAmplitude, int nRate, int nChannels) {
    const auto nFrames = static_cast<std::size_t>(dSeconds * nRate);
    std::vector<std::int16_t> samples(nFrames * static_cast<std::size_t>(nChannels));
    for (std::size_t i = 0; i < nFrames; ++i) {
        const double d = dAmplitude * std::sin(2 * M_PI * dHz * static_cast<double>(i) / nRate);
        for (int c = 0; c < nChannels; ++c) samples[i * nChannels + c] = static_cast<std::int16_t>(std::lround(d * 32767));
    }
    return samples;
}

// 16-bit samples as the bytes of a raw file or a buffer, and back.
inline std::string BytesOf(const std::vector<std::int16_t>& samples) {
    return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
}
inline std::vector<std::int16_t> SamplesOf(const void* pData, std::size_t nBytes) {
    std::vector<std::int16_t> samples(nBytes / 2);
    if (!samples.empty()) std::memcpy(samples.data(), pData, samples.size() * 2);
    return samples;
}
inline std::vector<std::int16_t> SamplesOf(const std::string& bytes) { return SamplesOf(bytes.data(), bytes.size()); }

struct SoundMeasure {
    double dSeconds = 0;  // time with sound in it
    double dRms = 0;      // RMS of that sound, of full scale
};

// Splits the samples into 10 ms windows; a window whose RMS passes
// dThreshold holds sound.
inline SoundMeasure MeasureSound(const std::vector<std::int16_t>& samples, int nRate, int nChannels,
                                 double dThreshold = 0.05) {
    const std::size_t nWindow = static_cast<std::size_t>(nRate / 100) * static_cast<std::size_t>(nChannels);
    double dSum = 0;
    std::size_t nSoundWindows = 0;
    for (std::size_t nStart = 0; nStart + nWindow <= samples.size(); nStart += nWindow) {
        double dWindow = 0;
        for (std::size_t i = nStart; i < nStart + nWindow; ++i) {
            const double d = samples[i] / 32768.0;
            dWindow += d * d;
        }
        if (std::sqrt(dWindow / static_cast<double>(nWindow)) > dThreshold) {
            ++nSoundWindows;
            dSum += dWindow;
        }
    }
    SoundMeasure measure;
    measure.dSeconds = static_cast<double>(nSoundWindows) / 100.0;
    if (nSoundWindows > 0) measure.dRms = std::sqrt(dSum / static_cast<double>(nSoundWindows * nWindow));
    return measure;
}

}  // namespace vxtest
