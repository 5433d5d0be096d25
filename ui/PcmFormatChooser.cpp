/*
 * Shows three groups of radios built from the tables below and keeps the chosen rate, bits and
 * channels. OnClick changes the value of whichever group owns the clicked id, and Refresh then
 * checks the matching radio in each group, enables OK only when all three groups have a match and
 * shows the chosen format's details.
 */
#include "ui/PcmFormatChooser.h"

#include "shell/TextFormat.h"

namespace {

struct Choice {
    UINT nId;
    const char* pszCaption;
    DWORD nValue;
};

constexpr Choice kRates[] = {{IDC_PCM_RATE_8000, "&8,000 Hz", 8000},
                             {IDC_PCM_RATE_11025, "&11,025 Hz", 11025},
                             {IDC_PCM_RATE_22050, "&22,050 Hz", 22050},
                             {IDC_PCM_RATE_44100, "&44,100 Hz", 44100}};
constexpr Choice kBits[] = {{IDC_PCM_BITS_8, "8 &bit", 8}, {IDC_PCM_BITS_16, "1&6 bit", 16}};
constexpr Choice kChannels[] = {{IDC_PCM_MONO, "&Mono", 1}, {IDC_PCM_STEREO, "&Stereo", 2}};

template <std::size_t N>
const Choice* FindId(const Choice (&choices)[N], UINT nId) {
    for (const Choice& c : choices) {
        if (c.nId == nId) return &c;
    }
    return nullptr;
}

}  // namespace

CPcmFormatChooser::CPcmFormatChooser(const WAVEFORMATEX& wfStart)
    : m_nSamplesPerSec(wfStart.nSamplesPerSec), m_wBitsPerSample(wfStart.wBitsPerSample), m_nChannels(wfStart.nChannels) {
    for (const Choice& c : kRates) SetText(c.nId, c.pszCaption);
    for (const Choice& c : kBits) SetText(c.nId, c.pszCaption);
    for (const Choice& c : kChannels) SetText(c.nId, c.pszCaption);
    SetText(IDC_PCM_OK, "OK");
    Refresh();
}

void CPcmFormatChooser::OnClick(UINT nId) {
    if (const Choice* p = FindId(kRates, nId)) m_nSamplesPerSec = p->nValue;
    if (const Choice* p = FindId(kBits, nId)) m_wBitsPerSample = static_cast<WORD>(p->nValue);
    if (const Choice* p = FindId(kChannels, nId)) m_nChannels = static_cast<WORD>(p->nValue);
    Refresh();
}

void CPcmFormatChooser::Refresh() {
    // Sets every radio of a group, so only the one matching nValue stays checked; a start value
    // not offered, such as 48000 Hz, checks none and returns false.
    auto group = [this](const auto& choices, DWORD nValue) {
        bool bFound = false;
        for (const Choice& c : choices) {
            Check(c.nId, c.nValue == nValue);
            bFound = bFound || c.nValue == nValue;
        }
        return bFound;
    };
    const bool bRate = group(kRates, m_nSamplesPerSec);
    const bool bBits = group(kBits, m_wBitsPerSample);
    const bool bChannels = group(kChannels, m_nChannels);
    const BOOL bOk = bRate && bBits && bChannels;
    Enable(IDC_PCM_OK, bOk);
    SetText(IDC_PCM_DETAILS, bOk ? FormatDetails(Result()) : std::string());
}
