// The program's twenty-one settings, all held as texts whatever their registry
// kind, and the two registry caches they are stored through. The application
// owns one for the whole run; dialogs work on copies. Main thread only.
#pragma once

#include <string>

#include "contract/RegistryNames.h"  // kProductKey, kSavedDesktopKey
#include "settings/RegCache.h"

class CSettings {
public:
    enum class Kind { Text, Number };

    // One row per setting, in the order the settings are held.
    struct Row {
        const char* pszName;
        Kind kind;
        bool bMachine;                  // stored under HKEY_LOCAL_MACHINE
        std::string CSettings::*pText;  // the member that holds it
    };
    static constexpr int kCount = 21;
    static const Row kRows[kCount];

    // The caches of the product key under the local machine and under the
    // current user; both must outlive the settings.
    CSettings(CRegCache& machineKey, CRegCache& userKey);
    CSettings(const CSettings&) = default;
    // Copies every text; each object keeps its own caches.
    CSettings& operator=(const CSettings& other);

    // Reads every setting from the caches as they stand (without re-reading
    // the registry). A value of the wrong kind is reported and the setting
    // takes its default: empty for a text, "0" for a number.
    void Load();
    // Puts every setting into the caches and writes them back, the machine
    // key first. Values the registry already holds are not rewritten.
    void Save();

    // The text of a setting by its name; null for a name that is none.
    std::string* Find(const std::string& name);
    const std::string* Find(const std::string& name) const;

    // The seconds that a slider step text stands for: "0.1s" is 0.1, "2m" is
    // 120; digits after a "." are decimals, "m" means minutes and any other
    // character is ignored.
    static double ParseStep(const std::string& text);

    std::string strRMPFileName;
    std::string strRealDevIn;
    std::string strRealDevice;
    std::string strAppendMode;
    std::string strAutoStop;
    std::string strDefDir;
    std::string strDrvAutoSw;
    std::string strDrvUsePrfr;
    std::string strHighPriority;
    std::string strLastUsedDir;
    std::string strMakeStereo;
    // "0": a desktop notification tells when an unattended job has ended;
    // anything else: none.
    std::string strNotifyOff;
    std::string strRMPIsOn;
    std::string strRMPNameSave;
    std::string strRcdSrcParm;
    std::string strSaveDirType;
    std::string strSchedDelDone;
    std::string strSliderStep;
    std::string strSysSounds;
    std::string strTmpDir;
    std::string strViewMarkers;

private:
    CRegCache* m_pMachineKey;
    CRegCache* m_pUserKey;
};
