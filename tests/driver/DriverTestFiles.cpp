/*
 * Builds the sound data that the driver tests play and compare against, and the checks that read
 * it back. Pcm16 gives a 16-bit PCM format. FrameIndexSound writes each frame's own index into its
 * samples, and FirstFrameIndex reads that index back from the start of a captured piece.
 * NoiseSound gives repeatable noise with no zero sample. WaveFileBytes puts a file header in front
 * of a sound. IsLoopPrefix compares text against a repeating loop, and WithoutSilentFrames drops
 * all-zero stereo frames.
 */
#include "tests/driver/DriverTestFiles.h"

#include <cstring>

#include "storage/WaveHeader.h"

namespace vxtest {

WAVEFORMATEX Pcm16(DWORD nRate, WORD nChannels) {
    WAVEFORMATEX wf{};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = nChannels;
    wf.nSamplesPerSec = nRate;
    wf.wBitsPerSample = 16;
    // Two bytes per sample times the channel count; for stereo at 44100 Hz this gives 4 bytes a
    // frame and 176400 bytes a second.
    wf.nBlockAlign = static_cast<WORD>(2 * nChannels);
    wf.nAvgBytesPerSec = nRate * wf.nBlockAlign;
    return wf;
}

std::string FrameIndexSound(const WAVEFORMATEX& wf, DWORD nFrames) {
    std::string sound;
    for (DWORD i = 0; i < nFrames; ++i) {
        // Only the low 15 bits go in the first channel, so the value is never negative as a signed
        // sample; for i = 40000 the values are {7232, 1}.
        const unsigned values[2] = {i & 0x7FFF, i >> 15};
        for (WORD c = 0; c < wf.nChannels; ++c) {
            // c & 1 alternates the two values, so channels past the second repeat the pair; each
            // sample is written little-endian, low byte first.
            sound.push_back(static_cast<char>(values[c & 1] & 0xFF));
            sound.push_back(static_cast<char>(values[c & 1] >> 8));
        }
    }
    return sound;
}

std::string NoiseSound(const WAVEFORMATEX& wf, DWORD nFrames, unsigned nSeed) {
    std::string sound(static_cast<std::size_t>(nFrames) * wf.nChannels * 2, '\0');
    // The starting state comes from the seed, so each seed gives its own sequence, and the same
    // sequence on every run.
    unsigned x = nSeed * 2654435761u + 1;
    for (std::size_t i = 0; i < sound.size(); i += 2) {
        // One step of a linear congruential generator for each 16-bit sample.
        x = x * 1664525u + 1013904223u;
        unsigned v = (x >> 16) & 0x3FFF;  // a quarter of full scale, never 0
        if (v == 0) v = 1;
        // The top bit picks the sign: either v, or 0x10000 - v, which as a 16-bit two's complement
        // value is -v. For v = 5 with the bit clear the sample is 0xFFFB. Since v lies in
        // 1..0x3FFF, no sample is 0.
        const auto sample = static_cast<unsigned short>((x & 0x80000000u) ? v : 0x10000 - v);
        sound[i] = static_cast<char>(sample & 0xFF);
        sound[i + 1] = static_cast<char>(sample >> 8);
    }
    return sound;
}

std::string WaveFileBytes(const WAVEFORMATEX& wf, const std::string& sound) {
    BYTE header[kWaveHeaderSize];
    MakeWaveHeader(header, wf, static_cast<DWORD>(sound.size()));
    // The header bytes come first and the sound follows them unchanged.
    return std::string(reinterpret_cast<const char*>(header), kWaveHeaderSize) + sound;
}

DWORD FirstFrameIndex(const std::string& piece) {
    const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
    // Undoes FrameIndexSound for the first stereo frame; the piece needs at least 4 bytes. For
    // bytes 40 1C 01 00 the result is 0x1C40 + (1 << 15) = 7232 + 32768 = 40000.
    return (p[0] | p[1] << 8) + ((p[2] | p[3] << 8) << 15);
}

bool IsLoopPrefix(const std::string& text, const std::string& loop, std::size_t nOffset) {
    for (std::size_t i = 0; i < text.size();) {
        // nOffset sets where in loop the text begins. Each pass compares up to the loop's end and
        // then wraps to its start. With an 8-byte loop, offset 6 and 5 bytes of text, 2 bytes are
        // checked against loop[6..8] and then 3 against loop[0..3]. Empty text returns true.
        const std::size_t nPos = (nOffset + i) % loop.size();
        const std::size_t n = std::min(text.size() - i, loop.size() - nPos);
        if (std::memcmp(text.data() + i, loop.data() + nPos, n) != 0) return false;
        i += n;
    }
    return true;
}

std::string WithoutSilentFrames(const std::string& sound) {
    std::string out;
    for (std::size_t i = 0; i + 4 <= sound.size(); i += 4) {
        // Steps in 4-byte frames and keeps only those that are not all zero; a trailing partial
        // frame is dropped.
        if (sound.compare(i, 4, std::string(4, '\0')) != 0) out.append(sound, i, 4);
    }
    return out;
}

}  // namespace vxtest
