// Sound fixtures for the converter and WAVE file tests: deterministic noisy
// signals and a plain, frame-by-frame conversion written straight from the
// arithmetic, against which the block-wise converter is compared.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/WaveFormat.h"
#include "platform/base/WinTypes.h"

namespace vxtest {

// nFrames of a loud signal with noise in wf's format, the same on every run.
std::vector<BYTE> MakeSignal(const WAVEFORMATEX& wf, std::size_t nFrames, unsigned nSeed = 1);

// Target frames [nFirst, nEnd) of the whole sound converted from src to dst,
// computed one sample at a time; silence stands outside the sound.
std::vector<BYTE> ReferenceConvert(const std::vector<BYTE>& sound, const WAVEFORMATEX& src,
                                   const WAVEFORMATEX& dst, LONGLONG nFirst, LONGLONG nEnd);

// The converter's output for target bytes [nPos, nEnd), fed with the source
// range it asks for (silence outside the sound).
std::vector<BYTE> ConvertRange(const std::vector<BYTE>& sound, const WAVEFORMATEX& src, const WAVEFORMATEX& dst,
                               ULONGLONG nPos, ULONGLONG nEnd);

}  // namespace vxtest
