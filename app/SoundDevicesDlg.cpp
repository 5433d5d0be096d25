/*
 * Fills the dialog's device lists from the platform's wave output and input enumerations and reads
 * the current choice from the Sound Mapper registry key. DoModal shows the dialog only through a
 * host that has a display.
 */
#include "app/SoundDevicesDlg.h"

#include "app/HostServices.h"
#include "app/PreferredDevices.h"
#include "platform/audio/WaveAudio.h"
#include "settings/RegCache.h"
#include "shell/Reporter.h"

namespace {

constexpr const char* kNeedsDisplay = "The \"Sound devices\" window needs a display.";

}  // namespace

void CSoundDevicesDlg::Load() {
    m_playbackDevices.clear();
    m_recordDevices.clear();
    const UINT nOut = waveOutGetNumDevs();
    for (UINT i = 0; i < nOut; ++i) {
        WAVEOUTCAPS caps{};
        // Devices whose capabilities cannot be read are skipped, so a list index need not match
        // the platform's device number.
        if (waveOutGetDevCaps(i, &caps, sizeof(caps)) == MMSYSERR_NOERROR) m_playbackDevices.push_back(caps.szPname);
    }
    const UINT nIn = waveInGetNumDevs();
    for (UINT i = 0; i < nIn; ++i) {
        WAVEINCAPS caps{};
        if (waveInGetDevCaps(i, &caps, sizeof(caps)) == MMSYSERR_NOERROR) m_recordDevices.push_back(caps.szPname);
    }
    CRegCache mapper;
    mapper.Open(HKEY_CURRENT_USER, kSoundMapperKey, FALSE, FALSE);
    RegValue value;
    // The type is preset before each read and checked after it, so a value of another type leaves
    // the choice empty. Resetting value between reads keeps one read's text from carrying over to
    // the next.
    value.nType = REG_SZ;
    mapper.Get(kPlaybackValue, &value);
    m_strPlayback = value.nType == REG_SZ ? value.strText : std::string();
    value = RegValue{};
    value.nType = REG_SZ;
    mapper.Get(kRecordValue, &value);
    m_strRecord = value.nType == REG_SZ ? value.strText : std::string();
    value = RegValue{};
    value.nType = REG_DWORD;
    mapper.Get(kPreferredOnlyValue, &value);
    // PreferredOnly is on only for a DWORD value that is not zero.
    m_bPreferredOnly = value.nType == REG_DWORD && value.dwValue != 0;
}

int CSoundDevicesDlg::DoModal() {
    IHostServices* pHost = InstalledHostServices();
    // Without an installed host, or with one that has no display, the error is reported and the
    // dialog answers as if cancelled.
    if (pHost == nullptr || !pHost->HasDisplay()) {
        ReportError(kNeedsDisplay, FALSE);
        return IDCANCEL;
    }
    return pHost->RunModal(*this);
}

void CSoundDevicesDlg::SelectPlayback(std::size_t nIndex) {
    if (nIndex < m_playbackDevices.size()) m_strPlayback = m_playbackDevices[nIndex];
}

void CSoundDevicesDlg::SelectRecord(std::size_t nIndex) {
    if (nIndex < m_recordDevices.size()) m_strRecord = m_recordDevices[nIndex];
}
