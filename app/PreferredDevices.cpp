/*
 * Reads, checks and sets the preferred playback and recording devices. LoadPreferredWaveDevices
 * gives the Sound Mapper key's values to the platform's wave mapper. SetPreferredDevices writes
 * them to the server defaults, applies them to this process and has the mapper reconfigure both
 * directions. CheckPreferredDevices compares the key's values with the driver's device names; on a
 * mismatch it reports and, when no job runs, opens the Multimedia control panel applet, whose
 * library is loaded through the panels interface.
 */
#include "app/PreferredDevices.h"

#include <cstring>

#include "contract/DriverMessages.h"
#include "platform/audio/WaveAudio.h"
#include "platform/registry/Registry.h"
#include "settings/RegCache.h"
#include "shell/Reporter.h"
#include "shell/StringTable.h"
#include "shell/TextFormat.h"

namespace {

constexpr const char* kUserRoot = "HKEY_CURRENT_USER\\";
constexpr DWORD kMaxValueBytes = 260;

// A text value up to kMaxValueBytes; the registry call's error, and
// whether it is text at all.
LONG ReadText(HKEY hKey, const char* pszName, std::string* pText, bool* pbText) {
    // Only a successful read of type REG_SZ counts as text; the text is assigned either way,
    // ending at the first zero byte.
    char data[kMaxValueBytes] = {};
    DWORD dwType = REG_NONE;
    DWORD cbData = sizeof(data);
    const LONG nResult = RegQueryValueEx(hKey, pszName, &dwType, reinterpret_cast<BYTE*>(data), &cbData);
    *pbText = nResult == ERROR_SUCCESS && dwType == REG_SZ;
    pText->assign(data, ::strnlen(data, cbData));
    return nResult;
}

// The preferred device of one direction in the wave mapper's eyes.
std::string MapperText(CRegCache& mapper, const char* pszName) {
    RegValue value;
    // A type other than REG_SZ after Get gives an empty name, which leaves the system's default
    // device for that direction.
    value.nType = REG_SZ;
    mapper.Get(pszName, &value);
    return value.nType == REG_SZ ? value.strText : std::string();
}

// Opens the wave mapper in the smallest format and tells it that the
// preferred devices changed. Whatever fails here changes nothing else.
void ReconfigureMapper(bool bInput) {
    const WAVEFORMATEX wf = MakePcmFormat(11025, 8, 1);
    if (bInput) {
        HWAVEIN hIn = 0;
        // If the mapper cannot be opened, the message is not sent; the handle is closed right
        // after the message.
        if (waveInOpen(&hIn, WAVE_MAPPER, &wf, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return;
        waveInMessage(hIn, DRVM_MAPPER_RECONFIGURE, 0, DRV_MCR_NEWDEFAULTS);
        waveInClose(hIn);
    } else {
        HWAVEOUT hOut = 0;
        if (waveOutOpen(&hOut, WAVE_MAPPER, &wf, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return;
        waveOutMessage(hOut, DRVM_MAPPER_RECONFIGURE, 0, DRV_MCR_NEWDEFAULTS);
        waveOutClose(hOut);
    }
}

}  // namespace

void LoadPreferredWaveDevices() {
    CRegCache mapper;
    mapper.Open(HKEY_CURRENT_USER, kSoundMapperKey, FALSE, FALSE);
    platform::SetPreferredWaveDevice(false, MapperText(mapper, kPlaybackValue));
    platform::SetPreferredWaveDevice(true, MapperText(mapper, kRecordValue));
}

CPreferredDevices::CPreferredDevices(IControlPanels* pPanels) : m_pPanels(pPanels) {
    // Without given panels, the object builds its own, which are passed this object; m_pOwnPanels
    // owns them, so they live as long as it does.
    if (!m_pPanels) {
        m_pOwnPanels = std::make_unique<CSoundDevicesPanels>(*this);
        m_pPanels = m_pOwnPanels.get();
    }
}

void CPreferredDevices::SetPreferredDevices(const std::string& playback, const std::string& recording,
                                            BOOL bPreferredOnly) {
    // The order is the server defaults, then this process's wave mapper, then reconfiguring input
    // before output.
    WritePreferredDevices(m_server, playback, recording, bPreferredOnly != FALSE);
    // The wave mapper's choice is this process's own.
    platform::SetPreferredWaveDevice(false, playback);
    platform::SetPreferredWaveDevice(true, recording);
    ReconfigureMapper(true);
    ReconfigureMapper(false);
}

BOOL CPreferredDevices::CheckPreferredDevices(BOOL bInput, BOOL bOutput, BOOL bJobRunning) {
    const std::string keyText = std::string(kUserRoot) + kSoundMapperKey;
    HKEY hKey = 0;
    const LONG nOpen = RegOpenKeyEx(HKEY_CURRENT_USER, kSoundMapperKey, 0, KEY_READ, &hKey);
    BOOL bOk = TRUE;
    // A missing key counts as a mismatch and reaches the report below. Any other open error is
    // reported as a system error and returns FALSE without the preferred-devices message.
    if (nOpen == ERROR_FILE_NOT_FOUND) {
        // Nothing has chosen preferred devices on this machine yet.
        bOk = FALSE;
    } else if (nOpen != ERROR_SUCCESS) {
        ReportSystemError(static_cast<DWORD>(nOpen), "RegOpenKeyEx(" + keyText + ")");
        return FALSE;
    } else {
        // A failed read is reported and also leaves bText false, so it counts as a mismatch too.
        // Each direction is checked only when asked for; with neither asked, an opened key gives
        // TRUE.
        const auto check = [&](const char* pszName, const char* pszDriverName) {
            std::string text;
            bool bText = false;
            const LONG nRead = ReadText(hKey, pszName, &text, &bText);
            if (nRead != ERROR_SUCCESS) {
                ReportSystemError(static_cast<DWORD>(nRead), "RegQueryValueEx(" + keyText + ", " + pszName + ")");
            }
            if (!bText || text != pszDriverName) bOk = FALSE;
        };
        if (bInput) check(kRecordValue, kDriverInputDeviceName);
        if (bOutput) check(kPlaybackValue, kDriverOutputDeviceName);
        RegCloseKey(hKey);
    }
    if (bOk) return TRUE;

    ReportError(StrPrintf(LoadString(IDS_SET_PREFERRED_DEVICES).c_str(), kDriverOutputDeviceName,
                          kDriverInputDeviceName),
                FALSE);
    // While a job runs, only the report is made; otherwise the panel opens with no owner window.
    if (!bJobRunning) OpenMultimediaPanel(0);
    return FALSE;
}

void CPreferredDevices::OpenMultimediaPanel(HWND hOwner) {
    DWORD dwError = 0;
    // Each failing step reports and frees the library; once CPL_INIT has succeeded, a failure also
    // sends CPL_EXIT first.
    const HMODULE hModule = m_pPanels->LoadLibrary("MmSys.cpl", &dwError);
    if (!hModule) {
        ReportSystemError(dwError, "LoadLibrary(MmSys.cpl)");
        return;
    }
    const APPLET_PROC entry = m_pPanels->GetProcAddress(hModule, "CPlApplet", &dwError);
    if (!entry) {
        ReportSystemError(dwError, "GetProcAddress(MmSys.cpl,CPlApplet)");
        m_pPanels->FreeLibrary(hModule);
        return;
    }
    // CPL_INIT fails when it returns 0 and CPL_INQUIRE when it returns nonzero; these return
    // values carry no error code, so 1 is reported.
    if (entry(hOwner, CPL_INIT, 0, 0) == 0) {
        ReportSystemError(1, "MmSys.cpl.CPlApplet(CPL_INIT)");
        m_pPanels->FreeLibrary(hModule);
        return;
    }
    CPLINFO info{};
    if (entry(hOwner, CPL_INQUIRE, 0, reinterpret_cast<LPARAM>(&info)) != 0) {
        ReportSystemError(1, "MmSys.cpl.CPlApplet(CPL_INQUIRE)");
        entry(hOwner, CPL_EXIT, 0, 0);
        m_pPanels->FreeLibrary(hModule);
        return;
    }
    // Opens applet 0 with the lData the inquiry returned, then stops and exits it before the
    // library is freed.
    entry(hOwner, CPL_DBLCLK, 0, info.lData);
    entry(hOwner, CPL_STOP, 0, info.lData);
    entry(hOwner, CPL_EXIT, 0, 0);
    m_pPanels->FreeLibrary(hModule);
}
