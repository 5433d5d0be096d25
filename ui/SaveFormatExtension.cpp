/*
 * Holds the output format shown in the save dialog's extension and a one-shot warning; each new
 * format is written into the two value labels by Refresh.
 */
#include "ui/SaveFormatExtension.h"

#include "shell/StringTable.h"
#include "shell/TextFormat.h"

CSaveFormatExtension::CSaveFormatExtension(const WAVEFORMATEX& wfFormat, UINT nWarning)
    : m_wfFormat(wfFormat), m_nWarning(nWarning) {
    SetText(IDC_SAVE_FORMAT_LABEL, "Format:");
    SetText(IDC_SAVE_ATTRIBUTES_LABEL, "Attributes:");
    SetText(IDC_SAVE_CHANGE, "&Change...");
    Refresh();
}

std::string CSaveFormatExtension::TakeWarning() {
    const UINT nWarning = m_nWarning;
    // Cleared before the text is loaded, so a second press of "&Change..." gets an empty string
    // and shows no message box.
    m_nWarning = 0;
    return nWarning != 0 ? LoadString(nWarning) : std::string();
}

void CSaveFormatExtension::OnFormatChosen(const WAVEFORMATEX& wfFormat) {
    // PCM stays PCM: the chooser offers nothing else.
    if (wfFormat.wFormatTag != WAVE_FORMAT_PCM) return;
    m_wfFormat = wfFormat;
    Refresh();
}

void CSaveFormatExtension::Refresh() {
    SetText(IDC_SAVE_FORMAT, FormatTagName(m_wfFormat));
    SetText(IDC_SAVE_ATTRIBUTES, FormatDetails(m_wfFormat));
}
