// The "Recording source and parameters" dialog's controller: edits a working
// copy of one set of recording parameters (the application's, or a schedule
// job's) and hands it back on OK; Cancel drops it.
//
// Two rules beyond the plain dialog: in the accelerated mode OK needs
// "Generated (Output)" (an accelerated recording never takes captured sound,
// so asking for nothing would only be refused at Record time), and the line
// boxes beyond the lines the mixer has are cleared on opening and never
// count toward OK; with no lines at all, the mixer's current settings are
// the only choice. Main thread only.
#pragma once

#include <string>

#include "audio/MixerLines.h"
#include "audio/RcdSrcParams.h"
#include "ui/DialogControls.h"

enum : UINT {
    IDC_RCD_SOFTWARE = 2301,  // the mode radios
    IDC_RCD_ACCELERATED = 2302,
    IDC_RCD_BOARD = 2303,
    IDC_RCD_OUTPUT = 2304,  // check boxes
    IDC_RCD_INPUT = 2305,
    IDC_RCD_MAX_SPEED = 2306,  // radios
    IDC_RCD_THIS_SPEED = 2307,
    IDC_RCD_SPEED = 2308,    // the speed list; its text is the chosen speed
    IDC_RCD_CONVERT = 2309,  // check box
    IDC_RCD_QUALITY = 2310,  // group box
    IDC_RCD_RATE_8000 = 2311,
    IDC_RCD_RATE_11025 = 2312,
    IDC_RCD_RATE_22050 = 2313,
    IDC_RCD_RATE_44100 = 2314,
    IDC_RCD_BITS_8 = 2315,
    IDC_RCD_BITS_16 = 2316,
    IDC_RCD_MONO = 2317,
    IDC_RCD_STEREO = 2318,
    IDC_RCD_PHONE = 2319,  // presets
    IDC_RCD_RADIO = 2320,
    IDC_RCD_CD = 2321,
    IDC_RCD_LINES = 2322,  // group box
    IDC_RCD_CURRENT_MIXER = 2323,
    IDC_RCD_THESE_LINES = 2324,
    IDC_RCD_LINE_A = 2325,  // to IDC_RCD_LINE_A + 9 for J
    IDC_RCD_OK = 2335,
};

class CRcdSrcParmDlg : public CDialogControls {
public:
    static constexpr const char* kCaption = "Recording source and parameters";

    CRcdSrcParmDlg(const RcdSrcParams& params, const RecordingLineNames& lines);

    // A radio or a preset clicked.
    void OnClick(UINT nId);
    // A check box (output, input, convert, a line box) ticked or cleared.
    void OnCheck(UINT nId, BOOL bChecked);
    // A new choice in the speed list, by index into kSpeedTexts.
    void OnSpeedSelected(int nIndex);
    int SpeedIndex() const { return m_nSpeedIndex; }

    BOOL IsOkEnabled() const { return IsEnabled(IDC_RCD_OK); }
    // OK: false while it is not enabled; otherwise the edited parameters.
    bool OnOk(RcdSrcParams* pResult) const;
    const RcdSrcParams& Working() const { return m_work; }

private:
    void Refresh();
    void SetFormat(DWORD nSamplesPerSec, WORD wBits, WORD nChannels);

    RcdSrcParams m_work;
    int m_nLines;
    BOOL m_bMulti;
    int m_nSpeedIndex = 0;
};
