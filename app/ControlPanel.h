// The system's control panel modules as the program reaches them: a module
// by its file name, its entry "CPlApplet", and the protocol of that entry
// (initialise, inquire, open, stop, exit). Here the one module is
// "MmSys.cpl", whose one applet is the "Sound devices" dialog for choosing
// the preferred playback and recording devices. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/SoundDevices.h"
#include "app/SoundDevicesDlg.h"
#include "platform/base/WinTypes.h"

using HMODULE = std::uintptr_t;  // 0: none

inline constexpr UINT CPL_INIT = 1;
inline constexpr UINT CPL_GETCOUNT = 2;
inline constexpr UINT CPL_INQUIRE = 3;
inline constexpr UINT CPL_DBLCLK = 5;
inline constexpr UINT CPL_STOP = 6;
inline constexpr UINT CPL_EXIT = 7;

inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;

// What CPL_INQUIRE fills in (lParam2 points at it).
struct CPLINFO {
    int idIcon;
    int idName;
    int idInfo;
    LPARAM lData;  // passed back with CPL_DBLCLK and CPL_STOP
};

// An entry: (owner window, message, lParam1, lParam2) -> result.
using APPLET_PROC = std::function<LONG(HWND, UINT, LPARAM, LPARAM)>;

class IControlPanels {
public:
    virtual ~IControlPanels() = default;
    // 0 with *pdwError set when there is no such module.
    virtual HMODULE LoadLibrary(const std::string& module, DWORD* pdwError) = 0;
    // Empty with *pdwError set when the module has no such entry.
    virtual APPLET_PROC GetProcAddress(HMODULE hModule, const std::string& entry, DWORD* pdwError) = 0;
    virtual void FreeLibrary(HMODULE hModule) = 0;
};

// The program's own modules: "MmSys.cpl" with the "Sound devices" applet,
// which makes the devices chosen there the preferred ones.
class CSoundDevicesPanels final : public IControlPanels {
public:
    explicit CSoundDevicesPanels(IPreferredDevices& preferred) : m_preferred(preferred) {}

    HMODULE LoadLibrary(const std::string& module, DWORD* pdwError) override;
    APPLET_PROC GetProcAddress(HMODULE hModule, const std::string& entry, DWORD* pdwError) override;
    void FreeLibrary(HMODULE) override {}

    // The applet's entry.
    LONG CPlApplet(HWND hOwner, UINT uMsg, LPARAM lParam1, LPARAM lParam2);

private:
    IPreferredDevices& m_preferred;
    BOOL m_bInitialised = 0;
};
