/*
 * Reads the registry values the driver shares with the program, and writes the preferred devices,
 * each time under the named registry semaphore, then writes trace lines to the file those values
 * name. Reload keeps the values it read so callers can see what changed; Trace writes nothing
 * until a Reload has found a trace file.
 */
#include "driver/DriverSettings.h"

#include <cstdio>
#include <cstring>

#include "contract/DriverMessages.h"
#include "contract/ObjectNames.h"
#include "contract/RegistryNames.h"
#include "platform/base/Clock.h"
#include "platform/base/ErrorCodes.h"
#include "platform/named/Semaphore.h"
#include "platform/registry/Registry.h"

CDriverSettings::~CDriverSettings() {
    if (m_hRegistrySemaphore) CloseHandle(m_hRegistrySemaphore);
}

bool CDriverSettings::OpenRegistrySemaphore() {
    // A failed creation leaves the handle null, so the next call tries again.
    if (!m_hRegistrySemaphore) m_hRegistrySemaphore = CreateSemaphore(1, 1, MakeObjectName(kRegistrySemaphoreLabel).c_str());
    return m_hRegistrySemaphore != nullptr;
}

bool CDriverSettings::PreferDriverDevicesIfNoneChosen() {
    if (!OpenRegistrySemaphore()) return false;
    // When the hold is not got within its 2000 timeout, nothing is touched.
    CSemaphoreHold hold(m_hRegistrySemaphore, 2000);
    if (!hold.IsHeld()) return false;
    // One transaction, the key opened inside it: the user never finds one
    // device switched and the other not.
    if (RegBeginTransaction(HKEY_CURRENT_USER) != 0) return false;
    bool bChosen = false;
    HKEY hKey = 0;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, kSoundMapperKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                       &hKey, nullptr) == 0) {
        // A value that cannot be read counts as chosen: nothing is written
        // over what may be the user's.
        const bool bNoneChosen = RegQueryValueEx(hKey, kPlaybackValue, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND &&
                                 RegQueryValueEx(hKey, kRecordValue, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND;
        const auto setText = [hKey](const char* pszName, const char* pszText) {
            return RegSetValueEx(hKey, pszName, REG_SZ, reinterpret_cast<const BYTE*>(pszText),
                                 static_cast<DWORD>(std::strlen(pszText) + 1)) == 0;
        };
        // The && chain stops at the first failure: a value already present or a failed Playback
        // write leaves Record unwritten, and the rollback undoes whatever was written.
        bChosen = bNoneChosen && setText(kPlaybackValue, kDriverOutputDeviceName) &&
                  setText(kRecordValue, kDriverInputDeviceName);
        RegCloseKey(hKey);
    }
    if (!bChosen) {
        RegRollbackTransaction(HKEY_CURRENT_USER);
        return false;
    }
    return RegCommitTransaction(HKEY_CURRENT_USER) == 0;
}

bool CDriverSettings::Reload() {
    if (!OpenRegistrySemaphore()) return false;
    std::string traceFile, realDevice, savedSink;
    {
        CSemaphoreHold hold(m_hRegistrySemaphore, 2000);
        if (!hold.IsHeld()) return false;
        traceFile = RegReadTextOrEmpty(HKEY_LOCAL_MACHINE, kProductKey, kTraceFileValue);
        realDevice = RegReadTextOrEmpty(HKEY_CURRENT_USER, kProductKey, kRealDeviceValue);
        savedSink = RegReadTextOrEmpty(HKEY_CURRENT_USER, kSavedDesktopKey, kSavedSinkValue);
    }
    // Compared after the hold ends, against the values of the last successful Reload; a failed
    // hold returns before any cached value changes.
    if (traceFile != m_traceFile) {
        m_traceFile = traceFile;
        // Traced after the new name is stored, so the line lands in the new file; turning tracing
        // off writes no line.
        Trace("trace file in force");
    }
    const bool bListenChanged = realDevice != m_realDevice || savedSink != m_savedSink;
    m_realDevice = realDevice;
    m_savedSink = savedSink;
    return bListenChanged;
}

void CDriverSettings::TraceRequest(const DriverRequest& request) {
    // The request is remembered even while tracing is off, so a request already in force when a
    // trace file is set is written only after it changes.
    if (request == m_lastTraced) return;
    m_lastTraced = request;
    char line[160];
    std::snprintf(line, sizeof line, "request: output %u, input %u, window 0x%08X, mode 0x%08X", request.wRecOutput,
                  request.wRecInput, request.hNotifyWnd, request.dwMode);
    Trace(line);
}

void CDriverSettings::Trace(const std::string& line) {
    if (m_traceFile.empty()) return;
    SYSTEMTIME st{};
    GetLocalTime(&st);
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%02u:%02u:%02u.%03u vocaryx-driver ", st.wHour, st.wMinute, st.wSecond,
                  st.wMilliseconds);
    m_trace.SetFile(m_traceFile);
    m_trace.Text(stamp + line + "\n");
    m_trace.Flush();
}
