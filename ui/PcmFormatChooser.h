// The PCM format chooser that "&Change..." of the save dialog opens: a rate
// (8,000, 11,025, 22,050 or 44,100 Hz), 8 or 16 bits and mono or stereo. It
// starts at the save's output format; a value of that format that is not
// offered selects nothing in its group, and OK waits for a choice there.
// PCM stays PCM. Main thread only.
#pragma once

#include "platform/base/WaveFormat.h"
#include "ui/DialogControls.h"

enum : UINT {
    IDC_PCM_RATE_8000 = 2101,
    IDC_PCM_RATE_11025 = 2102,
    IDC_PCM_RATE_22050 = 2103,
    IDC_PCM_RATE_44100 = 2104,
    IDC_PCM_BITS_8 = 2105,
    IDC_PCM_BITS_16 = 2106,
    IDC_PCM_MONO = 2107,
    IDC_PCM_STEREO = 2108,
    IDC_PCM_DETAILS = 2109,  // "22.050 kHz; 8 Bits; Mono" of the choice
    IDC_PCM_OK = 2110,
};

class CPcmFormatChooser : public CDialogControls {
public:
    static constexpr const char* kCaption = "Sound format";

    explicit CPcmFormatChooser(const WAVEFORMATEX& wfStart);

    // A click on one of the radios.
    void OnClick(UINT nId);
    BOOL IsOkEnabled() const { return IsEnabled(IDC_PCM_OK); }
    // The format chosen; meaningful while OK is enabled.
    WAVEFORMATEX Result() const { return MakePcmFormat(m_nSamplesPerSec, m_wBitsPerSample, m_nChannels); }

private:
    void Refresh();

    DWORD m_nSamplesPerSec;
    WORD m_wBitsPerSample;
    WORD m_nChannels;
};
