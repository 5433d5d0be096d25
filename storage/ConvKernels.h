// The inner loops of the sample converter: samples to floats, the low-pass
// filter, and floats back to rounded samples. Each is written as separate
// loops per common format (one or two working channels, the filter's taps
// and step known to the compiler) so that they vectorize; the arithmetic,
// and therefore every result, is the same as one value at a time. Any
// thread: they touch only their arguments.
#pragma once

#include "platform/base/WinTypes.h"

// nFrames source frames of nChannels channels (8 or 16 bits) as floats on
// the 16-bit scale: channel by channel when nWork equals nChannels, else
// one working channel holding the average of the frame's channels.
void ConvSamplesToFloats(const BYTE* pSrc, LONGLONG nFrames, int nChannels, int nBits, int nWork, float* pOut);

// out[k*nWork + ch] = sum over t of c[t] * in[(k*nStep + t)*nWork + ch], the
// sum taken in tap order, for nOut frames.
void ConvFir(const float* pIn, float* pOut, LONGLONG nOut, int nWork, int nStep, const float* pCoefs, int nTaps);

// nFrames frames of nWork working channels as rounded, clipped samples of
// nChannels channels (8 or 16 bits); one working channel goes to every
// target channel.
void ConvFloatsToSamples(const float* pValues, LONGLONG nFrames, int nWork, int nChannels, int nBits, BYTE* pDst);
