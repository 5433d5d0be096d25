// The program reaches the sound server's defaults through the sound library
// (the switching itself is settings/DesktopDevices.h).
#pragma once

#include "settings/DesktopDevices.h"
#include "settings/Settings.h"  // kSavedDesktopKey

class CLibraryServerDefaults final : public IServerDefaultsAccess {
public:
    bool ListDevices(bool bInput, std::vector<ServerDevice>* pDevices) override;
    bool GetDefaults(std::string* pSink, std::string* pSource) override;
    bool SetDefault(bool bInput, const std::string& strName) override;
};
