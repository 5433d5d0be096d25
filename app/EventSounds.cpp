#include "app/EventSounds.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "app/ServerDefaults.h"
#include "platform/desktop/DesktopSettings.h"
#include "platform/registry/Registry.h"
#include "settings/RegCache.h"
#include "shell/Reporter.h"
#include "shell/StringTable.h"
#include "shell/TextFormat.h"

namespace {

constexpr const char* kUserRoot = "HKEY_CURRENT_USER\\";
constexpr DWORD kMaxValueBytes = 260;
constexpr DWORD kMaxKeyName = 256;
constexpr const char* kDesktopSavedValue = "EventSounds";

std::string SchemeText(const std::string& strSubPath = {}) {
    std::string text = std::string(kUserRoot) + kEventSchemeKey;
    if (!strSubPath.empty()) text += "\\" + strSubPath;
    return text;
}

bool IsText(DWORD dwType) { return dwType == REG_SZ || dwType == REG_EXPAND_SZ; }

// The sub-key at nIndex; the registry call's result.
LONG EnumKey(HKEY hKey, DWORD nIndex, std::string* pName) {
    char name[kMaxKeyName] = {};
    DWORD cchName = sizeof(name);
    const LONG nResult = RegEnumKeyEx(hKey, nIndex, name, &cchName);
    pName->assign(name, nResult == ERROR_SUCCESS ? cchName : 0);
    return nResult;
}

// Sets a key's unnamed value to a text of the kind given, NUL included.
LONG SetText(HKEY hKey, DWORD dwType, const std::string& text) {
    return RegSetValueEx(hKey, "", dwType, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1));
}

// The event number and part ('K' or 'V') of a saved value's name, or 0.
unsigned ParseSavedName(const std::string& name, char* pchPart) {
    if (name.size() != 12 || (name[0] != 'S' && name[0] != 's')) return 0;
    unsigned nEvent = 0;
    for (std::size_t i = 1; i <= 10; ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        nEvent = nEvent * 10 + static_cast<unsigned>(name[i] - '0');
    }
    const char chPart = static_cast<char>(name[11] & ~0x20);  // names compare without regard to case
    if (chPart != 'K' && chPart != 'V') return 0;
    *pchPart = chPart;
    return nEvent;
}

// Saves one event's value, then silences it; a missing key or value is
// skipped silently, any other failure reported and skipped.
void SilenceEvent(HKEY hScheme, const std::string& strSubPath, CRegCache& saved, unsigned& nEvents) {
    HKEY hEvent = 0;
    LONG nResult = RegOpenKeyEx(hScheme, strSubPath.c_str(), 0, KEY_READ | KEY_WRITE, &hEvent);
    if (nResult == ERROR_FILE_NOT_FOUND) return;
    if (nResult != ERROR_SUCCESS) {
        ReportSystemError(static_cast<DWORD>(nResult), "RegOpenKeyEx(" + SchemeText(strSubPath) + ")");
        return;
    }
    char data[kMaxValueBytes] = {};
    DWORD dwType = REG_NONE;
    DWORD cbData = sizeof(data);
    nResult = RegQueryValueEx(hEvent, "", &dwType, reinterpret_cast<BYTE*>(data), &cbData);
    if (nResult == ERROR_SUCCESS && !IsText(dwType)) {
        ReportError(StrPrintf(LoadString(IDS_INVALID_REG_KEY_FORMAT).c_str(), SchemeText(strSubPath).c_str()), FALSE);
    } else if (nResult != ERROR_SUCCESS && nResult != ERROR_FILE_NOT_FOUND) {
        ReportSystemError(static_cast<DWORD>(nResult), "RegQueryValueEx(" + SchemeText(strSubPath) + ")");
    } else if (nResult == ERROR_SUCCESS) {
        ++nEvents;
        saved.Set(SavedSoundName(nEvents, 'K'), REG_SZ, 0, strSubPath);
        saved.Set(SavedSoundName(nEvents, 'V'), static_cast<int>(dwType), 0, std::string(data, ::strnlen(data, cbData)));
        // Kept before the event is silenced: a crash after this point can
        // still put it back.
        saved.Flush();
        nResult = SetText(hEvent, dwType, "");
        if (nResult != ERROR_SUCCESS) {
            ReportSystemError(static_cast<DWORD>(nResult), "RegSetValueEx(" + SchemeText(strSubPath) + ")");
        }
    }
    RegCloseKey(hEvent);
}

}  // namespace

std::string SavedSoundName(unsigned nEvent, char chPart) { return StrPrintf("S%010u%c", nEvent, chPart); }

void CEventSounds::SwitchOff() {
    SilenceScheme();
    SwitchDesktopOff();
}

void CEventSounds::Restore() {
    RestoreScheme();
    RestoreDesktop();
}

void CEventSounds::SilenceScheme() {
    CRegCache saved;
    saved.Open(HKEY_CURRENT_USER, kSavedSoundsKey, FALSE, FALSE);
    if (saved.TakeError()) return;
    // Saved sounds of a run that never put them back: the events now hold
    // the silenced values, which must not replace the saved ones.
    saved.Rewind();
    if (saved.Next()) return;

    HKEY hScheme = 0;
    LONG nResult = RegOpenKeyEx(HKEY_CURRENT_USER, kEventSchemeKey, 0, KEY_READ, &hScheme);
    // A desktop without a sound scheme has no events to silence.
    if (nResult == ERROR_FILE_NOT_FOUND) return;
    if (nResult != ERROR_SUCCESS) {
        ReportSystemError(static_cast<DWORD>(nResult), "RegOpenKeyEx(" + SchemeText() + ")");
        return;
    }
    unsigned nEvents = 0;
    for (DWORD nApp = 0;; ++nApp) {
        std::string strApp;
        nResult = EnumKey(hScheme, nApp, &strApp);
        if (nResult == ERROR_NO_MORE_ITEMS) break;
        if (nResult != ERROR_SUCCESS) {
            ReportSystemError(static_cast<DWORD>(nResult), "RegEnumKeyEx(" + SchemeText() + ")");
            break;
        }
        HKEY hApp = 0;
        nResult = RegOpenKeyEx(hScheme, strApp.c_str(), 0, KEY_READ, &hApp);
        if (nResult != ERROR_SUCCESS) {
            ReportSystemError(static_cast<DWORD>(nResult), "RegOpenKeyEx(" + SchemeText(strApp) + ")");
            break;
        }
        bool bFailed = false;
        for (DWORD nEvent = 0;; ++nEvent) {
            std::string strEvent;
            nResult = EnumKey(hApp, nEvent, &strEvent);
            if (nResult == ERROR_NO_MORE_ITEMS) break;
            if (nResult != ERROR_SUCCESS) {
                ReportSystemError(static_cast<DWORD>(nResult), "RegEnumKeyEx(" + SchemeText(strApp) + ")");
                bFailed = true;
                break;
            }
            SilenceEvent(hScheme, strApp + "\\" + strEvent + "\\.Current", saved, nEvents);
        }
        RegCloseKey(hApp);
        if (bFailed) break;
    }
    RegCloseKey(hScheme);
    // Every silenced event is already saved, also when the walk ended early.
    saved.Flush();
}

void CEventSounds::RestoreScheme() {
    CRegCache saved;
    saved.Open(HKEY_CURRENT_USER, kSavedSoundsKey, FALSE, FALSE);
    if (saved.TakeError()) return;

    // Paired by their number, not by their place: a lone half has nothing
    // to put back and goes, so that it cannot keep the sounds from being
    // silenced ever again.
    struct Pair {
        std::string strName[2];
        bool bPresent[2] = {false, false};
        RegValue value[2];
    };
    std::map<unsigned, Pair> pairs;
    std::vector<std::string> stray;
    saved.Rewind();
    while (const RegValue* pValue = saved.Next()) {
        char chPart = 0;
        const unsigned nEvent = ParseSavedName(*pValue->pName, &chPart);
        if (nEvent == 0) {
            stray.push_back(*pValue->pName);
            continue;
        }
        Pair& pair = pairs[nEvent];
        const int nPart = chPart == 'K' ? 0 : 1;
        pair.strName[nPart] = *pValue->pName;
        pair.value[nPart] = *pValue;
        pair.bPresent[nPart] = true;
    }
    for (const std::string& name : stray) saved.Delete(name);

    for (auto& [nEvent, pair] : pairs) {
        const bool bUsable = pair.bPresent[0] && pair.bPresent[1] && pair.value[0].nType == REG_SZ &&
                             IsText(static_cast<DWORD>(pair.value[1].nType));
        if (bUsable) {
            const std::string& strSubPath = pair.value[0].strText;
            const std::string strPath = std::string(kEventSchemeKey) + "\\" + strSubPath;
            HKEY hEvent = 0;
            LONG nResult = RegOpenKeyEx(HKEY_CURRENT_USER, strPath.c_str(), 0, KEY_WRITE, &hEvent);
            // An event that no longer exists has nothing to put back.
            if (nResult != ERROR_SUCCESS && nResult != ERROR_FILE_NOT_FOUND) {
                ReportSystemError(static_cast<DWORD>(nResult), "RegOpenKeyEx(" + SchemeText(strSubPath) + ")");
                continue;
            }
            if (nResult == ERROR_SUCCESS) {
                nResult = SetText(hEvent, static_cast<DWORD>(pair.value[1].nType), pair.value[1].strText);
                RegCloseKey(hEvent);
                if (nResult != ERROR_SUCCESS) {
                    ReportSystemError(static_cast<DWORD>(nResult), "RegSetValueEx(" + SchemeText(strSubPath) + ")");
                    continue;
                }
            }
        }
        for (const std::string& name : pair.strName) {
            if (!name.empty()) saved.Delete(name);
        }
    }
    saved.Flush();
}

void CEventSounds::SwitchDesktopOff() {
    bool bOn = false;
    if (!platform::ReadDesktopSwitch(kDesktopSoundSchema, kDesktopSoundKey, &bOn) || !bOn) return;
    CRegCache saved;
    saved.Open(HKEY_CURRENT_USER, kSavedDesktopKey, FALSE, FALSE);
    if (saved.TakeError()) return;
    saved.Set(kDesktopSavedValue, REG_DWORD, 1, {});
    saved.Flush();
    // Not safely remembered: better left on than lost.
    if (saved.TakeError()) return;
    platform::WriteDesktopSwitch(kDesktopSoundSchema, kDesktopSoundKey, false);
}

void CEventSounds::RestoreDesktop() {
    CRegCache saved;
    saved.Open(HKEY_CURRENT_USER, kSavedDesktopKey, FALSE, FALSE);
    if (saved.TakeError() || !saved.Get(kDesktopSavedValue)) return;
    // A session whose settings cannot be reached now (a job without a
    // desktop) keeps the note for a later run.
    bool bOn = false;
    if (!platform::ReadDesktopSwitch(kDesktopSoundSchema, kDesktopSoundKey, &bOn)) return;
    if (!bOn && !platform::WriteDesktopSwitch(kDesktopSoundSchema, kDesktopSoundKey, true)) return;
    saved.Delete(kDesktopSavedValue);
    saved.Flush();
}
