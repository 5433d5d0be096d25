/*
 * LoadLibrary gives the fixed handle 1 only to "MmSys.cpl". GetProcAddress turns that handle and
 * "CPlApplet" into a function that calls this object's CPlApplet. The function captures this, so
 * it must not outlive the panels object. The host must send CPL_INIT before CPL_INQUIRE or
 * CPL_DBLCLK, or those calls fail.
 */
#include "app/ControlPanel.h"

#include <strings.h>

namespace {

constexpr HMODULE kSoundModule = 1;
constexpr const char* kSoundModuleName = "MmSys.cpl";
constexpr const char* kEntryName = "CPlApplet";
// Ids of the applet's name and description, for a host that shows them.
constexpr int kAppletIcon = 1;
constexpr int kAppletName = 1;
constexpr int kAppletInfo = 2;
// The value handed back in CPLINFO.lData. CPL_DBLCLK opens the dialog only when lParam2 carries
// this value back.
constexpr LPARAM kAppletData = 0x5344;

}  // namespace

HMODULE CSoundDevicesPanels::LoadLibrary(const std::string& module, DWORD* pdwError) {
    // File names compare without regard to case, as the system's do.
    if (::strcasecmp(module.c_str(), kSoundModuleName) == 0) return kSoundModule;
    *pdwError = ERROR_MOD_NOT_FOUND;
    return 0;
}

APPLET_PROC CSoundDevicesPanels::GetProcAddress(HMODULE hModule, const std::string& entry, DWORD* pdwError) {
    // The module name matched without regard to case, but the entry name must match exactly.
    if (hModule != kSoundModule || entry != kEntryName) {
        *pdwError = ERROR_PROC_NOT_FOUND;
        return {};
    }
    return [this](HWND hOwner, UINT uMsg, LPARAM lParam1, LPARAM lParam2) {
        return CPlApplet(hOwner, uMsg, lParam1, lParam2);
    };
}

LONG CSoundDevicesPanels::CPlApplet(HWND, UINT uMsg, LPARAM lParam1, LPARAM lParam2) {
    switch (uMsg) {
        case CPL_INIT:
            m_bInitialised = 1;
            return 1;
        case CPL_GETCOUNT:
            return 1;
        case CPL_INQUIRE: {
            // The only applet has index 0 (the count is 1), and lParam2 must point at the CPLINFO
            // to fill. A result of 1 reports failure.
            if (!m_bInitialised || lParam1 != 0 || lParam2 == 0) return 1;
            auto* pInfo = reinterpret_cast<CPLINFO*>(lParam2);
            *pInfo = CPLINFO{kAppletIcon, kAppletName, kAppletInfo, kAppletData};
            return 0;
        }
        case CPL_DBLCLK: {
            if (!m_bInitialised || lParam1 != 0 || lParam2 != kAppletData) return 1;
            CSoundDevicesDlg dlg;
            dlg.Load();
            // A cancelled dialog leaves the preferred devices as they were.
            if (dlg.DoModal() == IDOK) {
                m_preferred.SetPreferredDevices(dlg.m_strPlayback, dlg.m_strRecord, dlg.m_bPreferredOnly);
            }
            return 0;
        }
        case CPL_STOP:
            return 0;
        case CPL_EXIT:
            // After CPL_EXIT, CPL_INQUIRE and CPL_DBLCLK fail until the next CPL_INIT.
            m_bInitialised = 0;
            return 0;
        default:
            return 0;
    }
}
