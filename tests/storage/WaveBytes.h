// Builds WAVE files byte by byte for header tests: chunks in any order,
// sizes that lie, fields with any value.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/WaveFormat.h"

namespace vxtest {

std::string Le32(std::uint32_t v);
std::string Le16(std::uint16_t v);
// The 16 bytes of a "fmt " chunk's contents.
std::string FmtBody(const WAVEFORMATEX& wf);
// A chunk: id, size field (the body's size unless given), body.
std::string Chunk(const std::string& id, const std::string& body, std::int64_t nSizeField = -1);
// "RIFF", size field (what follows unless given), "WAVE", chunks.
std::string Riff(const std::string& chunks, std::int64_t nSizeField = -1);
// A plain file of the program's own layout.
std::string SimpleWave(const WAVEFORMATEX& wf, const std::string& sound);

}  // namespace vxtest
