#include "app/ProgramMain.h"

#include "app/AppSystem.h"
#include "app/HeadlessHost.h"
#include "app/HostChoice.h"
#include "app/ParseOnly.h"
#include "app/SoundDevices.h"
#include "app/VocaryxApp.h"

int RunVocaryx(int argc, const char* const* argv) {
    // Only the headless host exists so far, so a display changes nothing yet;
    // the display host will take HostKind::Display.
    const bool bHeadless = ChooseHostKind() == HostKind::Headless || true;
    CHeadlessHost host;
    CScopedHostServices installed(host);
    if (IsParseOnly()) return RunParseOnly(argc, argv);

    CPlatformAppSystem system;
    CNoSoundDevices devices;
    CVocaryxApp app(AppEnvironment{system, devices, devices, devices, devices, host, bHeadless});
    return app.Run(argc, argv);
}
