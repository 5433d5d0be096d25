// The recording source and parameters: which source a recording comes from
// (the virtual driver in plain or accelerated mode, or a sound card) and in
// which PCM format and through which mixer lines.
#pragma once

#include "platform/base/WaveFormat.h"
#include "platform/base/WinTypes.h"

inline constexpr int kMixerLineCount = 10;  // lines A..J

struct RcdSrcParams {
    BOOL bSoftware;        // 1: the virtual driver; 0: the sound board
    BOOL bAccelerated;     // with bSoftware: the driver runs the producer faster than real time
    BOOL bInput;           // software mode: what programs capture ("Requested (Input)")
    BOOL bOutput;          // software mode: what programs play ("Generated (Output)")
    BOOL bThisSpeed;       // accelerated mode: 1 at szSpeed, 0 at maximum speed
    char szSpeed[4];       // one of the eight speed texts
    BOOL bConvert;         // software sources: convert on the fly to the format below
    DWORD nSamplesPerSec;  // 8000, 11025, 22050 or 44100
    WORD wBitsPerSample;   // 8 or 16
    WORD nChannels;        // 1 or 2
    BOOL bCurrentMixer;    // sound board: leave the mixer's input selection alone
    BOOL bLine[kMixerLineCount];

    bool operator==(const RcdSrcParams&) const = default;
};

enum class RcdMode { Software, Accelerated, SoundBoard };

inline RcdMode ModeOf(const RcdSrcParams& params) {
    if (!params.bSoftware) return RcdMode::SoundBoard;
    return params.bAccelerated ? RcdMode::Accelerated : RcdMode::Software;
}

// The speed texts, in the order the dialog lists them.
inline constexpr const char* kSpeedTexts[8] = {"0.3", "0.5", "0.7", "1", "1.5", "2", "3", "4"};

// The format the work file converts recordings to: the record's PCM format
// when it converts or records from the sound board, otherwise all zeros
// (keep the source's format).
WAVEFORMATEX ConversionTarget(const RcdSrcParams& params);
