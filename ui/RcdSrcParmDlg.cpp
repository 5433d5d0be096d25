/*
 * Edits m_work, a copy of the recording parameters, through radio, check box and speed list
 * events; each handler changes m_work and then calls Refresh, which sets the check and enabled
 * states from m_work and the mode ModeOf derives from it, and decides whether OK is enabled. OnOk
 * hands m_work back only while OK is enabled. The mixer's line count, clamped to 0 ...
 * kMixerLineCount, limits which line boxes are shown, editable and counted.
 */
#include "ui/RcdSrcParmDlg.h"

#include <cstring>

namespace {

struct FormatRadio {
    UINT nId;
    const char* pszCaption;
};

// Same order as kRateValues: OnClick and Refresh pair the two by index.
constexpr FormatRadio kRates[] = {{IDC_RCD_RATE_8000, " 8 &000 Hz"},
                                  {IDC_RCD_RATE_11025, "&11 025 Hz"},
                                  {IDC_RCD_RATE_22050, "&22 050 Hz"},
                                  {IDC_RCD_RATE_44100, "&44 100 Hz"}};
constexpr DWORD kRateValues[] = {8000, 11025, 22050, 44100};

struct Preset {
    UINT nId;
    const char* pszCaption;
    DWORD nSamplesPerSec;
    WORD wBits;
    WORD nChannels;
};

constexpr Preset kPresets[] = {{IDC_RCD_PHONE, "&Phone quality", 11025, 8, 1},
                               {IDC_RCD_RADIO, "&Radio quality", 22050, 8, 1},
                               {IDC_RCD_CD, "CD &quality", 44100, 16, 2}};

// An empty device name leaves the name as it is.
std::string WithDevice(const std::string& name, const std::string& device) {
    return device.empty() ? name : name + " (" + device + ")";
}

// Returns the index of the first of the eight speed texts that begins with pszSpeed, or 0 when
// none does.
int SpeedIndexOf(const char* pszSpeed) {
    for (int i = 0; i < 8; ++i) {
        if (std::strncmp(kSpeedTexts[i], pszSpeed, std::strlen(pszSpeed)) == 0) return i;
    }
    return 0;
}

}  // namespace

CRcdSrcParmDlg::CRcdSrcParmDlg(const RcdSrcParams& params, const RecordingLineNames& lines)
    : m_work(params), m_nLines(lines.nLines < 0 ? 0 : lines.nLines > kMixerLineCount ? kMixerLineCount : lines.nLines),
      m_bMulti(lines.bMulti) {
    // Lines the mixer does not have cannot be recorded from.
    for (int i = m_nLines; i < kMixerLineCount; ++i) m_work.bLine[i] = 0;
    // With no lines only the mixer's current settings can be used, so board mode can still reach
    // OK without a line.
    if (m_nLines == 0) m_work.bCurrentMixer = 1;
    m_nSpeedIndex = SpeedIndexOf(m_work.szSpeed);

    SetText(IDC_RCD_SOFTWARE, "Soft&ware");
    SetText(IDC_RCD_ACCELERATED, "Software accelerated recording/con&verting");
    SetText(IDC_RCD_BOARD, "Sou&nd board");
    SetText(IDC_RCD_OUTPUT, "Generated (&Output)");
    SetText(IDC_RCD_INPUT, "Requested (Inpu&t)");
    SetText(IDC_RCD_MAX_SPEED, "Max speed");
    SetText(IDC_RCD_THIS_SPEED, "This speed:");
    SetText(IDC_RCD_CONVERT, "Convert \"on the fly\" to the specified quality");
    SetText(IDC_RCD_QUALITY, "Sound quality");
    for (const FormatRadio& r : kRates) SetText(r.nId, r.pszCaption);
    SetText(IDC_RCD_BITS_8, " &8 bit");
    SetText(IDC_RCD_BITS_16, "1&6 bit");
    SetText(IDC_RCD_MONO, "&Mono");
    SetText(IDC_RCD_STEREO, "&Stereo");
    for (const Preset& p : kPresets) SetText(p.nId, p.pszCaption);
    SetText(IDC_RCD_LINES, "Input lines");
    SetText(IDC_RCD_CURRENT_MIXER, "Use current mi&xer settings");
    SetText(IDC_RCD_THESE_LINES, WithDevice("Use these &lines of " + lines.strDest, lines.strDestDevice));
    for (int i = 0; i < kMixerLineCount; ++i) {
        // Each line box is labelled "&A.", "&B." and so on, so its letter is its access key;
        // hidden boxes keep only that label.
        const std::string box = std::string("&") + static_cast<char>('A' + i) + ".";
        const bool bShown = i < m_nLines;
        SetText(IDC_RCD_LINE_A + static_cast<UINT>(i),
                bShown ? WithDevice(box + " " + lines.strLine[static_cast<std::size_t>(i)], lines.strDevice[static_cast<std::size_t>(i)])
                       : box);
        Show(IDC_RCD_LINE_A + static_cast<UINT>(i), bShown);
    }
    Show(IDC_RCD_CURRENT_MIXER, m_nLines > 0);
    Show(IDC_RCD_THESE_LINES, m_nLines > 0);
    Show(IDC_RCD_LINES, m_nLines > 0);
    SetText(IDC_RCD_OK, "OK");
    Refresh();
}

void CRcdSrcParmDlg::OnClick(UINT nId) {
    switch (nId) {
        // The three mode radios are stored as two flags; Refresh reads the mode back through
        // ModeOf.
        case IDC_RCD_SOFTWARE: m_work.bSoftware = 1; m_work.bAccelerated = 0; break;
        case IDC_RCD_ACCELERATED: m_work.bSoftware = 1; m_work.bAccelerated = 1; break;
        case IDC_RCD_BOARD: m_work.bSoftware = 0; m_work.bAccelerated = 0; break;
        case IDC_RCD_MAX_SPEED: m_work.bThisSpeed = 0; break;
        case IDC_RCD_THIS_SPEED: m_work.bThisSpeed = 1; break;
        case IDC_RCD_BITS_8: m_work.wBitsPerSample = 8; break;
        case IDC_RCD_BITS_16: m_work.wBitsPerSample = 16; break;
        case IDC_RCD_MONO: m_work.nChannels = 1; break;
        case IDC_RCD_STEREO: m_work.nChannels = 2; break;
        case IDC_RCD_CURRENT_MIXER: m_work.bCurrentMixer = 1; break;
        case IDC_RCD_THESE_LINES:
            // Ignored without lines, so bCurrentMixer stays 1.
            if (m_nLines > 0) m_work.bCurrentMixer = 0;
            break;
        default:
            // Rate radios map by index to kRateValues; presets set rate, bits and channels
            // together, and Refresh then checks the matching radios.
            for (std::size_t i = 0; i < 4; ++i) {
                if (kRates[i].nId == nId) m_work.nSamplesPerSec = kRateValues[i];
            }
            for (const Preset& p : kPresets) {
                if (p.nId == nId) SetFormat(p.nSamplesPerSec, p.wBits, p.nChannels);
            }
            break;
    }
    Refresh();
}

void CRcdSrcParmDlg::OnCheck(UINT nId, BOOL bChecked) {
    const BOOL b = bChecked ? 1 : 0;
    if (nId == IDC_RCD_OUTPUT) m_work.bOutput = b;
    if (nId == IDC_RCD_INPUT) m_work.bInput = b;
    if (nId == IDC_RCD_CONVERT) m_work.bConvert = b;
    // Only boxes of lines the mixer has are handled, so the hidden ones stay cleared.
    if (nId >= IDC_RCD_LINE_A && nId < IDC_RCD_LINE_A + static_cast<UINT>(m_nLines)) {
        const int nLine = static_cast<int>(nId - IDC_RCD_LINE_A);
        // A card that records from one line at a time.
        if (b && !m_bMulti) {
            for (BOOL& bLine : m_work.bLine) bLine = 0;
        }
        m_work.bLine[nLine] = b;
    }
    Refresh();
}

void CRcdSrcParmDlg::OnSpeedSelected(int nIndex) {
    if (nIndex < 0 || nIndex >= 8) return;
    m_nSpeedIndex = nIndex;
    // Zeroing first and copying at most size - 1 characters keeps the text terminated.
    std::memset(m_work.szSpeed, 0, sizeof(m_work.szSpeed));
    std::strncpy(m_work.szSpeed, kSpeedTexts[nIndex], sizeof(m_work.szSpeed) - 1);
    Refresh();
}

bool CRcdSrcParmDlg::OnOk(RcdSrcParams* pResult) const {
    // Leaves *pResult untouched while OK is disabled.
    if (!IsOkEnabled()) return false;
    *pResult = m_work;
    return true;
}

void CRcdSrcParmDlg::SetFormat(DWORD nSamplesPerSec, WORD wBits, WORD nChannels) {
    m_work.nSamplesPerSec = nSamplesPerSec;
    m_work.wBitsPerSample = wBits;
    m_work.nChannels = nChannels;
}

void CRcdSrcParmDlg::Refresh() {
    const RcdMode mode = ModeOf(m_work);
    const bool bBoard = mode == RcdMode::SoundBoard;
    Check(IDC_RCD_SOFTWARE, mode == RcdMode::Software);
    Check(IDC_RCD_ACCELERATED, mode == RcdMode::Accelerated);
    Check(IDC_RCD_BOARD, bBoard);
    Check(IDC_RCD_OUTPUT, m_work.bOutput);
    Check(IDC_RCD_INPUT, m_work.bInput);
    Check(IDC_RCD_MAX_SPEED, !m_work.bThisSpeed);
    Check(IDC_RCD_THIS_SPEED, m_work.bThisSpeed);
    SetText(IDC_RCD_SPEED, kSpeedTexts[m_nSpeedIndex]);
    Check(IDC_RCD_CONVERT, m_work.bConvert);
    for (std::size_t i = 0; i < 4; ++i) Check(kRates[i].nId, m_work.nSamplesPerSec == kRateValues[i]);
    Check(IDC_RCD_BITS_8, m_work.wBitsPerSample == 8);
    Check(IDC_RCD_BITS_16, m_work.wBitsPerSample == 16);
    Check(IDC_RCD_MONO, m_work.nChannels == 1);
    Check(IDC_RCD_STEREO, m_work.nChannels == 2);
    // A preset is checked only while all three values match it, e.g. 22050 Hz, 8 bit, mono checks
    // Radio quality.
    for (const Preset& p : kPresets) {
        Check(p.nId, m_work.nSamplesPerSec == p.nSamplesPerSec && m_work.wBitsPerSample == p.wBits &&
                         m_work.nChannels == p.nChannels);
    }
    Check(IDC_RCD_CURRENT_MIXER, m_work.bCurrentMixer);
    Check(IDC_RCD_THESE_LINES, !m_work.bCurrentMixer);

    // Output is available in both software modes, Input only in the plain software mode, and the
    // speed choices only in the accelerated one; the speed list also needs "This speed".
    Enable(IDC_RCD_OUTPUT, !bBoard);
    Enable(IDC_RCD_INPUT, mode == RcdMode::Software);
    Enable(IDC_RCD_MAX_SPEED, mode == RcdMode::Accelerated);
    Enable(IDC_RCD_THIS_SPEED, mode == RcdMode::Accelerated);
    Enable(IDC_RCD_SPEED, mode == RcdMode::Accelerated && m_work.bThisSpeed);
    Enable(IDC_RCD_CONVERT, !bBoard);
    // The format group is editable when converting or in the sound board mode.
    const BOOL bQuality = m_work.bConvert || bBoard;
    Enable(IDC_RCD_QUALITY, bQuality);
    for (const FormatRadio& r : kRates) Enable(r.nId, bQuality);
    for (UINT nId : {IDC_RCD_BITS_8, IDC_RCD_BITS_16, IDC_RCD_MONO, IDC_RCD_STEREO}) Enable(nId, bQuality);
    for (const Preset& p : kPresets) Enable(p.nId, bQuality);
    const BOOL bLines = bBoard && m_nLines > 0;
    Enable(IDC_RCD_LINES, bLines);
    Enable(IDC_RCD_CURRENT_MIXER, bLines);
    Enable(IDC_RCD_THESE_LINES, bLines);
    bool bAnyLine = false;
    for (int i = 0; i < kMixerLineCount; ++i) {
        const UINT nId = IDC_RCD_LINE_A + static_cast<UINT>(i);
        Check(nId, m_work.bLine[i]);
        // Line boxes are editable only in board mode with "Use these lines" chosen and only for
        // lines that exist; bAnyLine likewise counts only existing lines.
        Enable(nId, bBoard && !m_work.bCurrentMixer && i < m_nLines);
        bAnyLine = bAnyLine || (i < m_nLines && m_work.bLine[i]);
    }
    BOOL bOk = 0;
    // OK needs, in software mode, output or input; in accelerated mode, output; in board mode, the
    // mixer's current settings or a ticked line.
    switch (mode) {
        case RcdMode::Software: bOk = m_work.bOutput || m_work.bInput; break;
        case RcdMode::Accelerated: bOk = m_work.bOutput; break;
        case RcdMode::SoundBoard: bOk = m_work.bCurrentMixer || bAnyLine; break;
    }
    Enable(IDC_RCD_OK, bOk);
}
