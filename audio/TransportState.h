// The main view's transport members that the audio engine reads and sets:
// the state shown by the view, the position and the play source with its
// format. The view holds them as a base so that both speak of the same
// members. Main thread only.
#pragma once

#include "platform/base/WaveFormat.h"
#include "platform/base/WinTypes.h"

class CFileWave;

struct TransportState {
    BOOL m_bPlaying = 0;
    BOOL m_bRecording = 0;
    BOOL m_bPaused = 0;
    double m_dPosition = 0;  // seconds; moved by playback
    CFileWave* m_pSound = nullptr;  // the play source
    LONGLONG m_llDataLength = 0;
    WAVEFORMATEX m_wf{};  // the play source's format
    double m_dSamplesPerSec = 1;
    double m_dBytesPerSec = 1;
    WORD m_nBlockAlign = 1;
    LONGLONG m_llPlayEnd = 0;  // byte at which playback stops
    BOOL m_bDragging = 0;
    LONG m_nPeak = 0;  // of the last played buffer
};
