// How the platform's device list recognises the driver and names its
// devices; start-up passes it to platform::SetDriverIdentity.
#pragma once

#include "contract/DriverMessages.h"
#include "contract/ObjectNames.h"
#include "platform/audio/WaveBackend.h"

inline platform::DriverIdentity VocaryxDriverIdentity() {
    platform::DriverIdentity identity;
    identity.strWindowClass = MakeObjectName(kWorkWindowClassLabel);
    identity.strMessage = MakeObjectName(kWindowsMessageLabel);
    identity.wIdentify = kCodeIdentify;
    identity.answers = {kDriverIdFirst, kDriverIdSecond};
    identity.strOutputName = kDriverOutputDeviceName;
    identity.strInputName = kDriverInputDeviceName;
    identity.vDriverVersion = kDriverVersion;
    return identity;
}
