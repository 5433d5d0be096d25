// Sound files whose every frame says where it lies in the file, so that a
// piece of a looped delivery can be checked byte for byte.
#pragma once

#include <string>

#include "platform/base/WaveFormat.h"

namespace vxtest {

WAVEFORMATEX Pcm16(DWORD nRate, WORD nChannels);
// 16-bit sound of nFrames frames: frame i holds i & 0x7FFF in the first
// channel and i >> 15 in the second (or i & 0x7FFF alone in mono).
std::string FrameIndexSound(const WAVEFORMATEX& wf, DWORD nFrames);
// 16-bit noise of nFrames frames in which no sample is 0, so that any
// digital silence in a recording of it was inserted.
std::string NoiseSound(const WAVEFORMATEX& wf, DWORD nFrames, unsigned nSeed = 1);
// The whole file: the 44-byte header and the sound.
std::string WaveFileBytes(const WAVEFORMATEX& wf, const std::string& sound);
// The frame index that a piece of FrameIndexSound starts with (stereo).
DWORD FirstFrameIndex(const std::string& piece);
// 16-bit stereo sound without its frames of digital silence, which a sound
// server's sink renders wherever a player falls behind it.
std::string WithoutSilentFrames(const std::string& sound);
// Whether text starts with copies of loop, the last one cut short.
bool IsLoopPrefix(const std::string& text, const std::string& loop, std::size_t nOffset = 0);

}  // namespace vxtest
