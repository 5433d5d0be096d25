// The save dialog's extension below the standard controls: "Format:" with
// the output format's tag name, "Attributes:" with its details and
// "&Change...", which shows the armed format warning once and then the PCM
// format chooser. The save flow hands in the sound's format and the warning
// (0 for none, as when a selection is saved) and reads Format() after the
// dialog. Main thread only.
#pragma once

#include <string>

#include "platform/base/WaveFormat.h"
#include "ui/DialogControls.h"
#include "ui/PcmFormatChooser.h"

enum : UINT {
    IDC_SAVE_FORMAT_LABEL = 2201,  // "Format:"
    IDC_SAVE_FORMAT = 2202,        // "PCM"
    IDC_SAVE_ATTRIBUTES_LABEL = 2203,
    IDC_SAVE_ATTRIBUTES = 2204,    // "44.100 kHz; 16 Bits; Stereo"
    IDC_SAVE_CHANGE = 2205,        // "&Change..."
};

class CSaveFormatExtension : public CDialogControls {
public:
    CSaveFormatExtension(const WAVEFORMATEX& wfFormat, UINT nWarning);

    // "&Change..." pressed, first step: the warning's text to show in a
    // message box, once; empty when there is none (any more).
    std::string TakeWarning();
    // Second step: the chooser to run, started at the output format.
    CPcmFormatChooser MakeChooser() const { return CPcmFormatChooser(m_wfFormat); }
    // Third step, after the chooser's OK: the new output format.
    void OnFormatChosen(const WAVEFORMATEX& wfFormat);

    const WAVEFORMATEX& Format() const { return m_wfFormat; }

private:
    void Refresh();

    WAVEFORMATEX m_wfFormat;
    UINT m_nWarning;
};
