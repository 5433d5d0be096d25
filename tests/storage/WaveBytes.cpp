/*
 * Builds WAVE files as strings of bytes. The Le16 and Le32 writers encode each field little-endian
 * and feed FmtBody. Chunk puts an id and a size in front of a body, Riff wraps the chunks after
 * "RIFF" and "WAVE", and SimpleWave joins a fmt chunk and a data chunk in that order.
 */
#include "tests/storage/WaveBytes.h"

namespace vxtest {

std::string Le32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

std::string Le16(std::uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }

std::string FmtBody(const WAVEFORMATEX& wf) {
    return Le16(wf.wFormatTag) + Le16(wf.nChannels) + Le32(wf.nSamplesPerSec) + Le32(wf.nAvgBytesPerSec) +
           Le16(wf.nBlockAlign) + Le16(wf.wBitsPerSample);
}

std::string Chunk(const std::string& id, const std::string& body, std::int64_t nSizeField) {
    // A negative nSizeField means the body's real size is written. Any other value is written as
    // given, cut to 32 bits, so tests can make a size lie.
    const auto nSize = nSizeField < 0 ? static_cast<std::uint32_t>(body.size()) : static_cast<std::uint32_t>(nSizeField);
    return id + Le32(nSize) + body;
}

std::string Riff(const std::string& chunks, std::int64_t nSizeField) {
    // By default the size counts the 4 bytes of "WAVE" plus the chunks. A SimpleWave with 400
    // sound bytes gives 4 + 24 + 408 = 436.
    const auto nSize =
        nSizeField < 0 ? static_cast<std::uint32_t>(chunks.size() + 4) : static_cast<std::uint32_t>(nSizeField);
    return "RIFF" + Le32(nSize) + "WAVE" + chunks;
}

std::string SimpleWave(const WAVEFORMATEX& wf, const std::string& sound) {
    return Riff(Chunk("fmt ", FmtBody(wf)) + Chunk("data", sound));
}

}  // namespace vxtest
